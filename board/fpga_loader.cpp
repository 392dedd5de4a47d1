// FPGA configuration: the pin sequence, the bitstream through the
// configuration data port in block requests, the finishing clocks, and the
// status from the INIT and DONE pins.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "board/file_io.h"
#include "board/console_lines.h"
#include "board/sleep_ms.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "platform/os.h"

namespace {

// Configuration pins by FPGA index.
constexpr int gpio_prog[system_driver::max_fpgas] = {36, 37, 38, 39};
constexpr int gpio_init[system_driver::max_fpgas] = {168, 167, 169, 170};
constexpr int gpio_done[system_driver::max_fpgas] = {32, 33, 34, 35};
// Configuration mode pins and the line driven low before programming.
constexpr int gpio_mode_0 = 0;
constexpr int gpio_mode_1 = 110;
constexpr int gpio_before_programming = 18;

constexpr int attempts = 10;
// Larger than any stream these FPGAs take (and the virtual board's largest):
// a bigger file is not a bitstream, and reading it would hold up start-up.
constexpr long long max_stream_bytes = 128ll << 20;
// The first 0xFF ends a header of some hundred bytes; none is this long.
constexpr long long max_header_bytes = 1ll << 20;
constexpr int finishing_words = 100;
constexpr uint32_t finishing_word = 0xFFFFFFFFu;

constexpr std::array<uint8_t, 256> make_bit_reverse()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1 << bit))
                r |= 1 << (7 - bit);
        table[static_cast<size_t>(b)] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> bit_reverse = make_bit_reverse();

bool valid_fpga(int fpga) { return fpga >= 0 && fpga < system_driver::max_fpgas; }

enum class stream_check { usable, missing, refused };

// Only a regular file of a stream's size with a sync byte where a stream
// has one: a link to a device or a pipe would never end (or never open), a
// huge file takes hours to fail, and a file without a sync byte is no
// bitstream however often it is tried. Each refusal is said once.
stream_check check_stream_file(const char* file_name)
{
    file_io::read_result why = file_io::read_result::ok;
    FILE* f = file_io::open_for_reading(file_name, static_cast<std::size_t>(max_stream_bytes), why);
    if (f == nullptr) {
        if (why == file_io::read_result::missing)
            return stream_check::missing;
        if (why == file_io::read_result::not_regular) {
            std::printf("FPGA File (%s) is not a regular file\n", file_name);
        } else if (why == file_io::read_result::too_large) {
            struct stat st {};
            os::stat(file_name, &st);
            std::printf("FPGA File (%s) too large: %lld bytes\n", file_name, static_cast<long long>(st.st_size));
        } else {
            std::printf("FPGA File (%s) cannot be read\n", file_name);
        }
        return stream_check::refused;
    }
    static uint8_t head[64 * 1024];
    long long searched = 0;
    bool synchronised = false;
    while (!synchronised && searched < max_header_bytes) {
        const size_t got = std::fread(head, 1, sizeof head, f);
        if (got == 0)
            break;
        synchronised = std::memchr(head, 0xFF, got) != nullptr;
        searched += static_cast<long long>(got);
    }
    std::fclose(f);
    if (synchronised)
        return stream_check::usable;
    if (searched >= max_header_bytes)
        std::printf("FPGA File (%s) has no sync byte (0xFF) in its first %lld bytes: not a bitstream\n", file_name,
                    max_header_bytes);
    else
        std::printf("FPGA File (%s) has no sync byte (0xFF): not a bitstream\n", file_name);
    return stream_check::refused;
}

void write_finishing_words(int fpga)
{
    for (int i = 0; i < finishing_words; ++i)
        vxproc_fpga_write32(fpga, finishing_word);
}

}  // namespace

uint32_t fpga_config_word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return static_cast<uint32_t>(bit_reverse[b1]) | static_cast<uint32_t>(bit_reverse[b0]) << 8 |
           static_cast<uint32_t>(bit_reverse[b3]) << 16 | static_cast<uint32_t>(bit_reverse[b2]) << 24;
}
static_assert(sizeof(uint32_t) == 4);

bool system_driver::load_fpga(const char* file_name, int fpga_index, int mode)
{
    if (!valid_fpga(fpga_index))
        return false;
    // What no attempt can mend is refused once, before any programming.
    if (check_stream_file(file_name) == stream_check::refused) {
        stream_refused_ = true;
        std::printf("FPGA File (%s) refused\n", file_name);
        return false;
    }
    bool loaded = false;
    for (int attempt = 1; attempt <= attempts && !loaded; ++attempt) {
        // Checked again as it is opened: the name may have changed since.
        file_io::read_result why = file_io::read_result::ok;
        FILE* file = file_io::open_for_reading(file_name, static_cast<std::size_t>(max_stream_bytes), why);
        if (file == nullptr) {
            std::printf("FPGA File (%s) not found!\n", file_name);
            continue;
        }
        std::printf("Starting FPGA Programming: attempt: %d\n", attempt);
        const int status = program_fpga(file, fpga_index, mode);
        if (status == 3) {
            std::printf("FPGA Progamming done!\n");
            loaded = true;
        } else {
            console_line::fpga_programming_failed.print(status);
        }
        std::fclose(file);
    }

    sleep_ms(25);
    {
        vxproc_fpga_guard guard;
        write_finishing_words(fpga_index);
    }
    std::printf("Checking finish status\n");
    sleep_ms(25);
    get_fpga_status(fpga_index);
    return loaded;
}

int system_driver::program_fpga(FILE* file, int fpga_index, int mode)
{
    if (!valid_fpga(fpga_index) || file == nullptr)
        return 0;
    std::printf("Doing programming startup\n");

    set_gpio(gpio_mode_0, 0);
    set_gpio(gpio_mode_1, 1);
    set_gpio(gpio_before_programming, 0);
    const int prog = gpio_prog[fpga_index];
    set_gpio(prog, 1);
    sleep_ms(20);
    set_gpio(prog, 0);
    sleep_ms(20);
    set_gpio(prog, 1);
    sleep_ms(20);

    std::printf("Loading FPGA Data - Mode: %d\n", mode);
    {
        vxproc_fpga_guard guard;

        // The stream starts after the first 0xFF byte and three more; a file
        // without one sends nothing. No pass reads more than a stream's
        // size, whatever the file turns out to be.
        long long budget = max_stream_bytes;
        bool synchronised = false;
        long long searched = 0;
        for (int c = std::fgetc(file); c != EOF && searched < max_header_bytes; c = std::fgetc(file)) {
            ++searched;
            if (c == 0xFF) {
                synchronised = true;
                break;
            }
        }
        if (synchronised)
            for (int i = 0; i < 3; ++i)
                std::fgetc(file);
        budget -= searched + 3;

        static uint8_t bytes[block_words * 4];
        static uint32_t words[block_words];
        while (synchronised && budget > 0) {
            const size_t got = std::fread(bytes, 1, sizeof bytes, file);
            budget -= static_cast<long long>(got);
            const int count = static_cast<int>(got / 4);  // a trailing piece of < 4 bytes is dropped
            if (count == 0)
                break;
            for (int i = 0; i < count; ++i) {
                const uint8_t* b = bytes + 4 * i;
                words[i] = fpga_config_word(b[0], b[1], b[2], b[3]);
            }
            vxproc_direct_write_block(fpga_index, words, count);
            if (got < sizeof bytes)
                break;
        }

        std::printf("Doing finish up\n");
        write_finishing_words(fpga_index);
    }
    std::printf("Checking finish status\n");
    return get_fpga_status(fpga_index);
}

int system_driver::get_fpga_status(int fpga_index)
{
    if (!valid_fpga(fpga_index))
        return 0;
    // An unreadable pin counts as low: it must not report a configured FPGA.
    const int init = read_gpio_level(gpio_init[fpga_index], 0);
    const int done = read_gpio_level(gpio_done[fpga_index], 0);
    std::printf("get fgpa status: Init: %d, Done: %d\n", init, done);
    return init | done << 1;
}

void system_driver::reset_fpgas(int ms)
{
    set_gpio(gpio_fpga_reset, 0);
    sleep_ms(ms);
    set_gpio(gpio_fpga_reset, 1);
    sleep_ms(ms);
}

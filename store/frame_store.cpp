/*
 * Moves picture data between processor memory and the store frames behind the two FPGAs, and holds
 * the shared work buffers. Each transfer turns frame and line into an address in units of 256
 * words, sends it through the direct page, sets the store control and then moves the data. Page
 * and address selections carry over from one driver call to the next, so a transfer holds
 * vxproc_fpga_guard from the address to the last word. The other functions convert or fill store
 * words in memory and map still buffers to frames.
 */
#include "store/frame_store.h"

#include <chrono>
#include <cstdio>

#include "board/vxproc_fpga_driver.h"

namespace {

// Static: a picture is 8 MB and the unit has one of each for its life.
uint32_t s_work[work_buffer_words];
uint32_t s_lines[2][line_buffer_words];

// Reads of the ready flag before the read gives up (the store answers at once
// on a healthy board; this only keeps a dead store from holding the fpga lock).
constexpr int store_ready_polls = 100000;

// The caller holds the fpga guard. The low half goes first: unit 216,160 (0x34C60) is sent as
// 0x4C60, then 3.
void write_unit_address(int fpga, uint32_t address)
{
    vxproc_direct_enable_set(fpga, direct_page::store_address);
    vxproc_direct_write_addr(fpga, 0);
    vxproc_direct_write_data(fpga, address & 0xFFFFu);
    vxproc_direct_write_data(fpga, address >> 16);
}

}  // namespace

uint32_t* still_work_buffer() { return s_work; }
uint32_t* still_line_buffer(int which) { return s_lines[which & 1]; }

void unpack_store_samples(const uint32_t* src, uint32_t* dst, int word_count)
{
    // Six samples become three pairs, so 1,280 store words need 1,920 words at dst; an odd last
    // word is skipped. The buffers must not be the same: the third pair would overwrite src[2]
    // before it is read.
    for (int w = 0; w + 1 < word_count; w += 2) {
        const uint32_t a = src[w], b = src[w + 1];
        const uint32_t s0 = a & 0x3FF, s1 = a >> 10 & 0x3FF, s2 = a >> 20 & 0x3FF;
        const uint32_t s3 = b & 0x3FF, s4 = b >> 10 & 0x3FF, s5 = b >> 20 & 0x3FF;
        *dst++ = s1 << 16 | s0;
        *dst++ = s3 << 16 | s2;
        *dst++ = s5 << 16 | s4;
    }
}

void fill_store_words(uint32_t* dst, uint32_t pair, int samples_per_line, int line_count)
{
    const uint32_t c = pair & 0x3FF, y = pair >> 10 & 0x3FF;
    const uint32_t w0 = c | y << 10 | c << 20;
    const uint32_t w1 = y | c << 10 | y << 20;
    // Two words hold C and Y for three pixels, so a line of 1,920 gives 640 word pairs, or 1,280
    // words. black_pair gives w0 0x20010200 and w1 0x04080040.
    const int pairs = samples_per_line / 3;
    for (int l = 0; l < line_count; ++l)
        for (int p = 0; p < pairs; ++p) {
            *dst++ = w0;
            *dst++ = w1;
        }
}

uint32_t store_frame_base(int fpga, int frame)
{
    return fpga == fpga_input ? input_store_address(frame) : switcher_store_address(frame);
}

void still_addr_setup(bool clip, int* buffer, int* fpga, int* frame, bool wide_inputs)
{
    const int b = *buffer;
    if (clip) {
        *fpga = fpga_switcher;
        *frame = clip_store_frame_0 + b;
    } else if (b < 2) {
        *fpga = fpga_switcher;
        *frame = still_store_frame_0 + b;
    } else {
        // Buffer 7 is input 5: frame 69, or 73 with wide_inputs. *buffer is overwritten with the
        // input number, so passing the same variable again would map a different buffer.
        const int input = b - 2;
        *buffer = input;
        *fpga = fpga_input;
        *frame = freeze_store_frame_0 + input + (wide_inputs && input >= 4 ? 4 : 0);
    }
    std::printf("still_addr_setup: fpga_sel: %d, still: %d, store_frame_num: %d\n", *fpga, *buffer, *frame);
}

void store_write_block(int fpga, const uint32_t* words, int frame, int line, int words_per_line)
{
    store_write_at(fpga, words, frame, static_cast<uint32_t>(line) * static_cast<uint32_t>(words_per_line) / 256u,
                   words_per_line);
}

void store_write_at(int fpga, const uint32_t* words, int frame, uint32_t unit, int count)
{
    const uint32_t address = store_frame_base(fpga, frame) + unit;
    vxproc_fpga_guard lock;
    write_unit_address(fpga, address);
    vxproc_direct_page_write(fpga, direct_page::store_control, 0, 3);
    vxproc_direct_page_write(fpga, direct_page::store_control, 0, 0);
    vxproc_direct_enable_set(fpga, direct_page::store_data_a);
    vxproc_direct_write_addr(fpga, 0);
    vxproc_direct_write_block(fpga, words, count);
}

bool read_store_buffer(int fpga, uint32_t* dst, int frame, int first_line, int words_per_line, int line_count)
{
    const uint32_t address = store_frame_base(fpga, frame) +
                             static_cast<uint32_t>(first_line) * static_cast<uint32_t>(words_per_line) / 256u;
    if (first_line == 0) {
        std::printf("read_store_buffer:store_frame_num: %d\n", frame);
        std::printf("line: %d\n", first_line);
        std::printf("words_per_line: %d\n", words_per_line);
        std::printf("num_lines: %d\n", line_count);
    }
    vxproc_fpga_guard lock;
    if (first_line == 0)
        std::printf("start_addr: 0x%08x\n", static_cast<unsigned>(address));
    write_unit_address(fpga, address);
    write_unit_address(fpga, address);
    for (uint32_t v : {4u, 5u, 4u})
        vxproc_direct_page_write(fpga, direct_page::store_control, 0, v);
    vxproc_direct_page_write(fpga, direct_page::status, 0, 1);
    int polls = 0;
    // Gives up after 100,000 zero reads. Nothing has been written to dst by then, and returning
    // releases the guard.
    while (vxproc_direct_read(fpga, 0) == 0) {
        if (++polls >= store_ready_polls) {
            std::printf("read_store_buffer: store not ready, fpga: %d, frame: %d\n", fpga, frame);
            return false;
        }
    }
    vxproc_direct_write(fpga, 0, 2);
    const long pairs = static_cast<long>(line_count) * words_per_line / 2;
    // After the status index the address register stays on direct register 0.
    for (long p = 0; p < pairs; ++p) {
        // Two port reads carry 60 bits of samples: the second store word takes its bits 0-1 from
        // bits 30-31 of r0 and the rest from r1. Separate statements fix the order of the reads,
        // which a single expression would not.
        const uint32_t r0 = vxproc_read_port(fpga, fpga_data_port);
        const uint32_t r1 = vxproc_read_port(fpga, fpga_data_port);
        *dst++ = r0 & store_word_mask;
        *dst++ = ((r1 << 2) | (r0 >> 30)) & store_word_mask;
    }
    return true;
}

// Stills from outside: picture files made by vxpicture go up the TCP command
// link, the still command block (by parameter id) loads them, and the frame
// store read back through the control socket holds their samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::save;
using vxtest::slurp;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

const std::string vxpicture = std::string(VX_TOOLS_DIR) + "/vxpicture";

// The still command block: group 10, fields 0 to 4.
constexpr uint32_t id_still_number = 0x000A0000;
constexpr uint32_t id_still_buffer = 0x000A0001;
constexpr uint32_t id_still_command = 0x000A0002;
constexpr uint32_t id_still_busy = 0x000A0003;
constexpr uint32_t id_still_result = 0x000A0004;
constexpr uint32_t id_video_standard = 0x00010000;  // 1.0.0
constexpr uint32_t type_still = 1;

constexpr uint64_t store_frame_words = 5404u * 256u;  // switcher FPGA
constexpr uint64_t still_frame_0 = 40;
constexpr std::size_t header_bytes = 20;
constexpr std::size_t picture_words = 1280u * 1080u;

std::vector<uint32_t> words_of(const std::string& b, std::size_t from = 0)
{
    std::vector<uint32_t> w((b.size() - from) / 4);
    std::memcpy(w.data(), b.data() + from, w.size() * 4);
    return w;
}

uint32_t sample(const std::vector<uint32_t>& w, std::size_t s) { return w[s / 3] >> (10 * (s % 3)) & 0x3FF; }

// A raw 1080p picture file whose every sample differs from its neighbours,
// lines and columns alike, so a misplaced line or block shows.
std::string pattern_file()
{
    std::vector<uint32_t> w(5 + picture_words, 0);
    w[0] = 2;
    for (std::size_t l = 0; l < 1080; ++l)
        for (std::size_t s = 0; s < 3840; ++s) {
            const uint32_t v = 64 + static_cast<uint32_t>((l * 7 + s * 3 + (s * l) / 97) % 876);
            const std::size_t i = l * 3840 + s;
            w[5 + i / 3] |= v << (10 * (i % 3));
        }
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

class StillsLink : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unit_ = new vxsim_unit({});
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
        // The pictures: a PNG from the pattern, then vxpicture's own files.
        scratch_ = new fs::path(unit_->root() / "pictures");
        fs::create_directories(*scratch_);
        save(*scratch_ / "pattern.pic", pattern_file());
        const std::string d = scratch_->string();
        for (const std::string& args :
             {"png " + d + "/pattern.pic " + d + "/pattern.png", "still " + d + "/pattern.png " + d + "/raw.pic",
              "still " + d + "/pattern.png " + d + "/packed.pic --compress"})
            ASSERT_EQ(std::system((vxpicture + " " + args + " >/dev/null 2>&1").c_str()), 0) << args;
        raw_ = new std::string(slurp(*scratch_ / "raw.pic"));
        ASSERT_EQ(raw_->size(), header_bytes + picture_words * 4);
        link_ = new panel::command_link;
        const int port = panel::request_slot(unit_->address());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link_->connect(unit_->address(), port + 1));
    }
    static void TearDownTestSuite()
    {
        delete link_;
        delete raw_;
        delete scratch_;
        delete unit_;
        link_ = nullptr;
        raw_ = nullptr;
        scratch_ = nullptr;
        unit_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(unit_, nullptr);
        ASSERT_NE(link_, nullptr);
    }

    static uint32_t get(uint32_t id)
    {
        std::vector<panel::pair> got;
        if (!link_->get_values({id}, got) || got.size() != 1)
            return 0xFFFFFFFFu;
        return got[0].value;
    }

    static void use_standard(uint32_t standard)
    {
        const std::size_t from = unit_->line_count();
        ASSERT_TRUE(link_->set_values({{id_video_standard, standard}}));
        ASSERT_TRUE(unit_->wait_for(console_line::set_standard.text(standard), 30s, from)) << unit_->console_tail();
    }

    // Loads still n into buffer by the command block; the result word.
    static int load(int n, int buffer)
    {
        // After a standard change the unit reloads the stills its buffers
        // held through the same block: a load that finished with another
        // number or buffer in the block was that one, so ask again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int r = load_once(n, buffer);
            if (r < 0 || (get(id_still_number) == uint32_t(n) && get(id_still_buffer) == uint32_t(buffer)))
                return r;
        }
        return -3;
    }
    static int load_once(int n, int buffer)
    {
        // 4 is never a load's answer, so a stale word shows.
        if (!link_->set_values(
                {{id_still_number, uint32_t(n)}, {id_still_buffer, uint32_t(buffer)}, {id_still_result, 4}}))
            return -1;
        if (!link_->set_values({{id_still_command, 1}}))
            return -1;
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            if (get(id_still_command) == 0 && get(id_still_busy) == 0) {
                const uint32_t r = get(id_still_result);
                if (r != 4)
                    return static_cast<int>(r);
            }
        }
        return -2;
    }

    // The first `count` words of still buffer b's store frame.
    static std::vector<uint32_t> store(int buffer, std::size_t count = picture_words)
    {
        const fs::path f = *scratch_ / "store.bin";
        const uint64_t at = (still_frame_0 + uint64_t(buffer)) * store_frame_words;
        const std::string reply =
            unit_->command("store 1 " + std::to_string(at) + " " + std::to_string(count) + " " + f.string());
        EXPECT_EQ(reply, "ok");
        return words_of(slurp(f));
    }

    static vxsim_unit* unit_;
    static fs::path* scratch_;
    static std::string* raw_;
    static panel::command_link* link_;
};

vxsim_unit* StillsLink::unit_ = nullptr;
fs::path* StillsLink::scratch_ = nullptr;
std::string* StillsLink::raw_ = nullptr;
panel::command_link* StillsLink::link_ = nullptr;

TEST_F(StillsLink, UploadedPicturesLoadIntoStillBuffersInEachRaster)
{
    ASSERT_TRUE(link_->upload(type_still, 12, *raw_));
    ASSERT_TRUE(link_->upload(type_still, 13, slurp(*scratch_ / "packed.pic")));
    const std::vector<uint32_t> pic = words_of(*raw_, header_bytes);
    ASSERT_EQ(pic.size(), picture_words);

    struct raster {
        uint32_t standard;
        const char* name;
    };
    for (const raster r : {raster{2, "1080p50"}, raster{5, "1080i50"}, raster{8, "720p50"}}) {
        SCOPED_TRACE(r.name);
        use_standard(r.standard);
        // Raw into buffer 0, compressed into buffer 1: both hold the picture.
        ASSERT_EQ(load(12, 0), 0);
        ASSERT_EQ(load(13, 1), 0);
        for (int buffer : {0, 1}) {
            SCOPED_TRACE(buffer);
            const std::vector<uint32_t> got = store(buffer);
            ASSERT_EQ(got.size(), picture_words);
            if (r.standard == 2) {
                ASSERT_TRUE(got == pic) << "1080p: the store holds the file's words in order";
            } else if (r.standard == 5) {
                // Blocks of 256 words alternate between the fields; field f's
                // line i is picture line 2 i + f.
                for (std::size_t b = 0; b < picture_words / 256; ++b) {
                    const std::size_t f = b % 2, line = (b / 2) / 5, k = (b / 2) % 5;
                    const std::size_t from = (2 * line + f) * 1280 + k * 256;
                    ASSERT_TRUE(std::equal(got.begin() + long(b * 256), got.begin() + long(b * 256 + 256),
                                           pic.begin() + long(from)))
                        << "block " << b;
                }
            } else {
                // 720p: the picture's centre, unscaled, packed line after line.
                for (std::size_t row = 0; row < 720; ++row)
                    for (std::size_t x = 0; x < 2560; ++x)
                        ASSERT_EQ(sample(got, row * 2560 + x), sample(pic, (180 + row) * 3840 + 640 + x))
                            << row << " " << x;
            }
        }
    }
}

TEST_F(StillsLink, TruncatedFilesAndHostileHeadersAnswerResult1)
{
    use_standard(2);
    ASSERT_TRUE(link_->upload(type_still, 20, *raw_));
    ASSERT_EQ(load(20, 0), 0);
    const std::vector<uint32_t> before = store(0);

    const std::string packed = slurp(*scratch_ / "packed.pic");
    std::string other(raw_->size() - header_bytes, '\x11');  // a full payload of other content
    auto header = [&](uint32_t version, uint32_t code) {
        std::string h(header_bytes, '\0');
        std::memcpy(h.data(), &version, 4);
        std::memcpy(h.data() + 4, &code, 4);
        return h + other;
    };
    struct bad_file {
        const char* what;
        std::string bytes;
    };
    const bad_file bad[] = {
        {"header cut", raw_->substr(0, 12)},
        {"one word short", raw_->substr(0, raw_->size() - 4)},
        {"half the payload", raw_->substr(0, raw_->size() / 2)},
        {"compressed, one cluster short", packed.substr(0, packed.size() - 16)},
        {"unknown picture code", header(2, 0x7B)},
        {"unknown version and code", header(1, 0xF0)},
        {"SD payload, never read", header(2, 6)},
    };
    for (const bad_file& f : bad) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(link_->upload(type_still, 21, f.bytes));
        EXPECT_EQ(load(21, 0), 1);
        EXPECT_TRUE(store(0) == before) << "the buffer keeps its picture";
    }
    // The unit still loads a good picture afterwards.
    EXPECT_EQ(load(20, 0), 0);
}

}  // namespace

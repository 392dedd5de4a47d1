// The multiviewers of a running unit driven through its command link: built-in
// layouts chosen by parameter, a user layout file put in place or uploaded,
// and source names set and read back, each seen in the uploaded words and in
// the picture the control socket writes.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "panel/panel_client.h"
#include "remote/command_proc.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

const uint32_t mv1_layout = (5u << 16) | 4;       // 5.0.4
const uint32_t source_numbers = (5u << 16) | 10;  // 5.0.10

const char* const user_layout_text = "source 5 30 0 0\nsmall 20 -600 -300\nlarge 40 500 200\nend\n";

class MultiviewerLink : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vxsim_unit::options opt;
        opt.menu_files = true;
        opt.files = {{"/home/tarvos2/user_data/multiv/multiv000.txt", user_layout_text}};
        unit_ = new vxsim_unit(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
        // The pictures are compared whole: wait until the audio runs and the
        // large windows' meters are on, so that nothing changes by itself.
        ASSERT_TRUE(eventually([] { return (group_word(3, 29) & 1u) != 0; })) << unit_->console_tail();
    }
    static void TearDownTestSuite()
    {
        delete unit_;
        unit_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(unit_, nullptr);
        const int port = panel::request_slot(unit_->address());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(cmd_.connect(unit_->address(), port + 1));
    }

    static uint32_t reg1(int word)
    {
        return parse_hex(unit_->command("reg 1 " + std::to_string(word))).value_or(0xDEADBEEF);
    }
    // Group g word w of MV1's block.
    static uint32_t group_word(int g, int w) { return reg1(1370 + 3 + 530 * g + w); }
    static int small_tiles_on()
    {
        return std::popcount(group_word(0, 2) & 15) + std::popcount(group_word(1, 2) & 15) +
               std::popcount(group_word(2, 2) & 15);
    }
    static uint32_t tile_channel(int t) { return reg1(971 + 2 * t); }

    static bool eventually(const std::function<bool()>& ok, std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ok())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return ok();
    }

    // MV1 as a picture; kept in the build folder under `keep` for a look.
    static std::string picture(const std::string& keep = {})
    {
        if (unit_->command("png mv1 mv1.png") != "ok")
            return {};
        std::ifstream in(unit_->root() / "mv1.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!keep.empty())
            test_pictures::keep(unit_->root() / "mv1.png", keep);
        return bytes;
    }

    bool select_layout(int32_t mode) { return cmd_.set_values({{mv1_layout, static_cast<uint32_t>(mode)}}); }

    panel::command_link cmd_;
    static vxsim_unit* unit_;
};

vxsim_unit* MultiviewerLink::unit_ = nullptr;

struct layout_case {
    int mode;
    int small_tiles;
    uint32_t channel_0;  // channel of tile 0
};

TEST_F(MultiviewerLink, BuiltInLayoutsChangeTheWordsAndThePicture)
{
    const layout_case cases[] = {
        {1, 8, 0}, {4, 5, 0}, {5, 8, 8}, {7, 6, 6}, {8, 12, 0}, {9, 12, 0},
    };
    std::string first;
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(select_layout(c.mode));
        EXPECT_TRUE(eventually([&] { return small_tiles_on() == c.small_tiles; })) << small_tiles_on();
        EXPECT_EQ(tile_channel(0), c.channel_0);
        std::vector<panel::pair> got;
        ASSERT_TRUE(cmd_.get_values({mv1_layout}, got));
        EXPECT_EQ(got.at(0).value, uint32_t(c.mode));
        const std::string pic = picture("link_mv_layout_" + std::to_string(c.mode) + ".png");
        ASSERT_FALSE(pic.empty());
        if (first.empty())
            first = pic;
        else
            EXPECT_NE(pic, first) << "layout " << c.mode << " looks like layout 1";
    }
    ASSERT_TRUE(select_layout(1));
}

TEST_F(MultiviewerLink, UserLayoutFileInPlaceOrUploadedIsShown)
{
    ASSERT_TRUE(select_layout(1));
    ASSERT_TRUE(eventually([] { return small_tiles_on() == 8; }));
    const std::string builtin = picture();

    // multiv000.txt was put in place before the boot: layout 10.
    ASSERT_TRUE(select_layout(10));
    EXPECT_TRUE(eventually([] { return small_tiles_on() == 12 && tile_channel(0) == 4; }))
        << small_tiles_on() << " tiles, channel " << tile_channel(0);
    EXPECT_TRUE(unit_->wait_for(console_line::load_user_multi.text(), 5s));
    const std::string user = picture("link_mv_user.png");
    EXPECT_NE(user, builtin);
    // Its labels name its own sources: a forced redraw (source numbers on
    // and off again) changes nothing.
    ASSERT_TRUE(cmd_.set_values({{source_numbers, 1}}));
    ASSERT_TRUE(eventually([&] { return picture() != user; }));
    ASSERT_TRUE(cmd_.set_values({{source_numbers, 0}}));
    EXPECT_TRUE(eventually([&] { return picture() == user; })) << "labels of the load field were kept";

    // Uploaded as catalogue type 5, number 1: layout 11.
    ASSERT_TRUE(select_layout(1));
    ASSERT_TRUE(eventually([] { return small_tiles_on() == 8; }));
    // Layouts have no catalogue change count, so no FILE_CHANGED after the upload.
    const std::string text = "source 9 25 0 0\nend\n";
    std::vector<uint8_t> reply;
    ASSERT_TRUE(cmd_.call(VX_COMMAND_OPEN_DATA_FILE, {5, 1, 1}, reply));
    ASSERT_TRUE(cmd_.call(VX_COMMAND_WRITE_DATA_BLOCK, {uint32_t(text.size()), 0}, reply, text));
    ASSERT_TRUE(cmd_.call(VX_COMMAND_CLOSE_DATA_FILE, {}, reply));
    ASSERT_TRUE(select_layout(11));
    EXPECT_TRUE(eventually([] { return small_tiles_on() == 12 && tile_channel(0) == 8; }))
        << small_tiles_on() << " tiles, channel " << tile_channel(0);
    ASSERT_TRUE(select_layout(1));
}

TEST_F(MultiviewerLink, NamesReadBackAndShowInTheLabel)
{
    ASSERT_TRUE(select_layout(1));
    ASSERT_TRUE(eventually([] { return small_tiles_on() == 8; }));
    std::u16string name;
    ASSERT_TRUE(cmd_.get_name(1, name));
    const std::u16string original = name;
    const std::string before = picture();

    struct name_case {
        std::u16string sent;
        std::u16string read;
    };
    const name_case cases[] = {
        {u"Studio camera left", u"Studio camera le"},  // cut to 16 units
        {u"Cam", u"Cam"},
    };
    std::string last = before;
    for (const name_case& c : cases) {
        ASSERT_TRUE(cmd_.set_name(1, c.sent));
        ASSERT_TRUE(cmd_.get_name(1, name));
        EXPECT_EQ(name, c.read);
        std::string now;
        EXPECT_TRUE(eventually([&] {
            now = picture();
            return !now.empty() && now != last;
        })) << "label of tile 0 not redrawn";
        last = now;
    }
    picture("link_mv_name.png");
    ASSERT_TRUE(cmd_.set_name(1, original));
    EXPECT_TRUE(eventually([&] { return picture() == before; })) << "the original name's label comes back";
}

// SET_NAME's count must lie within the request: one the units sent cannot
// cover, a negative count read as its word included, is refused as the
// other bad requests are, and the name stays.
TEST_F(MultiviewerLink, SetNameWithACountItsRequestDoesNotHoldIsRefused)
{
    std::u16string original;
    ASSERT_TRUE(cmd_.get_name(2, original));
    ASSERT_TRUE(cmd_.set_name(2, u"Cam"));
    const std::u16string sent = u"Cam";
    for (const uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 4u}) {
        std::vector<uint8_t> request;
        for (const uint32_t w : {0u, uint32_t(VX_COMMAND_SET_NAME), 2u, count})
            for (int b = 0; b < 4; ++b)
                request.push_back(uint8_t(w >> (8 * b)));
        for (const char16_t u : sent) {
            request.push_back(uint8_t(u & 0xff));
            request.push_back(uint8_t(u >> 8));
        }
        std::vector<uint8_t> reply;
        ASSERT_TRUE(cmd_.exchange(request, reply)) << std::hex << count;
        ASSERT_GE(reply.size(), 8u);
        EXPECT_EQ(panel::word_at(reply, 0), 8u) << std::hex << count;
        EXPECT_EQ(panel::word_at(reply, 1), uint32_t(reply_failed)) << std::hex << count;
        std::u16string name;
        ASSERT_TRUE(cmd_.get_name(2, name));
        EXPECT_EQ(name, u"Cam") << std::hex << count;
    }
    // The whole count is taken.
    ASSERT_TRUE(cmd_.set_name(2, u"Ca"));
    std::u16string name;
    ASSERT_TRUE(cmd_.get_name(2, name));
    EXPECT_EQ(name, u"Ca");
    ASSERT_TRUE(cmd_.set_name(2, original));
}

}  // namespace

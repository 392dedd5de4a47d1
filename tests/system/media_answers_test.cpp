// What the media command blocks answer, through a panel's command words:
// clip and animated-logo loads leave the result word as it was (their
// outcome is the valid word), a still grab answers at once while the
// capture is still to come, and a clip delete keeps the clip's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::slurp;
using vxtest::vxsim_unit;
namespace fs = vxtest::fs;

// A media block's words: number, buffer, command, busy, result.
struct media_block {
    uint32_t group;
    uint32_t number() const { return id(group, 0); }
    uint32_t buffer() const { return id(group, 1); }
    uint32_t command() const { return id(group, 2); }
    uint32_t busy() const { return id(group, 3); }
    uint32_t result() const { return id(group, 4); }
};
constexpr media_block stills{10}, clips{13}, ani_logos{17};
const uint32_t clip_valid = id(4, 4), logo_0_valid = id(4, 20), still_0_loaded = id(4, 16);

const std::string user_data = "/home/tarvos2/user_data";

std::string words(const std::vector<uint32_t>& w)
{
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// A raw 1080p still (header word 2).
std::string still_picture(uint32_t fill)
{
    std::vector<uint32_t> w(5 + 1280u * 1080u, fill);
    w[0] = 2;
    w[1] = w[2] = w[3] = w[4] = 0;
    return words(w);
}

// A 64 x 64 logo frame.
std::string logo_picture(uint32_t fill)
{
    std::vector<uint32_t> w(5 + 64u * 64u, fill);
    w[0] = 1;
    w[1] = 64u | 64u << 16;
    w[2] = w[3] = w[4] = 0;
    return words(w);
}

class MediaAnswers : public ::testing::Test {
protected:
    void boot(vxsim_unit::options opt)
    {
        unit_ = std::make_unique<vxsim_unit>(std::move(opt));
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout))
            << unit_->console_tail();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, 60s)) << unit_->console_tail();
        int port = 0;
        vxtest::eventually([&] { return (port = panel::request_slot(unit_->address())) > 0; });
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link_.connect(unit_->address(), port + 1));
    }

    uint32_t value(uint32_t word)
    {
        std::vector<panel::pair> got;
        EXPECT_TRUE(link_.get_values({word}, got));
        return got.size() == 1 ? got[0].value : 0xdeadbeefu;
    }

    // Writes number and buffer, then the command, and waits until the block
    // has cleared its command; false when it never did.
    bool run(const media_block& b, uint32_t number, uint32_t command, uint32_t buffer = 0)
    {
        if (!link_.set_values({{b.number(), number}, {b.buffer(), buffer}}) ||
            !link_.set_values({{b.command(), command}}))
            return false;
        return vxtest::eventually([&] {
            std::vector<panel::pair> got;
            return link_.get_values({b.command(), b.busy()}, got) && got.size() == 2 && got[0].value == 0 &&
                   got[1].value == 0;
        });
    }

    std::unique_ptr<vxsim_unit> unit_;
    panel::command_link link_;
};

// After an unknown command has set result 3, loads of a clip and of an
// animated logo, present or missing, leave it 3; the valid words tell.
TEST_F(MediaAnswers, ClipAndAnimatedLogoLoadsLeaveTheResultWordAsItWas)
{
    vxsim_unit::options opt;
    opt.files[user_data + "/clips/clip003_000.pic"] = still_picture(0x20080200u);
    opt.files[user_data + "/clips/clip003_001.pic"] = still_picture(0x3ff003ffu);
    opt.files[user_data + "/ani_logos/ani_logo006_000.pic"] = logo_picture(0x11111111u);
    opt.files[user_data + "/ani_logos/ani_logo006_001.pic"] = logo_picture(0x22222222u);
    ASSERT_NO_FATAL_FAILURE(boot(opt));

    const struct {
        media_block block;
        uint32_t valid;
        uint32_t present;
    } kinds[] = {{clips, clip_valid, 3}, {ani_logos, logo_0_valid, 6}};
    for (const auto& k : kinds) {
        SCOPED_TRACE("group " + std::to_string(k.block.group));
        ASSERT_TRUE(run(k.block, k.present, 2)) << unit_->console_tail();
        ASSERT_EQ(value(k.block.result()), 3u) << "an unknown command";
        ASSERT_TRUE(run(k.block, k.present, 1)) << unit_->console_tail();
        EXPECT_EQ(value(k.valid), 1u) << unit_->console_tail();
        EXPECT_EQ(value(k.block.result()), 3u) << "a load that found its frames";
        ASSERT_TRUE(run(k.block, 7, 1)) << unit_->console_tail();
        EXPECT_EQ(value(k.valid), 0u) << unit_->console_tail();
        EXPECT_EQ(value(k.block.result()), 3u) << "a load that found nothing";
    }
}

// A grab of the program into still buffer 0 answers 0 while no field has
// run since, so the capture (made in the fields) is still to come; the
// loaded flag tells when it has been made.
TEST_F(MediaAnswers, AStillGrabAnswersAtOnceWithoutWaitingForTheCapture)
{
    vxsim_unit::options opt;
    opt.env["VXSIM_FIELDS"] = "stepped";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    ASSERT_EQ(unit_->command("step 4", 120s), "ok");
    ASSERT_TRUE(link_.set_values({{stills.number(), 0}, {stills.buffer(), 0}, {stills.result(), 4}}));
    ASSERT_TRUE(link_.set_values({{stills.command(), 3}}));
    // One field hands the command to the stills thread; no other runs.
    ASSERT_EQ(unit_->command("step 1", 120s), "ok");
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            std::vector<panel::pair> got;
            return link_.get_values({stills.command(), stills.result()}, got) && got.size() == 2 && got[0].value == 0 &&
                   got[1].value != 4;
        },
        30s))
        << unit_->console_tail();
    EXPECT_EQ(value(stills.result()), 0u) << unit_->console_tail();
    EXPECT_EQ(value(still_0_loaded), 0u) << "answered before the capture was made";
    ASSERT_TRUE(
        vxtest::eventually([&] { return unit_->command("step 5", 120s) == "ok" && value(still_0_loaded) == 1u; }, 120s))
        << unit_->console_tail();
}

// A clip delete removes every frame, the thumbnail and the name, and keeps
// the clip's settings file for a clip of that number again.
TEST_F(MediaAnswers, AClipDeleteKeepsTheClipsSettingsFile)
{
    const std::string clip = user_data + "/clips/clip004";
    std::string info(28, '\0');
    const int32_t points[4] = {2, 1, 3, 2};
    std::memcpy(info.data(), &points[0], 4);
    std::memcpy(info.data() + 16, &points[1], 12);
    vxsim_unit::options opt;
    for (int f = 0; f < 4; ++f)
        opt.files[clip + "_00" + std::to_string(f) + ".pic"] = "frame " + std::to_string(f);
    opt.files[clip + ".mini"] = "thumbnail";
    opt.files[clip + ".name"] = "name";
    opt.files[clip + ".info"] = info;
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(run(clips, 4, 3)) << unit_->console_tail();
    EXPECT_EQ(value(clips.result()), 0u) << unit_->console_tail();
    for (const char* gone : {"_000.pic", "_001.pic", "_002.pic", "_003.pic", ".mini", ".name"})
        EXPECT_FALSE(fs::exists(unit_->host_path(clip + gone))) << gone;
    EXPECT_EQ(slurp(unit_->host_path(clip + ".info")), info) << "the settings file stays";
    for (const std::string& line :
         {console_line::clip_delete_frame.text(4, 0), console_line::clip_delete_frame.text(4, 3),
          console_line::clip_delete_frame.text(4, 4), console_line::clip_end_frame.text(4)})
        EXPECT_TRUE(unit_->wait_for(line, 10s, mark)) << line << unit_->console_tail();
}

}  // namespace

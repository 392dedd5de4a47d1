// The engine on the virtual board: the first field's standard change, the
// frame-start test, the clean-up rules per model and the delayed steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/register_upload.h"
#include "menu/menu_system.h"
#include "sim/clock_plans.h"
#include "unit/wired_unit.h"

namespace {

using unit_test::board;

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Fixture for the engine tests. A test fills in `state`, calls start() for a model, then steps the
// engine with field() and check_standard() and looks at the state, the register image and the
// virtual board. The steps return their console text, since several of them can be told only by
// what they print.
class Engine : public unit_test::engine_unit_test {
protected:
    void SetUp() override
    {
        board();
        // The clock plans go in before the base set-up. If that fails, the assertion leaves SetUp
        // early and GoogleTest skips the test body.
        ASSERT_TRUE(vxsim::install_placeholder_clock_plans());
        engine_unit_test::SetUp();
    }

    // Needs the qualified name: an unqualified call would find this method again and recurse. The
    // text is kept because the start-up test reads it afterwards.
    void start(int product_line, int variant) { startup_text = engine_unit_test::start(product_line, variant); }

    // One field of the engine, its console text returned.
    std::string field() { return process_field(); }

    // Passes on the standard stored in the state, so a test changes standard by writing
    // `video_standard` and calling this.
    std::string check_standard() { return engine_unit_test::check_standard(state->system.video_standard); }

    std::string startup_text;
};

// --- start-up ------------------------------------------------------------------

TEST_F(Engine, StartUpWritesVersionWordsAndFramesFree)
{
    // A negative count cannot be a real result, so a value of 0 or more afterwards shows that
    // start-up wrote the word.
    state->status.frames_free = -7;
    start(3, 0);
    EXPECT_EQ(state->status.version_word_0, 8);
    EXPECT_EQ(state->status.version_word_1, 201);
    EXPECT_EQ(state->status.software_version, 0x01030013);
    EXPECT_GE(state->status.frames_free, 0);
    EXPECT_TRUE(contains(startup_text, "H/W Reg0 size: 957 regs\n"));
    EXPECT_TRUE(contains(startup_text, "H/W Reg1 size: 8065 regs\n"));
    EXPECT_TRUE(contains(startup_text, "Frames free: "));
    EXPECT_EQ(main_driver::product().product_line, 3);
    EXPECT_EQ(image->Reg1[8061], 0xA5A5A5FAu);
}

TEST_F(Engine, StartUpReleasesHeldInputs)
{
    // Sets sixteen inputs, more than start-up goes through: the first twelve go from 1 to 0, input
    // 3 keeps its 2 because only 1 is released, and input 12 stays at 1.
    for (int i = 0; i < 16; ++i)
        state->inputs.input[i].presence_mode = 1;
    state->inputs.input[3].presence_mode = 2;
    start(3, 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(state->inputs.input[i].presence_mode, i == 3 ? 2 : 0) << i;
    }
    EXPECT_EQ(state->inputs.input[12].presence_mode, 1);
}

// --- the first field's standard change --------------------------------------

TEST_F(Engine, FirstFieldAppliesTheStoredStandardAndTheBoardFollows)
{
    start(3, 0);
    // Cleared after start-up, so the clock writes looked for below can only come from the standard
    // change.
    vxsim::clear_i2c_log();
    state->system.video_standard = 5;  // 1080i50
    const std::string text = check_standard();
    EXPECT_TRUE(contains(text, "main_driver::set_standard: 5\n"));
    // Three numberings meet here: stored standard 5 is hardware standard 3, which takes clock
    // configuration 4.
    EXPECT_TRUE(contains(text, "hard_standard: 3\n"));
    EXPECT_TRUE(contains(text, "doing si5355 set config[4]\n"));
    EXPECT_TRUE(contains(text, "done: set_standard"));
    EXPECT_EQ(engine->last_standard_applied(), 5);

    const video_format& f = main_driver::format();
    EXPECT_EQ(f.width, 1920.0f);
    EXPECT_EQ(f.height, 1080.0f);
    EXPECT_TRUE(f.interlaced);
    EXPECT_EQ(f.rate_family, 50);

    // The switcher FPGA was held in its standard-change state and let go.
    const std::vector<uint32_t> control = vxsim::fpga_control_history(vxsim::switcher_fpga);
    ASSERT_FALSE(control.empty());
    // The last value must be 0, so the 0x80 searched for below has to come before the release.
    EXPECT_EQ(control.back(), 0u);
    bool held = false;
    for (uint32_t v : control)
        held = held || v == 0x80;
    EXPECT_TRUE(held);

    // Output timing words, interlaced variant.
    EXPECT_EQ(image->Reg1[141], 384u);
    EXPECT_EQ(image->Reg1[143], 640u);
    EXPECT_EQ(image->Reg1[145], 688u);
    EXPECT_EQ(image->Reg1[7959] & 0xFu, 0xFu);
    // These are the bits the progressive standard further down must set, so the two checks
    // together show that they follow the kind of raster.
    EXPECT_EQ(image->Reg1[7960] & 0x410Fu, 0u);

    // The clock generator was loaded: it saw writes on bus 2 at 0x68.
    bool clock_written = false;
    for (const vxsim::I2cTransfer& t : vxsim::i2c_log())
        clock_written = clock_written || (t.bus == 2 && t.address == 0x68 && !t.read);
    EXPECT_TRUE(clock_written);

    field();
    // The board takes its field rate and scan from the uploaded registers, so without this upload
    // the rate checks below would still see the old mode. Word 0 carries the hardware standard, 3.
    upload_register_images(*image, false);
    EXPECT_EQ(vxsim::fpga_word(vxsim::switcher_fpga, 0), 3u);
    EXPECT_NEAR(vxsim::field_rate(), 50.0, 0.01);
    EXPECT_TRUE(vxsim::field_interlaced());

    // The same standard again changes nothing, however many fields pass.
    EXPECT_EQ(check_standard(), "");
    EXPECT_EQ(check_standard(), "");

    // A progressive standard sets the output bits and speeds the clock up.
    state->system.video_standard = 0;
    EXPECT_TRUE(contains(check_standard(), "hard_standard: 0\n"));
    EXPECT_EQ(image->Reg1[7960] & 0x410Fu, 0x410Fu);
    // Uploaded again so that the board sees the new mode; its field rate then goes from 50 to 60.
    upload_register_images(*image, true);
    EXPECT_NEAR(vxsim::field_rate(), 60.0, 0.01);
    EXPECT_FALSE(vxsim::field_interlaced());
}

TEST_F(Engine, StoredValueOutsideTheTableStillGivesARaster)
{
    start(3, 0);
    state->system.video_standard = 17;  // equal to the start value
    // The first check has to run the change although the stored number equals the start value. The
    // value falls back to hardware standard 2 with clock configuration 12, and the second check at
    // the end finds nothing left to do.
    const std::string text = check_standard();
    EXPECT_TRUE(contains(text, "main_driver::set_standard: 17\n"));
    EXPECT_TRUE(contains(text, "hard_standard: 2\n"));
    EXPECT_TRUE(contains(text, "doing si5355 set config[12]\n"));
    EXPECT_EQ(main_driver::format().width, 192.0f);
    EXPECT_EQ(main_driver::format().height, 108.0f);
    EXPECT_EQ(check_standard(), "");
}

TEST_F(Engine, MarkersReachTheVirtualFpgasOnTheFirstField)
{
    start(3, 0);
    // Something for the per-field job to overwrite would show here.
    image->Reg1[8062] = 0;
    // Both end words are cleared here, so the 0x00C0FFEE expected at the end must have been
    // written again after start-up.
    image->Reg0[956] = 0;
    field();
    upload_register_images(*image, false);
    const std::vector<uint32_t> reg1 = vxsim::fpga_words(vxsim::switcher_fpga);
    const std::vector<uint32_t> reg0 = vxsim::fpga_words(vxsim::input_fpga);
    // The sizes are asserted first because the loops below index right up to them.
    ASSERT_EQ(reg1.size(), 8065u);
    ASSERT_EQ(reg0.size(), 957u);
    for (int i = 0; i < 8065; ++i) {
        // ASSERT rather than EXPECT: the first differing word ends the test, where a shifted
        // upload could otherwise report thousands.
        ASSERT_EQ(reg1[i], image->Reg1[i]) << "Reg1 " << i;
    }
    for (int i = 0; i < 957; ++i) {
        ASSERT_EQ(reg0[i], image->Reg0[i]) << "Reg0 " << i;
    }
    EXPECT_EQ(reg1[15], 0xA5A5A564u);
    EXPECT_EQ(reg1[3493], 0x5A5A5AAAu);
    EXPECT_EQ(reg1[8061], 0xA5A5A5FAu);
    EXPECT_EQ(reg1[8062], 0x00C0FFEEu);
    EXPECT_EQ(reg0[955], 0xA5A5A5FAu);
    EXPECT_EQ(reg0[956], 0x00C0FFEEu);
}

// --- frame start ---------------------------------------------------------------

TEST_F(Engine, FrameStartFollowsTheFrameStatusOnlyWhenInterlaced)
{
    video_io_controller& io = engine->video_io();
    io.set_output_standard(hardware_standard_row_of(hw_1080i50), false, image->Reg0, image->Reg1);
    // Bit 0 decides: 1 means no frame start, and 0xFFFFFFFE, with only that bit clear, means a
    // frame start whatever the other bits hold.
    vxsim::set_fpga_status(vxsim::switcher_fpga, unit_test::frame_status_word, 1);
    EXPECT_FALSE(io.is_frame_start());
    vxsim::set_fpga_status(vxsim::switcher_fpga, unit_test::frame_status_word, 0xFFFFFFFE);
    EXPECT_TRUE(io.is_frame_start());

    // Progressive: every field, without asking the FPGA.
    io.set_output_standard(hardware_standard_row_of(hw_720p50), false, image->Reg0, image->Reg1);
    // This status would answer "no frame start" if it were read. The true result and the read
    // count of 0 together show that a progressive standard does not ask the FPGA.
    vxsim::set_fpga_status(vxsim::switcher_fpga, unit_test::frame_status_word, 1);
    vxsim::reset_request_counts();
    EXPECT_TRUE(io.is_frame_start());
    EXPECT_EQ(vxsim::request_counts().read, 0u);
}

TEST_F(Engine, FrameStartsAlternateOnAnInterlacedVirtualBoard)
{
    // Only the fields delivered here: a paced clock would add its own.
    const vxsim::FieldMode mode = vxsim::field_mode();
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    image->Reg1[0] = 3;  // 1080i50 mode word
    upload_register_images(*image, false);
    ASSERT_TRUE(vxsim::field_interlaced());
    // The board learned the interlaced mode from the upload, but the controller has to be told
    // separately. With a progressive row it would call every field a frame start and the
    // alternation would be lost.
    engine->video_io().set_output_standard(hardware_standard_row_of(hw_1080i50), false, image->Reg0, image->Reg1);
    std::vector<bool> starts;
    for (int i = 0; i < 6; ++i) {
        vxsim::deliver_field();
        starts.push_back(engine->video_io().is_frame_start());
    }
    // The field mode belongs to the virtual board and not to the fixture, so it is put back for
    // whatever runs next.
    vxsim::set_field_mode(mode);
    // Compares neighbours only, so it does not matter whether the first delivered field starts a
    // frame.
    for (int i = 1; i < 6; ++i) {
        EXPECT_NE(starts[i], starts[i - 1]) << "field " << i;
    }
}

// --- clean-up rules ------------------------------------------------------------

struct model {
    // Passed to start() as the product line and variant.
    int line, variant;
    const char* name;
};
const model models[] = {{3, 0, "QX7400"}, {3, 1, "QX6800"}, {3, 2, "QX6800RT"}, {4, 0, "PL7400"}, {4, 1, "PL6800"}};

// Has to stand in the namespace of `model`, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const model& m, std::ostream* os) { *os << m.name; }

class CleanUp : public Engine, public ::testing::WithParamInterface<model> {
protected:
    bool small() const { return GetParam().line == 3 && GetParam().variant > 0; }
    bool line_4() const { return GetParam().line == 4; }
};

TEST_P(CleanUp, SourceRemapAndFixedOutputsByModel)
{
    start(GetParam().line, GetParam().variant);
    outputs_section& out = state->outputs;
    mix_effect& me1 = state->switcher.me[0];
    out.aux_source[0] = 12;
    out.aux_source[3] = 5;
    out.hdmi_out[1].source = 30;
    out.hdmi_out[2].source = 3;
    // Without a 28 on some output, HDMI 3 would be set to 28 on the first field for any model, and
    // the 3 written above could not be seen to stay.
    out.sdi_source[0] = 28;  // keeps the multiviewer-source rule quiet
    me1.program_source = 30;
    me1.preset_source = 29;
    me1.keyers[2].fill_source = 16;
    me1.keyers[2].link_source = 8;
    state->switcher.dsk[1].key_source = 9;
    state->switcher.flex_source[0].head.source[4] = 11;
    state->switcher.flex_source[0].head.fill_source = 30;
    state->system.secondary_output_format = 2;
    out.multi_image[0].layout = 3;
    out.multi_image[1].layout = 2;
    field();

    // On the small models sources 9, 11, 12 and 16 become 0, 30 becomes 21 and 29 becomes 28,
    // while 5 and 8 stay. The rule reaches outputs, buses, keyers and flex sources alike, so a new
    // place that holds a source number needs it too.
    EXPECT_EQ(out.aux_source[0], small() ? 0 : 12);
    EXPECT_EQ(out.aux_source[3], line_4() ? 22 : 5);
    EXPECT_EQ(out.hdmi_out[1].source, line_4() ? 22 : small() ? 21 : 30);
    EXPECT_EQ(out.hdmi_out[2].source, line_4() ? 28 : 3);
    EXPECT_EQ(me1.program_source, small() ? 21 : 30);
    EXPECT_EQ(me1.preset_source, small() ? 28 : 29);
    EXPECT_EQ(me1.keyers[2].fill_source, small() ? 0 : 16);
    EXPECT_EQ(me1.keyers[2].link_source, 8);
    EXPECT_EQ(state->switcher.dsk[1].key_source, small() ? 0 : 9);
    EXPECT_EQ(state->switcher.flex_source[0].head.source[4], small() ? 0 : 11);
    EXPECT_EQ(state->switcher.flex_source[0].head.fill_source, small() ? 21 : 30);
    EXPECT_EQ(state->system.secondary_output_format, small() ? 0 : 2);
    // Layouts 2 and 3 become 0 on the small models, which the multiviewer
    // then turns into 1 on the same field.
    EXPECT_EQ(out.multi_image[0].layout, small() ? 1 : 3);
    EXPECT_EQ(out.multi_image[1].layout, small() ? 1 : 2);

    // The line 4 outputs come back whatever is written between fields.
    out.hdmi_out[1].source = 1;
    out.aux_source[3] = 1;
    field();
    // Shows that the rule runs per field and not just at start-up; the other models keep the 1.
    EXPECT_EQ(out.hdmi_out[1].source, line_4() ? 22 : 1);
    EXPECT_EQ(out.aux_source[3], line_4() ? 22 : 1);
}

// The model name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Models, CleanUp, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, CommonRulesOnKeyersTilesAndSettings)
{
    start(3, 0);
    switcher_section& sw = state->switcher;
    state->system.system_setting_23 = -4;
    // The wipe border switch follows the width: 0.5 with the switch off must come back switched
    // on.
    sw.me[0].wipe.border_width = 0.5f;
    sw.me[0].wipe.border_on = 0;
    // Mask switches follow the edges. Four zero edges turn a mask off although it was on, and a
    // single edge of 0.5 turns the next one on although it was off.
    sw.me[0].keyers[1].mask = {0.0f, 0.0f, 0.0f, 0.0f, 1};
    sw.me[0].keyers[2].mask = {0.0f, 0.0f, 0.5f, 0.0f, 0};
    // The chroma switch follows the key mode: mode 2 turns it on, and mode 1 on keyer 3 turns off
    // the one set by hand.
    sw.me[0].keyers[0].linear.key_mode = 2;
    sw.me[0].keyers[3].linear.key_mode = 1;
    sw.me[0].keyers[3].chroma.on = 1;
    sw.dsk[0].mask.right = 3.0f;
    sw.me[1].keyers[1].linear.key_mode = 2;
    sw.me[1].keyers[2].linear.key_mode = 2;  // third keyer of M/E 2: left alone
    // Style 9 is replaced by 10, and in this picture-in-picture tile the tile itself is switched
    // on as well. Tile 1 has style 4, which is kept, but its left border width goes back to 0.
    sw.pinp.tile[2].border.style = 9;
    sw.pinp.tile[2].on = 0;
    sw.pinp.tile[1].border.style = 4;
    sw.pinp.tile[1].border_width.left = 7.0f;
    sw.pinp.tile[1].border_width.all = 7.0f;
    sw.flex_source[0].tile[0].border.style = 9;
    sw.flex_source[0].tile[0].on = 0;
    sw.flex_source[0].tile[3].border.highlight = 5.0f;
    state->outputs.multi_image[0].label_source[0] = 1;
    field();

    EXPECT_EQ(state->system.system_setting_23, 1);
    EXPECT_EQ(sw.me[0].wipe.border_on, 1);
    EXPECT_EQ(state->inputs.block.renumbering_on, 1);
    EXPECT_EQ(sw.me[0].keyers[1].mask.on, 0);
    EXPECT_EQ(sw.me[0].keyers[2].mask.on, 1);
    EXPECT_EQ(sw.me[0].keyers[0].chroma.on, 1);
    EXPECT_EQ(sw.me[0].keyers[3].chroma.on, 0);
    EXPECT_EQ(sw.dsk[0].mask.on, 1);
    EXPECT_EQ(sw.me[1].keyers[1].chroma.on, 1);
    EXPECT_EQ(sw.me[1].keyers[2].chroma.on, 0);
    EXPECT_EQ(sw.pinp.tile[2].border.style, 10);
    EXPECT_EQ(sw.pinp.tile[2].on, 1);
    EXPECT_EQ(sw.pinp.tile[1].border.style, 4);
    EXPECT_EQ(sw.pinp.tile[1].border_width.left, 0.0f);
    EXPECT_EQ(sw.pinp.tile[1].border_width.all, 7.0f);  // not a fixed word
    // Goes over the tiles this test never touched too, because the fixed border values do not
    // depend on the style or the switch.
    for (const pinp_tile& t : sw.pinp.tile) {
        EXPECT_EQ(t.border.outline_softness, 0.0f);
        EXPECT_EQ(t.border.highlight, 70.0f);
        EXPECT_EQ(t.border.shadow, 40.0f);
        EXPECT_EQ(t.border.light_colour.hue, 0.0f);
        EXPECT_EQ(t.border.light_colour.value, 100.0f);
        EXPECT_EQ(t.border.light_colour.saturation, 0.0f);
    }
    EXPECT_EQ(sw.flex_source[0].tile[0].border.style, 10);
    EXPECT_EQ(sw.flex_source[0].tile[0].on, 0);  // the flex tiles keep their switch
    EXPECT_EQ(sw.flex_source[0].tile[3].border.highlight, 70.0f);

    // MV1's fixed label sources; MV2 shows MV1's settings in its own layout.
    const multi_image& mv1 = state->outputs.multi_image[0];
    // The 1 written before the field is gone: the label sources are set again on a field, not just
    // filled in when empty.
    EXPECT_EQ(mv1.label_source[0], 23);
    EXPECT_EQ(mv1.label_source[1], 22);
    // MV1 and MV2 are given opposite settings, so the 1 read from MV2 after the field must be a
    // copy. Its layout 4 is the one setting here that must survive the copy.
    state->outputs.multi_image[0].swap_large = 1;
    state->outputs.multi_image[1].layout = 4;
    state->outputs.multi_image[1].swap_large = 0;
    field();
    EXPECT_EQ(state->outputs.multi_image[1].layout, 4);
    EXPECT_EQ(state->outputs.multi_image[1].swap_large, 1);
    EXPECT_EQ(state->outputs.multi_image[1].label_source[0], 23);

    // The audio mode copy.
    state->system.audio_dsp_mode = 3;
    field();
    EXPECT_EQ(state->audio.dsp_mode, 3);
}

TEST_F(Engine, MultiviewerSourceGoesBackOnHdmi3)
{
    start(3, 0);
    outputs_section& out = state->outputs;
    // Nothing shows it at start: back at once.
    field();
    EXPECT_EQ(out.hdmi_out[2].source, 28);

    // Only SDI 1 shows it, then the user moves HDMI 3 and SDI 1 away.
    out.hdmi_out[2].source = 4;
    // SDI 1 has to show the source for one field, so that the count starts from a known point and
    // HDMI 3 is not put back at once.
    out.sdi_source[0] = 28;
    field();
    out.sdi_source[0] = 2;
    // HDMI 3 is left alone for 200 fields after the last output gave the source up, and goes back
    // on the 201st.
    for (int i = 0; i < 200; ++i) {
        field();
        ASSERT_EQ(out.hdmi_out[2].source, 4) << "field " << i + 1;
    }
    field();
    EXPECT_EQ(out.hdmi_out[2].source, 28);

    // Putting it back on any output within the count starts it over.
    out.hdmi_out[2].source = 4;
    out.hdmi_out[0].source = 28;
    field();
    out.hdmi_out[0].source = 1;
    for (int i = 0; i < 150; ++i)
        field();
    // One field of the source on SDI 2 in the middle of the wait. The two waits of 150 fields
    // would pass the limit of 200 if they added up, so a 4 at the end shows that the count started
    // over.
    out.sdi_source[1] = 28;
    field();
    out.sdi_source[1] = 1;
    for (int i = 0; i < 150; ++i)
        field();
    EXPECT_EQ(out.hdmi_out[2].source, 4);
}

// --- delayed steps -------------------------------------------------------------

TEST_F(Engine, DelayedStepsRunOnceOnTheirFieldsAndReArm)
{
    start(3, 0);
    // These lists hold the field numbers on which a step ran, so comparing a whole list checks the
    // moment and that there was no second run.
    std::vector<int> gtx, audio, stills, versions;
    std::vector<mailbox_message> menu_posts;
    for (int n = 1; n <= 100; ++n) {
        // A clock reconfiguration re-arms it before the field's own count,
        // so that field is the first of the twenty.
        if (n == 60)
            main_driver::arm_gtx_pll_start();
        const std::string text = field();
        if (contains(text, "Doing delayed gtx pll init"))
            gtx.push_back(n);
        if (contains(text, "Doing delayed audio init"))
            audio.push_back(n);
        if (contains(text, "Doing delayed still_auto_load"))
            stills.push_back(n);
        if (contains(text, "fpga0 version: 0x"))
            versions.push_back(n);
        mailbox_message m{};
        // Messages are taken on the field that posted them. Only the head of the mailbox can be
        // taken, so a menu command left there would hide the still message behind it.
        if (take_message_if(msg_menu_command, &m))
            menu_posts.push_back(m);
        if (take_message_if(msg_still_auto_load, &m)) {
            EXPECT_EQ(n, 75);
        }
    }
    // The secondary output, set up on field 1, goes off on field 2 (no 3G
    // standard applied) and re-arms the count there.
    EXPECT_EQ(gtx, (std::vector<int>{21, 79}));
    EXPECT_EQ(audio, std::vector<int>{50});
    EXPECT_EQ(stills, std::vector<int>{75});
    EXPECT_EQ(versions, std::vector<int>{1});
    // Asserted first because the next lines index into the list.
    ASSERT_EQ(menu_posts.size(), 2u);
    EXPECT_EQ(menu_posts[0].w1, 18);
    EXPECT_EQ(menu_posts[0].w2, -1);

    // A count of -1 means that the step has run and is not armed.
    const main_driver::countdowns c = main_driver::delayed_steps();
    EXPECT_EQ(c.audio_init, -1);
    EXPECT_EQ(c.gtx_pll_start, -1);
    EXPECT_EQ(c.still_auto_load, -1);
    EXPECT_EQ(state->status.input_fpga_version, 0x11);
    EXPECT_EQ(state->status.switcher_fpga_version, 0x22);
}

TEST_F(Engine, StandardChangeReArmsTheTransceiverStart)
{
    start(3, 0);
    // The start-up count runs out on field 21, so 25 fields leave the step disarmed and any later
    // run must come from the standard change.
    for (int n = 0; n < 25; ++n)
        field();
    ASSERT_EQ(main_driver::delayed_steps().gtx_pll_start, -1);
    state->system.video_standard = 8;
    check_standard();
    int ran_at = 0;
    for (int n = 1; n <= 25; ++n) {
        // A second run would turn `ran_at` into -1, so the 20 expected below also means exactly
        // once.
        if (contains(field(), "Doing delayed gtx pll init"))
            ran_at = ran_at == 0 ? n : -1;
    }
    EXPECT_EQ(ran_at, 20);
}

// Only the head is ever taken: a message without a taker posted by the
// delayed steps would hold back everything behind it for good.
TEST_F(Engine, MailboxStillFlowsAfterTheDelayedSteps)
{
    start(3, 0);
    // The field job's menu pump takes the menu commands (message 1).
    menu_system menu;
    // Does the work of a field in its order: the engine first, which may post menu commands, then
    // the menu pump, which takes them on the same field. The pump's console text is captured only
    // to keep it out of the test output.
    const auto field_job = [&] {
        field();
        ::testing::internal::CaptureStdout();
        menu.process_menu_queue();
        ::testing::internal::GetCapturedStdout();
    };
    // Far enough to pass the delayed steps, the last of which runs on field 75.
    for (int n = 1; n <= 100; ++n)
        field_job();
    state->status.frames_free = -5;
    post_message(msg_user_files_changed);
    // The flex source takes its quick setup at the head too.
    post_message(msg_flex_quick_setup, 0);
    // Sits behind the flex message, so it can be taken only if the flex source really removes its
    // own from the head. An empty mailbox at the end shows that all three were taken.
    post_message(msg_user_files_changed);
    for (int n = 101; n <= 400; ++n)
        field_job();
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_GE(state->status.frames_free, 0);
}

TEST_F(Engine, UserFilesChangedRecountsFreeFrames)
{
    start(3, 0);
    state->status.frames_free = -5;
    // A plain field does not recount; the recount waits for the message posted next.
    EXPECT_FALSE(contains(field(), "Frames free: "));
    post_message(msg_user_files_changed);
    EXPECT_TRUE(contains(field(), "Frames free: "));
    EXPECT_GE(state->status.frames_free, 0);
    // The message must be gone after one field, or it would cause another recount and block what
    // is posted behind it.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

}  // namespace

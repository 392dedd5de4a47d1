// Per-input converter records: conversion case, scale words, zoom and the
// small models' HDMI slot mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "state/video_standards.h"
#include "video_io/vxproc_input_converter.h"
#include "state/switcher_state.h"

namespace {

using C = vxproc_input_converter;

// The braces fill video_format by position, so the order here has to follow its fields: size, then
// the reciprocal of the width and of the height, then aspect and flags.
video_format format_of(int standard)
{
    const video_standard_row& r = video_standard_row_of(standard);
    return {r.width, r.height, 1.0f / r.width, 1.0f / r.height, r.aspect, r.rate_family, r.interlaced, r.sd};
}

// The converter works on plain arrays here, with no board behind them. Records, formats and
// converter live for the whole test, so values carried from one field to the next stay visible.
class Converter : public ::testing::Test {
protected:
    // Tests call this once per table row. It clears the records and inputs but leaves formats as
    // they are, and the converter gets the address of out, which therefore has to be a member and
    // not a local.
    void start(int output_standard, int variant = 0)
    {
        out = format_of(output_standard);
        for (uint32_t& w : records)
            w = 0;
        *in = inputs_section{};
        conv.initialise(3, variant, records);
        conv.set_output_format(&out);
        conv.set_standard(video_standard_row_of(output_standard).timing(), records);
        // Each input starts present and at 100 percent zoom, so a test sets just what it is about.
        for (input_slot& s : in->input) {
            s.presence_in_effect = 1;
            s.hdmi.zoom = 100.0f;
        }
    }
    void sdi(int i, int standard) { in->input[i].status.detected_standard = standard; }
    void hdmi(int i, int32_t w, int32_t h, bool progressive)
    {
        in->input[i].hdmi.measured_width = w;
        in->input[i].hdmi.measured_height = h;
        in->input[i].hdmi.measured_progressive = progressive ? 1 : 0;
    }
    // One pass over all inputs. It can also write back into the input section, which the zoom and
    // slot mapping tests read.
    void field() { conv.process_field(in.get(), records, formats); }
    uint32_t rec(int i, int w) const { return records[C::record_words * i + w]; }
    int32_t srec(int i, int w) const { return static_cast<int32_t>(rec(i, w)); }

    C conv;
    video_format out{};
    std::unique_ptr<inputs_section> in = std::make_unique<inputs_section>();
    uint32_t records[C::inputs * C::record_words] = {};
    // Two leading words, then a group per input; the tests below address the group of input i from
    // 2 + 5 * i.
    uint32_t formats[2 + C::inputs * C::store_word_stride] = {};
};

struct case_row {
    const char* name;
    int in;   // SDI standard of input 0
    int out;  // output standard
    uint32_t w0, w12, w15, w19, w21;
};

// Scale words count 4096 as 1:1. Word 15 is input width over output width: 1280 / 1920 * 4096 =
// 2731. Word 19 is set in the rows of case 1 and takes half the input height: for 720p into 1080i,
// 360 / 1080 * 4096 = 1365, and for 625i, 288 / 1080 * 4096 = 1092.
TEST_F(Converter, CasesBySdiStandard)
{
    const case_row rows[] = {
        {"same raster", std_1080i59_94, std_1080i59_94, 0, 2, 4096, 0, 0},
        {"720p into 1080p", std_720p60, std_1080p60, 5, 5, 2731, 0, 1},
        {"1080i into 1080p", std_1080i50, std_1080p50, 1, 25, 4096, 2048, 2},
        {"1080p into 1080i, same raster", std_1080p60, std_1080i60, 0, 2, 4096, 0, 0},
        {"720p into 1080i", std_720p60, std_1080i60, 1, 25, 2731, 1365, 2},
        {"625i into 1080i", std_625i50, std_1080i50, 1, 25, 1536, 1092, 2},
        {"no signal", std_none, std_1080p50, 5, 5, 410, 0, 1},
    };
    for (const case_row& r : rows) {
        start(r.out);
        sdi(0, r.in);
        field();
        EXPECT_EQ(rec(0, 0), r.w0) << r.name;
        EXPECT_EQ(rec(0, 12), r.w12) << r.name;
        EXPECT_EQ(rec(0, 15), r.w15) << r.name;
        EXPECT_EQ(rec(0, 19), r.w19) << r.name;
        EXPECT_EQ(rec(0, 21), r.w21) << r.name;
        const float width = video_standard_row_of(r.in).width;
        // Words 3 and 17 carry the negated input width, also for the row without a signal.
        EXPECT_EQ(srec(0, 3), -static_cast<int32_t>(width)) << r.name;
        EXPECT_EQ(srec(0, 17), -static_cast<int32_t>(width)) << r.name;
        EXPECT_EQ(rec(0, 18), 0u) << r.name;
    }
}

// Word 16 shows the scale worked out on the field before. It reads 0 after the first field, then
// 540 / 1080 * 4096 = 2048 for 1080i, and keeps that value for one more field after the input
// turns to 1080p.
TEST_F(Converter, VerticalScaleReachesTheRecordOneFieldLater)
{
    start(std_1080p50);
    sdi(0, std_1080i50);
    field();
    EXPECT_EQ(rec(0, 16), 0u);
    field();
    EXPECT_EQ(rec(0, 16), 2048u);
    sdi(0, std_1080p50);
    field();
    EXPECT_EQ(rec(0, 16), 2048u);
    field();
    EXPECT_EQ(rec(0, 16), 4096u);
}

TEST_F(Converter, AbsentFrozenAndHeldInputs)
{
    start(std_1080p50);
    sdi(0, std_720p50);
    in->input[0].presence_in_effect = 0;
    sdi(1, std_720p50);
    in->input[1].presence_mode = 2;  // frozen: converts as the output raster
    sdi(2, std_720p50);
    in->input[2].presence_mode = 1;  // held: the last standard seen
    in->input[2].status.last_standard = std_1080p50;
    field();
    // All three end as unconverted, with 0 in word 0 and 2 in word 12, although the detected
    // standard is 720p.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec(i, 0), 0u) << "input " << i;
        EXPECT_EQ(rec(i, 12), 2u) << "input " << i;
    }
    // The width word still tells them apart: the absent input keeps its own 1280, the frozen one
    // takes the 1920 of the output.
    EXPECT_EQ(srec(0, 3), -1280);
    EXPECT_EQ(srec(1, 3), -1920);
}

TEST_F(Converter, HdmiInputsTakeTheMeasuredRaster)
{
    start(std_1080p60);
    hdmi(8, 1280, 720, true);
    hdmi(9, 1920, 1080, false);
    in->input[9].hdmi.mode = 3;
    field();
    EXPECT_EQ(rec(8, 0), 5u);
    EXPECT_EQ(rec(8, 15), 2731u);
    EXPECT_EQ(srec(8, 3), -1280);
    EXPECT_EQ(rec(9, 0), 1u);
    // 6 is the 2 that an interlaced input gets on SDI plus 4 for mode 3.
    EXPECT_EQ(rec(9, 21), 6u);
    // The same mode on an SDI input adds nothing.
    sdi(0, std_1080i60);
    in->input[0].hdmi.mode = 3;
    field();
    EXPECT_EQ(rec(0, 21), 2u);
}

TEST_F(Converter, TimingColumnsOfTheOutputStandard)
{
    // The timing words are in the records straight after set_standard, so they are checked before
    // any field runs. Word 2 is the 864 samples of a 625i line as -(864 - 1).
    start(std_625i50);
    for (int i = 0; i < C::inputs; ++i) {
        EXPECT_EQ(srec(i, 1), 0);
        EXPECT_EQ(srec(i, 2), -863);
        EXPECT_EQ(srec(i, 10), -1391);
        EXPECT_EQ(srec(i, 11), -1121);
    }
    // 8 - width is negative for every raster; word 14 then adds word 2 - 1.
    sdi(0, std_625i50);
    field();
    EXPECT_EQ(srec(0, 13), 8 - 720);
    EXPECT_EQ(srec(0, 14), 8 + 24 - 863 - 1);
    // A column outside the table writes nothing.
    const uint32_t before = rec(3, 2);
    hardware_standard_row outside = hardware_standard_rows[hw_other];
    // Tries one past the last column and one before the first. The row is a local copy, so the
    // shared table keeps its own column number.
    for (int column : {hardware_standard_count, -1}) {
        outside.column = column;
        conv.set_standard(outside, records);
    }
    EXPECT_EQ(rec(3, 2), before);
}

// A setting below 100, NaN or infinity is replaced by 100 in the input state itself. With 200 in
// effect, word 15 halves to 2048 and word 0 goes from 0 to 5.
TEST_F(Converter, ZoomSettingIsBoundedBeforeTheCase)
{
    struct row {
        float stored;
        float kept;
        uint32_t w15;
    } rows[] = {
        {80.0f, 100.0f, 4096},
        {std::numeric_limits<float>::quiet_NaN(), 100.0f, 4096},
        {std::numeric_limits<float>::infinity(), 100.0f, 4096},
        {300.0f, 300.0f, 2048},  // used as 200, left stored
        {200.0f, 200.0f, 2048},
    };
    for (const row& r : rows) {
        start(std_1080p50);
        hdmi(8, 1920, 1080, true);
        in->input[8].hdmi.mode = 4;
        in->input[8].hdmi.zoom = r.stored;
        field();
        EXPECT_EQ(in->input[8].hdmi.zoom, r.kept) << r.stored;
        EXPECT_EQ(rec(8, 15), r.w15) << r.stored;
        // At 100 the same raster needs no conversion.
        EXPECT_EQ(rec(8, 0), r.w15 == 4096 ? 0u : 5u) << r.stored;
    }
}

// At 200 percent half the raster shows, so the left edge can lie from 0 to 960, with 480 as the
// centre. The position moves it by a share of the full 1920, then the range bounds it: 0.1 adds
// 192, while 1.0 stops at 960. Vertically the centre is 270 and the end 540. A NaN in x gives 0
// and leaves y alone.
TEST_F(Converter, ZoomOffsetsFollowThePosition)
{
    struct row {
        float x, y;
        uint32_t w20;
        uint32_t store_add;
    } rows[] = {
        {0.0f, 0.0f, 480, 4 * 270 * 5},
        {1.0f, 1.0f, 960, 4 * 540 * 5},
        {-1.0f, -1.0f, 0, 0},
        {0.1f, 0.0f, 672, 4 * 270 * 5},  // 480 + 192
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 4 * 270 * 5},
    };
    for (const row& r : rows) {
        start(std_1080p50);
        hdmi(8, 1920, 1080, true);
        input_slot& s = in->input[8];
        s.hdmi.mode = 4;
        s.hdmi.zoom = 200.0f;
        s.hdmi.position = {r.x, r.y};
        // The offset is added to what the store word already holds, so every row starts again from
        // a known 1000; without this the offsets of earlier rows would pile up.
        for (uint32_t& f : formats)
            f = 1000;
        field();
        EXPECT_EQ(rec(8, 20), r.w20) << r.x;
        EXPECT_EQ(formats[2 + 5 * 8], 1000 + r.store_add) << r.x;
        EXPECT_EQ(formats[3 + 5 * 8], 1000u) << "a progressive zoom moves one store word";
    }
}

TEST_F(Converter, InterlacedZoomMovesAllThreeStoreWords)
{
    start(std_1080i50);
    sdi(1, std_1080i50);
    in->input[1].hdmi.mode = 4;
    in->input[1].hdmi.zoom = 200.0f;
    field();
    // Case 4: the half-height field of 540 lines shows 270 from line 135.
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(formats[2 + 5 + j], 8u * 135 * 5) << j;
    // Zoom halves the 2048 of a plain 1080i field: 270 / 1080 * 4096 = 1024.
    EXPECT_EQ(rec(1, 19), 1024u);
}

// Extreme sizes and positions still have to give a valid case: 5 for the progressive input, 1 for
// the interlaced one. A negative width counts as 0 in word 3.
TEST_F(Converter, RawMeasurementsNeverOverflow)
{
    start(std_1080p50);
    hdmi(8, INT32_MAX, INT32_MIN, true);
    hdmi(9, -5, 70000, false);
    in->input[8].hdmi.mode = 4;
    in->input[8].hdmi.zoom = 150.0f;
    in->input[8].hdmi.position = {1e30f, -1e30f};
    field();
    EXPECT_EQ(rec(8, 0), 5u);
    EXPECT_EQ(rec(9, 0), 1u);
    EXPECT_EQ(srec(9, 3), 0);
}

// On this variant the HDMI input in slot 4 is measured in slot 8. Position and zoom are copied
// from 4 to 8, the measured size goes back from 8 to 4, and both have to happen within the same
// field.
TEST_F(Converter, SmallModelMapsHdmiSlots)
{
    start(std_1080p50, 1);
    in->input[4].hdmi.position = {0.25f, -0.5f};
    in->input[4].hdmi.mode = 4;
    in->input[4].hdmi.zoom = 150.0f;
    hdmi(8, 1280, 720, true);
    field();
    EXPECT_EQ(in->input[8].hdmi.position.x, 0.25f);
    EXPECT_EQ(in->input[8].hdmi.position.y, -0.5f);
    EXPECT_EQ(in->input[8].hdmi.zoom, 150.0f);
    EXPECT_EQ(in->input[4].hdmi.measured_width, 1280);
    EXPECT_EQ(in->input[4].hdmi.measured_height, 720);
    // Input 5 is an HDMI input here: it converts its measured 720p.
    EXPECT_EQ(srec(4, 3), -1280);
    EXPECT_EQ(rec(4, 0), 5u);
}

}  // namespace

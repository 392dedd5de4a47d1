// What the drivers read of a standard: the hardware rows' classes and the
// user rows' own properties, for every value a stored word can hold.
#include <gtest/gtest.h>

#include <climits>

#include "state/video_format.h"
#include "state/video_standards.h"

namespace {

struct hardware_case {
    int hardware;
    raster_class raster;
    bool interlaced, progressive, sd, mode_3g, fifty_hz, half_rate;
};

// clang-format off
const hardware_case hardware_cases[] = {
    {hw_1080p60, raster_class::p1080, false, true,  false, true,  false, false},
    {hw_1080p50, raster_class::p1080, false, true,  false, true,  true,  false},
    {hw_1080i60, raster_class::i1080, true,  false, false, false, false, false},
    {hw_1080i50, raster_class::i1080, true,  false, false, false, true,  false},
    {hw_1080p30, raster_class::p1080, false, true,  false, false, false, true},
    {hw_1080p25, raster_class::p1080, false, true,  false, false, true,  true},
    {hw_720p60,  raster_class::p720,  false, true,  false, false, false, false},
    {hw_720p50,  raster_class::p720,  false, true,  false, false, true,  false},
    {hw_625i,    raster_class::sd,    true,  false, true,  false, true,  false},
    {hw_525i,    raster_class::sd,    true,  false, true,  false, false, false},
    {hw_other,   raster_class::other, false, false, false, false, false, false},
};
// clang-format on

TEST(HardwareStandardRows, EachColumnHasItsClassAndAValueOutsideReadsAsOther)
{
    for (const hardware_case& c : hardware_cases) {
        const hardware_standard_row& r = hardware_standard_row_of(c.hardware);
        EXPECT_EQ(r.column, c.hardware);
        EXPECT_EQ(r.raster, c.raster) << c.hardware;
        EXPECT_EQ(r.interlaced(), c.interlaced) << c.hardware;
        EXPECT_EQ(r.progressive(), c.progressive) << c.hardware;
        EXPECT_EQ(r.sd(), c.sd) << c.hardware;
        EXPECT_EQ(r.mode_3g(), c.mode_3g) << c.hardware;
        EXPECT_EQ(r.fifty_hz, c.fifty_hz) << c.hardware;
        EXPECT_EQ(r.half_rate, c.half_rate) << c.hardware;
    }
    for (int h : {-1, 11, 99, INT_MIN, INT_MAX})
        EXPECT_EQ(&hardware_standard_row_of(h), &hardware_standard_rows[hw_other]) << h;
}

// The real standards' raster flags agree with their timing's class; the
// placeholder and "no standard" rows are the ones where they part.
TEST(VideoStandardRows, RealStandardsAgreeWithTheirTiming)
{
    for (int s = std_1080p60; s <= std_625i50; ++s) {
        const video_standard_row& r = video_standard_row_of(s);
        EXPECT_EQ(r.interlaced, r.timing().interlaced()) << s;
        EXPECT_EQ(r.sd, r.timing().sd()) << s;
        EXPECT_EQ(r.mode_3g == flag_set, r.timing().mode_3g()) << s;
        EXPECT_EQ(r.rate_family == 50, r.timing().fifty_hz) << s;
        EXPECT_NE(r.clock_config, 0) << s;
        EXPECT_NE(r.reference, reference_none) << s;
    }
    // No standard: a 192 x 108 progressive picture on 1080i timing.
    const video_standard_row& none = video_standard_row_of(std_none);
    EXPECT_FALSE(none.interlaced);
    EXPECT_TRUE(none.timing().interlaced());
    EXPECT_FALSE(none.frame_interlaced);
    EXPECT_EQ(none.reference, reference_none);
    EXPECT_EQ(none.clock_config, 0);
    for (int s : {-1, 17, 99, INT_MIN, INT_MAX, 0x7fc00000})
        EXPECT_EQ(&video_standard_row_of(s), &video_standard_rows[std_none]) << s;
}

TEST(VideoStandardRows, FrameInterlacedIs1080iAnd625iOnly)
{
    for (int s = 0; s < video_standard_count; ++s) {
        const bool expected = s == std_1080i60 || s == std_1080i59_94 || s == std_1080i50 || s == std_625i50;
        EXPECT_EQ(video_standard_row_of(s).frame_interlaced, expected) << s;
    }
}

// A save into the HD system memory records the HD standard of the same
// rate for an SD one; into the SD memory, the SD one for a 1080i or 720p.
TEST(VideoStandardRows, SystemMemoryStandards)
{
    for (int s = 0; s < video_standard_count; ++s) {
        const video_standard_row& r = video_standard_row_of(s);
        if (r.hd_memory_standard >= 0) {
            EXPECT_TRUE(r.timing().sd()) << s;
            EXPECT_FALSE(video_standard_row_of(r.hd_memory_standard).timing().sd()) << s;
            EXPECT_EQ(video_standard_row_of(r.hd_memory_standard).rate_family, r.rate_family) << s;
        }
        if (r.sd_memory_standard >= 0) {
            EXPECT_TRUE(r.timing().is_1080i() || r.timing().is_720p()) << s;
            EXPECT_TRUE(video_standard_row_of(r.sd_memory_standard).timing().sd()) << s;
            EXPECT_EQ(video_standard_row_of(r.sd_memory_standard).timing().fifty_hz, r.timing().fifty_hz) << s;
        }
    }
}

// The model rules: every product the unit can run as.
TEST(ProductRules, SmallModelAndItsLine3Models)
{
    struct model_case {
        int line, variant;
        bool small, small_line_3;
    };
    const model_case cases[] = {
        {3, 0, false, false}, {3, 1, true, true},  {3, 2, true, true},
        {4, 0, false, false}, {4, 1, true, false}, {4, 2, true, false},
    };
    for (const model_case& c : cases) {
        EXPECT_EQ(small_model(product_id{c.line, c.variant}), c.small) << c.line << "." << c.variant;
        EXPECT_EQ(small_line_3_model(c.line, c.variant), c.small_line_3) << c.line << "." << c.variant;
    }
}

}  // namespace

// A thumbnail's colours reach both ends of their range: a picture at the
// top of the sample range is white (255 in every channel), one at the
// bottom black, and a saturated colour puts its channel at full scale.
#include <gtest/gtest.h>

#include <vector>

#include "still_fixture.h"

namespace still_test {
namespace {

uint32_t thumbnail_of(uint32_t pair)
{
    std::vector<uint32_t> work(std::size_t(1280) * 1080);
    fill_store_words(work.data(), pair, 1920, 1080);
    std::vector<uint32_t> thumb(mini_width * mini_height);
    compute_mini_pic(work.data(), 5, 10, 1280, false, thumb.data());
    for (uint32_t p : thumb)
        EXPECT_EQ(p, thumb.front()) << "a flat picture gives a flat thumbnail";
    return thumb.front();
}

TEST(MiniPic, FullScaleAndZeroAreTheChannelsEnds)
{
    // Sample pairs: chroma | luma << 10.
    EXPECT_EQ(thumbnail_of(512u | 1019u << 10), 0xFFFFFFu) << "white";
    EXPECT_EQ(thumbnail_of(512u | 4u << 10), 0x000000u) << "black";
    // Both colour differences at their top: red and blue full, green none.
    EXPECT_EQ(thumbnail_of(1019u | 512u << 10), 0xFF00FFu) << "magenta";
    // And at their bottom: green full, red and blue none.
    EXPECT_EQ(thumbnail_of(4u | 512u << 10), 0x00FF00u) << "green";
}

}  // namespace
}  // namespace still_test

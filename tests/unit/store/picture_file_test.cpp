#include <gtest/gtest.h>

#include <vector>

#include "still_fixture.h"

namespace still_test {
namespace {

struct header_case {
    uint32_t word0, h0, h1;
    int code, compression, yck;
};

TEST(PictureHeader, VersionAndCodeGiveThePayloadLayout)
{
    const header_case cases[] = {
        {2, 0, 0, picture_code_1080p, 0, 0},
        {2, 2, 1, picture_code_1080i, 0, 1},
        {2, 4, 0, picture_code_720p, 0, 0},
        {2 | 3 << 8, 0x104, 0, picture_code_720p, 3, 0},  // only the low byte of h0 counts
        {1, 0, 0, picture_code_1080i, 0, 0},              // version 1: code + 2
        {1, 2, 0, picture_code_720p, 0, 0},
        {0, 4, 0, picture_code_1080i, 0, 0},  // version 0: always 1080i
        {0, 0xFF, 0, picture_code_1080i, 0, 0},
        {7, 4, 0, picture_code_1080p, 0, 0},  // unknown version: read as 1080p
        {2, 6, 0, -1, 0, 0},                  // SD: written, never read
        {1, 4, 0, -1, 0, 0},                  // version 1 SD
        {2, 1, 0, -1, 0, 0},
        {2, 0xFF, 0, -1, 0, 0},
        {1, 0xFF, 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const picture_info i = parse_picture_header({c.word0, {c.h0, c.h1, 0, 0}});
        EXPECT_EQ(i.code, c.code) << std::hex << c.word0 << " " << c.h0;
        EXPECT_EQ(i.compression, c.compression);
        EXPECT_EQ(i.yck_mode, c.yck);
    }
}

std::vector<uint8_t> clusters_of(const std::vector<std::pair<std::array<uint32_t, 4>, int>>& list)
{
    std::vector<uint8_t> out;
    for (const auto& [w, r] : list) {
        uint8_t c[16];
        encode_cluster(w.data(), r, c);
        out.insert(out.end(), c, c + 16);
    }
    return out;
}

TEST(Clusters, LinesDecodeFromTheirOwnClustersWithRepeats)
{
    // Line 0: 2 x 128 repeats (1,024 words) and 64 single words; line 1 starts
    // with the next cluster.
    std::vector<std::pair<std::array<uint32_t, 4>, int>> list;
    list.push_back({{0x3FFFFFFFu, 1, 2, 3}, 128});
    list.push_back({{4, 5, 6, 7}, 128});
    for (int k = 0; k < 64; ++k)
        list.push_back({{10u + k, 0, 0, 0}, 1});
    list.push_back({{9, 9, 9, 9}, 128});
    list.push_back({{8, 8, 8, 8}, 128});
    list.push_back({{7, 7, 7, 7}, 128});
    const auto bytes = clusters_of(list);
    cluster_cursor cur{bytes.data(), bytes.size() / 16, 0};
    std::vector<uint32_t> out(decoded_line_words, 0xDEADu);
    ASSERT_TRUE(decode_cluster_line(cur, out.data()));
    EXPECT_EQ(out[0], 0x3FFFFFFFu);
    EXPECT_EQ(out[511], 3u);
    EXPECT_EQ(out[512], 4u);
    EXPECT_EQ(out[1024], 10u);
    EXPECT_EQ(out[1276], 73u);
    EXPECT_EQ(cur.next, 66u);
    // Line 1 overshoots by 256 words: the buffer holds it.
    ASSERT_TRUE(decode_cluster_line(cur, out.data()));
    EXPECT_EQ(out[0], 9u);
    EXPECT_EQ(out[1535], 7u);
    // Nothing left for a third line.
    EXPECT_FALSE(decode_cluster_line(cur, out.data()));
}

TEST(Clusters, ShortPayloadIsRefusedBeforeDecoding)
{
    std::vector<std::pair<std::array<uint32_t, 4>, int>> list;
    for (int l = 0; l < 1079; ++l)
        for (int k = 0; k < 3; ++k)
            list.push_back({{1, 2, 3, 4}, 128});
    auto bytes = clusters_of(list);
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    std::vector<uint8_t> dst(max_clusters * 16);
    EXPECT_EQ(read_cluster_payload(f, dst.data()), 0u);  // 1,079 lines only
    fclose(f);

    for (int k = 0; k < 3; ++k)
        list.push_back({{1, 2, 3, 4}, 128});
    bytes = clusters_of(list);
    f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    EXPECT_EQ(read_cluster_payload(f, dst.data()), 1080u * 3);
    fclose(f);
}

// A store line of 1,920 pixels with given chroma and Y per pixel.
std::vector<uint32_t> line_of(const std::vector<uint32_t>& c, const std::vector<uint32_t>& y)
{
    std::vector<uint32_t> w(line_store_words, 0);
    for (std::size_t p = 0; p < c.size(); ++p) {
        set_store_sample(w.data(), static_cast<int>(2 * p), c[p]);
        set_store_sample(w.data(), static_cast<int>(2 * p + 1), y[p]);
    }
    return w;
}

TEST(KeyCoding, CodedChromaCarriesTheKeyAndTheLastRealChroma)
{
    std::vector<uint32_t> c(1920, 0), y(1920, 100);
    // Pixels 0, 1 real chroma 600 (Cb) and 400 (Cr); 2, 3 carry key 256;
    // 4, 5 real again.
    c[0] = 600, c[1] = 400;
    c[2] = (256 >> 1 & 0x3FE) | 1, c[3] = (256 >> 1 & 0x3FE) | 1;
    c[4] = 610, c[5] = 410;
    for (int p = 6; p < 1920; ++p)
        c[p] = p % 2 ? 410 : 610;
    const auto words = line_of(c, y);
    std::vector<uint32_t> px(1920);
    key_expand_state ks;
    expand_pixels(words.data(), px.data(), 1920, true, ks);
    EXPECT_EQ(pixel_key(px[0]), 0u);
    EXPECT_EQ(pixel_c(px[2]), 600u);  // last real Cb
    EXPECT_EQ(pixel_c(px[3]), 400u);  // last real Cr
    EXPECT_EQ(pixel_key(px[2]), 256u);
    EXPECT_EQ(pixel_key(px[4]), 256u);  // real chroma keeps the pixel before's key
    EXPECT_EQ(pixel_y(px[3]), 100u);

    // Unkeyed expansion leaves chroma alone and the key 0.
    key_expand_state plain;
    expand_pixels(words.data(), px.data(), 1920, false, plain);
    EXPECT_EQ(pixel_c(px[2]), c[2]);
    EXPECT_EQ(pixel_key(px[2]), 0u);
}

TEST(KeyCoding, ReencodingCodesTheFirstPairAndEveryKeyChange)
{
    std::vector<uint32_t> px(12);
    const uint32_t keys[12] = {400, 400, 400, 400, 400, 400, 800, 800, 800, 800, 800, 800};
    for (int p = 0; p < 12; ++p)
        px[p] = make_pixel(p % 2 ? 300 : 700, 50 + p, keys[p]);
    std::vector<uint32_t> w(8, 0);
    encode_and_pack(px.data(), w.data(), 12);
    auto chroma = [&](int p) { return store_sample(w.data(), 2 * p); };
    EXPECT_EQ(chroma(0), (400u >> 1 & 0x3FE) | 1);  // first pair coded
    EXPECT_EQ(chroma(2), 700u);                     // after a coded pair: real
    EXPECT_EQ(chroma(4), 700u);                     // same key: real
    EXPECT_EQ(chroma(6), (800u >> 1 & 0x3FE) | 1);  // key changed
    EXPECT_EQ(chroma(7), (800u >> 1 & 0x3FE) | 1);
    EXPECT_EQ(chroma(8), 700u);
    EXPECT_EQ(store_sample(w.data(), 2 * 5 + 1), 55u);  // Y kept

    // And back: keys and chroma as they went in.
    key_expand_state ks;
    std::vector<uint32_t> back(12);
    expand_pixels(w.data(), back.data(), 12, true, ks);
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(pixel_key(back[p]), keys[p]) << p;
        if (p >= 2) {
            EXPECT_EQ(pixel_c(back[p]), pixel_c(px[p]) & ~1u) << p;
        }
    }
}

TEST(KeyCoding, FixupTurnsKeysZeroAndFourIntoEight)
{
    // Word 0 (even): samples 0 and 2 chroma; word 1 (odd): sample 1 chroma.
    uint32_t w[2] = {1u | 1u << 10 | 3u << 20, 1u | 3u << 10 | 7u << 20};
    key_fixup(w, 2);
    EXPECT_EQ(w[0] & 0x3FF, 5u);
    EXPECT_EQ(w[0] >> 10 & 0x3FF, 1u);  // Y sample untouched
    EXPECT_EQ(w[0] >> 20 & 0x3FF, 5u);
    EXPECT_EQ(w[1] & 0x3FF, 1u);  // Y
    EXPECT_EQ(w[1] >> 10 & 0x3FF, 5u);
    EXPECT_EQ(w[1] >> 20 & 0x3FF, 7u);  // Y
}

TEST(Scaling, ThreeToTwoKeepsFirstAndAveragesTheNextTwo)
{
    std::vector<uint32_t> px(std::size_t(1920) * 1080);
    for (int l = 0; l < 1080; ++l)
        for (int x = 0; x < 1920; ++x)
            px[std::size_t(l) * 1920 + x] = make_pixel(512, (l % 3) * 100 + (x % 3) * 10, 600);
    scale_3_2(px.data());
    // Line 0 kept, line 1 the mean of lines 1 and 2 (Y 100 and 200 -> 150).
    EXPECT_EQ(pixel_y(px[0]), 0u);
    EXPECT_EQ(pixel_y(px[1]), 15u);  // pixels 1 and 2: 10 and 20
    EXPECT_EQ(pixel_y(px[1280]), 150u);
    EXPECT_EQ(pixel_y(px[1281]), 165u);
    EXPECT_EQ(pixel_key(px[719 * 1280 + 1279]), 600u);
    EXPECT_EQ(pixel_c(px[5]), 512u);
}

TEST(MiniPic, GreyPictureGivesGreyThumbnail)
{
    std::vector<uint32_t> work(std::size_t(1280) * 1080);
    fill_store_words(work.data(), 512u | 502u << 10, 1920, 1080);  // mid grey, neutral chroma
    std::vector<uint32_t> thumb(mini_width * mini_height);
    compute_mini_pic(work.data(), 5, 10, 1280, false, thumb.data());
    const uint32_t p = thumb[54 * 192 + 96];
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    EXPECT_NEAR(r, 128, 3);
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
    EXPECT_EQ(thumb.front(), thumb.back());
}

}  // namespace
}  // namespace still_test

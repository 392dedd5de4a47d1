// vxpicture from outside: picture files to PNG and back keep their samples,
// raw and compressed, and a clip folder becomes frames with their settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tests build a picture in memory, write it to a temporary folder, run the built tool on it
// through the shell, and judge the result by exit status, file names and samples read back. Files
// travel as whole byte vectors, and the readers unpack three 10-bit samples from each 32-bit word
// after a 20-byte header. Each test owns one folder, which is deleted when the test ends, so later
// commands rely on files made earlier in the same test.
const std::string tool = std::string(VX_TOOLS_DIR) + "/vxpicture";

// The process id keeps test programs running side by side apart. Two of these alive in one process
// would share a folder.
struct scratch {
    fs::path dir = fs::temp_directory_path() / ("vxpicture-" + std::to_string(getpid()));
    scratch() { fs::create_directories(dir); }
    ~scratch() { fs::remove_all(dir); }
    // Binds tighter than +, so a space or option inside the name, as in "bars.pic ", lands after
    // the path and separates the arguments.
    std::string operator/(const std::string& f) const { return (dir / f).string(); }
};

// Returns the raw wait status, not the exit code, so compare it with zero only.
int run(const std::string& args) { return std::system((tool + " " + args + " >/dev/null 2>&1").c_str()); }

// A file that cannot be opened gives an empty vector, which the callers' size checks catch.
std::vector<uint8_t> slurp(const std::string& p)
{
    std::ifstream i(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(i), {});
}

// No bounds check: b must hold at least 24 + 4 * i bytes.
uint32_t word(const std::vector<uint8_t>& b, std::size_t i)
{
    uint32_t w;
    std::memcpy(&w, b.data() + 20 + 4 * i, 4);
    return w;
}

uint32_t sample(const std::vector<uint8_t>& b, std::size_t s) { return word(b, s / 3) >> (10 * (s % 3)) & 0x3FF; }

// Colour bars as a raw 1080p picture file: eight columns of 240 pixels.
std::vector<uint8_t> bars()
{
    const uint32_t c[8][3] = {{940, 512, 512}, {877, 64, 553},  {754, 615, 64},  {691, 167, 105},
                              {313, 857, 919}, {250, 409, 960}, {127, 960, 471}, {64, 512, 512}};
    // Zeroed because the samples are OR-ed in. 1280 words hold the 3840 samples of a line exactly,
    // so no word spans two lines.
    std::vector<uint32_t> w(5 + 1280u * 1080u, 0);
    w[0] = 2;
    for (int l = 0; l < 1080; ++l)
        for (int p = 0; p < 1920; ++p) {
            const std::size_t s0 = std::size_t(l) * 3840 + 2 * p;
            // Chroma comes first, then luma; even pixels carry the second column of c, odd ones
            // the third.
            const uint32_t v[2] = {p % 2 ? c[p / 240][2] : c[p / 240][1], c[p / 240][0]};
            for (int k = 0; k < 2; ++k)
                w[5 + (s0 + k) / 3] |= v[k] << (10 * ((s0 + k) % 3));
        }
    std::vector<uint8_t> out(w.size() * 4);
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

void save(const std::string& p, const std::vector<uint8_t>& b)
{
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(Vxpicture, PictureToPngAndBackKeepsTheSamples)
{
    scratch s;
    const auto original = bars();
    save(s / "bars.pic", original);
    ASSERT_EQ(run("png " + s / "bars.pic " + s / "bars.png"), 0);
    ASSERT_EQ(run("still " + s / "bars.png " + s / "raw.pic"), 0);
    ASSERT_EQ(run("still " + s / "bars.png " + s / "packed.pic --compress"), 0);
    ASSERT_EQ(run("png " + s / "packed.pic " + s / "packed.png"), 0);
    ASSERT_EQ(run("still " + s / "packed.png " + s / "again.pic"), 0);
    const auto raw = slurp(s / "raw.pic"), again = slurp(s / "again.pic");
    ASSERT_EQ(raw.size(), original.size());
    ASSERT_EQ(again.size(), original.size());
    EXPECT_LT(slurp(s / "packed.pic").size(), original.size() / 10);
    // The tolerance of 4 allows for rounding on the way through PNG, which "again" makes twice.
    // The inner positions lie well inside a bar, and the last is the picture's final chroma
    // sample.
    for (std::size_t smp : {std::size_t(0), std::size_t(1), std::size_t(2 * 250), std::size_t(2 * 250 + 1),
                            std::size_t(3840 * 500 + 2 * 1700 + 1), std::size_t(3840 * 1079 + 2 * 1919)}) {
        EXPECT_NEAR(int(sample(raw, smp)), int(sample(original, smp)), 4) << smp;
        EXPECT_NEAR(int(sample(again, smp)), int(sample(original, smp)), 4) << smp;
    }
}

TEST(Vxpicture, ClipFolderBecomesFramesAndSettings)
{
    scratch s;
    save(s / "bars.pic", bars());
    fs::create_directories(s / "frames");
    fs::create_directories(s / "clips");
    for (int j = 0; j < 3; ++j)
        ASSERT_EQ(run("png " + s / "bars.pic " + s / ("frames/f" + std::to_string(j) + ".png")), 0);
    ASSERT_EQ(run("clip " + s / "frames " + s / "clips 7 --compress"), 0);
    for (const char* f : {"clip007_000.pic", "clip007_002.pic", "clip007.info"})
        EXPECT_TRUE(fs::exists(s / (std::string("clips/") + f))) << f;
    const auto info = slurp(s / "clips/clip007.info");
    ASSERT_EQ(info.size(), 28u);
    int32_t in, out, cue;
    std::memcpy(&in, info.data() + 16, 4);
    std::memcpy(&out, info.data() + 20, 4);
    std::memcpy(&cue, info.data() + 24, 4);
    // Three frames are numbered from 0, so out is the last frame, 2, and not the count.
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(cue, 1);
    EXPECT_NE(run("clip " + s / "clips " + s / "clips 1000"), 0);  // no PNGs there, and no such number
}

// The README's own line, run where the frames are: the folders the files go
// into are made; a file in the way of one is said and fails.
TEST(Vxpicture, MakesTheFoldersItWritesInto)
{
    scratch s;
    save(s / "bars.pic", bars());
    fs::create_directories(s / "frames");
    for (int j = 0; j < 2; ++j)
        ASSERT_EQ(run("png " + s / "bars.pic " + s / ("frames/f" + std::to_string(j) + ".png")), 0);
    // The tool is looked up after the cd, so VX_TOOLS_DIR has to be an absolute path.
    const std::string here = "cd '" + s.dir.string() + "' && " + tool + " ";
    ASSERT_EQ(std::system((here + "clip frames/ clips/ 7 >/dev/null 2>&1").c_str()), 0);
    for (const char* f : {"clips/clip007_000.pic", "clips/clip007_001.pic", "clips/clip007.info"})
        EXPECT_TRUE(fs::is_regular_file(s / f)) << f;
    ASSERT_EQ(run("still " + s / "frames/f0.png " + s / "a/b/still005.pic"), 0);
    ASSERT_EQ(run("png " + s / "a/b/still005.pic " + s / "c/look.png"), 0);
    EXPECT_TRUE(fs::is_regular_file(s / "c/look.png"));

    // A one-byte regular file, so no folder can be made under that name, either directly or one
    // level further down.
    save(s / "taken", {1});
    EXPECT_NE(run("still " + s / "frames/f0.png " + s / "taken/still005.pic"), 0);
    EXPECT_NE(run("clip " + s / "frames " + s / "taken/clips 8"), 0);
}

}  // namespace

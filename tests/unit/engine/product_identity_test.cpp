// Product and build identification against the unit's files, without
// booting: the files live under the test's unit root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/product_identity.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;

// Paths as the unit's code names them. The os:: calls resolve them below VXSIM_ROOT, so a test
// that uses std::filesystem directly has to build the host path itself.
const char* const version_file = "/home/tarvos2/config/version";
const char* const version_hw_file = "/home/tarvos2/config/version_hw";
const char* const build_file = "/home/tarvos2/config/build";

// Gives each test a start with none of the three files present. Nothing is cleared afterwards, and
// SetUp knows only these three names, so a test that makes other files in the folder must remove
// them itself.
class ProductFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies may use
        // VXSIM_ROOT without checking it again.
        const char* root = std::getenv("VXSIM_ROOT");
        ASSERT_NE(root, nullptr) << "the unit tests run with VXSIM_ROOT set";
        fs::create_directories(root);
        // The results are ignored because a file that is already absent is the state wanted here.
        os::unlink(version_file);
        os::unlink(version_hw_file);
        os::unlink(build_file);
    }

    // Writes the text byte for byte, adding no newline, so a case can hold a cut or malformed file
    // such as "junk".
    static void put(const char* path, const std::string& text)
    {
        // os::mkdir is called for one level at a time, parents first. The results are ignored
        // since an earlier test may have made the folders.
        os::mkdir("/home", 0775);
        os::mkdir("/home/tarvos2", 0775);
        os::mkdir("/home/tarvos2/config", 0775);
        FILE* f = os::fopen(path, "w");
        // ASSERT_NE returns from this helper only, which is why it must be void; the calling test
        // carries on with the failure recorded.
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // A missing file gives nullopt and an empty one gives an empty string, so a comparison can
    // tell "not created" from "created with nothing in it".
    static std::optional<std::string> get(const char* path)
    {
        FILE* f = os::fopen(path, "r");
        if (f == nullptr)
            return std::nullopt;
        std::string text;
        char buf[256];
        size_t n;
        // Reads in pieces of up to 256 bytes and appends by count, so neither the file's length
        // nor a zero byte in it cuts the text short.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    }

    // Splits at newlines and drops them. A last line without a newline still counts, so "a\nb" and
    // "a\nb\n" both give two lines.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

// Every line of `want` appears in `got`, in this order.
::testing::AssertionResult in_order(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    // The search position only moves forward. With got {A, X, B}, want {A, B} matches at 0, skips
    // X and matches at 2; want {B, A} uses up B at 2 and then runs off the end looking for A.
    // Extra lines in between are allowed.
    size_t at = 0;
    for (const auto& w : want) {
        while (at < got.size() && got[at] != w)
            ++at;
        if (at == got.size())
            return ::testing::AssertionFailure() << "missing or out of order: \"" << w << "\"";
        // Steps past the matched line, so a line listed twice in `want` has to be printed twice.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// One start-up: the switch value and files going in, then the product, output and version file
// expected. `name` becomes part of the gtest test name, so it must be unique and hold only
// letters, digits and underscores.
struct identity_case {
    const char* name;
    // In the cases below, 0 to 3 choose the product outright and leave the version file alone,
    // while 4 to 7 leave the choice to that file, with 3.0 as the fallback.
    int sw6;
    const char* version;     // file text, or nullptr for no file
    const char* version_hw;  // file text, or nullptr for no file
    int line;
    int variant;
    std::vector<std::string> printed;  // in this order
    std::vector<std::string> not_printed;
    // Stays null where the switch chose the product and there was no file, since none is created
    // then. Where the file had to decide and was missing or bad, it is "Product 3.0\n".
    const char* version_after;  // nullptr: no file afterwards
};

// These two strings must stay above the table and in this order: objects in one source file are
// initialised from top to bottom, and the table keeps a pointer from long_word_file.c_str().
const std::string long_word(200, 'x');
const std::string long_word_file = long_word + " 4.1\n";

// clang-format off
const identity_case identity_cases[] = {
    {"switch_0_qx7400", 0, nullptr, nullptr, 3, 0,
     {"SW6 Product ID: 0", "Selecting QX-7400", "Updating HW Version to: Product 3.0"},
     {"Product Version problem - forcing to Product 3.0"}, nullptr},
    {"switch_1_pl7400", 1, nullptr, nullptr, 4, 0,
     {"SW6 Product ID: 1", "Selecting PL-7400", "Updating HW Version to: Product 4.0"}, {}, nullptr},
    {"switch_2_qx6800", 2, nullptr, nullptr, 3, 1,
     {"SW6 Product ID: 2", "Selecting QX-6800", "Updating HW Version to: Product 3.1"}, {}, nullptr},
    {"switch_3_qx6800rt", 3, nullptr, nullptr, 3, 2,
     {"SW6 Product ID: 3", "Selecting QX-6800RT", "Updating HW Version to: Product 3.2"}, {}, nullptr},
    {"switch_wins_over_file", 0, "Product 4.1\n", nullptr, 3, 0,
     {"Selecting QX-7400"}, {"Product Version: 4.1"}, "Product 4.1\n"},
    {"switch_7_file_pl6800", 7, "Product 4.1\n", nullptr, 4, 1,
     {"SW6 Product ID: 7", "Product Version: 4.1", "Updating HW Version to: Product 4.1"},
     {"SW6 Product ID Not valid..", "Product Version problem - forcing to Product 3.0"},
     "Product 4.1\n"},
    {"switch_7_file_4_2", 7, "Product 4.2\n", nullptr, 4, 2, {"Product Version: 4.2"}, {},
     "Product 4.2\n"},
    {"switch_7_no_file", 7, nullptr, nullptr, 3, 0,
     {"SW6 Product ID: 7", "Product Version problem - forcing to Product 3.0",
      "Updating HW Version to: Product 3.0"},
     {"SW6 Product ID Not valid.."}, "Product 3.0\n"},
    {"switch_5_no_file", 5, nullptr, nullptr, 3, 0,
     {"SW6 Product ID: 5", "SW6 Product ID Not valid..",
      "Product Version problem - forcing to Product 3.0"},
     {}, "Product 3.0\n"},
    {"switch_4_file_3_1", 4, "Product 3.1\n", nullptr, 3, 1,
     {"SW6 Product ID Not valid..", "Product Version: 3.1"},
     {"Product Version problem - forcing to Product 3.0"}, "Product 3.1\n"},
    {"variant_out_of_range", 6, "Product 3.7\n", nullptr, 3, 0,
     {"Product Version: 3.7", "Product Version problem - forcing to Product 3.0"}, {},
     "Product 3.0\n"},
    {"line_out_of_range", 7, "Product 5.0\n", nullptr, 3, 0,
     {"Product Version problem - forcing to Product 3.0"}, {}, "Product 3.0\n"},
    {"no_numbers", 7, "Product\n", nullptr, 3, 0,
     {"Product Version problem - forcing to Product 3.0"}, {}, "Product 3.0\n"},
    {"overlong_word", 7, long_word_file.c_str(), nullptr, 3, 0,
     {"Product Version problem - forcing to Product 3.0"}, {}, "Product 3.0\n"},
    // Beyond int: the C library would read 3 on a 64-bit PC and the largest
    // int on the board; a bad file on both.
    {"line_beyond_int", 7, "Product 4294967299.1\n", nullptr, 3, 0,
     {"Product Version problem - forcing to Product 3.0"}, {}, "Product 3.0\n"},
    {"variant_beyond_int", 7, "Product 4.4294967297\n", nullptr, 3, 0,
     {"Product Version problem - forcing to Product 3.0"}, {}, "Product 3.0\n"},
    {"hw_file_beyond_int", 2, nullptr, "Product 4294967299.1\n", 3, 1,
     {"Updating HW Version to: Product 3.1"}, {}, nullptr},
    {"hw_file_agrees", 2, nullptr, "Product 3.1\n", 3, 1, {"HW Product Version: 3.1"},
     {"Updating HW Version to: Product 3.1"}, nullptr},
    {"hw_file_disagrees", 2, nullptr, "Product 3.0\n", 3, 1,
     {"HW Product Version: 3.0", "Updating HW Version to: Product 3.1"}, {}, nullptr},
    {"hw_file_unreadable", 1, nullptr, "junk", 4, 0,
     {"Updating HW Version to: Product 4.0"}, {}, nullptr},
};
// clang-format on

void PrintTo(const identity_case& c, std::ostream* out) { *out << c.name; }

// ProductFiles already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProductIdentity : public ProductFiles, public ::testing::WithParamInterface<identity_case> {};

TEST_P(ProductIdentity, ChoosesProductAndKeepsFilesInStep)
{
    const identity_case& c = GetParam();
    // A null text needs no action, because SetUp has already removed the file.
    if (c.version != nullptr)
        put(version_file, c.version);
    if (c.version_hw != nullptr)
        put(version_hw_file, c.version_hw);

    // No case expects -1, so an output that identify_product leaves unset fails the comparison.
    int line = -1;
    int variant = -1;
    ::testing::internal::CaptureStdout();
    identify_product(c.sw6, &line, &variant);
    const auto printed = lines(::testing::internal::GetCapturedStdout());

    EXPECT_EQ(line, c.line);
    EXPECT_EQ(variant, c.variant);
    EXPECT_TRUE(in_order(printed, c.printed));
    // Counts whole-line matches, so a longer line that merely contains the text does not fail the
    // case.
    for (const auto& l : c.not_printed)
        EXPECT_EQ(std::count(printed.begin(), printed.end(), l), 0) << l;

    EXPECT_EQ(get(version_file), c.version_after ? std::optional<std::string>(c.version_after) : std::nullopt);
    // version_hw always ends up naming the product in force.
    char hw[32];
    // Built from the expected product, not from the returned values, so a wrong result cannot make
    // the file check agree with itself.
    std::snprintf(hw, sizeof hw, "Product %d.%d\n", c.line, c.variant);
    EXPECT_EQ(get(version_hw_file), std::optional<std::string>(hw));
}

// A rewrite goes to a new file renamed over the old one: a power cut leaves
// one whole line, and a reader holding the old file keeps the old line.
TEST_F(ProductFiles, RewritesReplaceTheFileWhole)
{
    put(version_file, "Product 9.9\n");
    put(version_hw_file, "Product 3.0\n");
    // The right-hand part has no leading slash on purpose: appending an absolute path would
    // replace the root instead of extending it.
    const std::string host_version = fs::path(std::getenv("VXSIM_ROOT")) / "home/tarvos2/config/version";
    const std::string host_hw = host_version + "_hw";
    // Links left by an interrupted run would make create_hard_link throw, so they go first;
    // removing a missing file is no error.
    fs::remove(host_version + ".old");
    fs::remove(host_hw + ".old");
    // The second name keeps the original file reachable. Writing in place would change the text
    // seen through the link, while a rename over the first name leaves it as it was.
    fs::create_hard_link(host_version, host_version + ".old");
    fs::create_hard_link(host_hw, host_hw + ".old");

    int line = -1;
    int variant = -1;
    ::testing::internal::CaptureStdout();
    identify_product(7, &line, &variant);  // a bad version file: both are rewritten
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    // Switch 2 selects 3.1, which disagrees with the 3.0 in version_hw and forces a rewrite of
    // that file. The version file keeps the 3.0 from the call before.
    identify_product(2, &line, &variant);
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(get(version_file), std::optional<std::string>("Product 3.0\n"));
    EXPECT_EQ(get(version_hw_file), std::optional<std::string>("Product 3.1\n"));
    std::ifstream old_version(host_version + ".old");
    std::ifstream old_hw(host_hw + ".old");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_version), {}), "Product 9.9\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_hw), {}), "Product 3.0\n");
    EXPECT_FALSE(fs::exists(host_version + ".new"));
    EXPECT_FALSE(fs::exists(host_hw + ".new"));
    fs::remove(host_version + ".old");
    fs::remove(host_hw + ".old");
}

// A cut in a rewrite leaves "version.tmp" or "version_hw.tmp"; the next
// start removes those two and nothing else of the folder.
TEST_F(ProductFiles, StartUpRemovesWhatACutLeftOfARewrite)
{
    // Must come before the loop, since put creates the folder and std::ofstream does not. The text
    // is 3.1 so that variant 1 differs from the fallback 3.0.
    put(version_file, "Product 3.1\n");
    const fs::path config = fs::path(std::getenv("VXSIM_ROOT")) / "home/tarvos2/config";
    for (const char* name : {"version.tmp", "version_hw.tmp", "build.tmp", "other.tmp"})
        std::ofstream(config / name) << "Prod";
    int line = -1;
    int variant = -1;
    ::testing::internal::CaptureStdout();
    identify_product(7, &line, &variant);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(variant, 1) << "the version file is read as before";
    for (const char* name : {"version.tmp", "version_hw.tmp"}) {
        EXPECT_FALSE(fs::exists(config / name)) << name;
        // The message carries the unit's path, not the host path below VXSIM_ROOT.
        EXPECT_NE(out.find(std::string("Removed unfinished write /home/tarvos2/config/") + name), std::string::npos)
            << out;
    }
    for (const char* name : {"build.tmp", "other.tmp"}) {
        EXPECT_TRUE(fs::exists(config / name)) << name;
        // SetUp does not clear these names, so they are removed here.
        fs::remove(config / name);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductIdentity, ::testing::ValuesIn(identity_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct build_case {
    const char* name;
    const char* file;  // nullptr: no build file
    int build;
    const char* printed;  // nullptr: nothing printed
};

// The accepted range runs from 2 to nine digits; anything else gives 2. 1000000000 would fit a
// 32-bit int and is still refused. A number that is too small, such as 1 or -4, is printed as read
// although the result is 2.
const build_case build_cases[] = {
    {"no_file", nullptr, 2, nullptr},
    {"build_1_too_small", "Build 1\n", 2, "Build Version: 1"},
    {"build_3", "Build 3\n", 3, "Build Version: 3"},
    {"build_5", "Build 5\n", 5, "Build Version: 5"},
    {"no_number", "Build\n", 2, nullptr},
    {"negative", "Build -4\n", 2, "Build Version: -4"},
    {"nine_digits", "Build 999999999\n", 999999999, "Build Version: 999999999"},
    {"beyond_int", "Build 4294967299\n", 2, nullptr},
    {"ten_digits", "Build 1000000000\n", 2, nullptr},
};

// gtest finds this by argument-dependent lookup, so it has to share the namespace of build_case;
// without it a failure would show the struct's raw bytes.
void PrintTo(const build_case& c, std::ostream* out) { *out << c.name; }

class BuildNumber : public ProductFiles, public ::testing::WithParamInterface<build_case> {};

TEST_P(BuildNumber, ReadsTheBuildFile)
{
    const build_case& c = GetParam();
    if (c.file != nullptr)
        put(build_file, c.file);
    ::testing::internal::CaptureStdout();
    const int build = get_build_number();
    const auto printed = lines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(build, c.build);
    if (c.printed != nullptr) {
        EXPECT_TRUE(in_order(printed, {c.printed}));
    }
    // Also covers the case with no file: reading must not create one.
    EXPECT_EQ(get(build_file), c.file ? std::optional<std::string>(c.file) : std::nullopt)
        << "the build file is only read";
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildNumber, ::testing::ValuesIn(build_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With 0 as the second argument the build passes through; with 1 or 2 the result is 3 whatever the
// first is, so 2 is raised and 5 is lowered.
TEST(BuildNumberInForce, SmallerModelsAreAlwaysBuild3)
{
    EXPECT_EQ(effective_build_number(2, 0), 2);
    EXPECT_EQ(effective_build_number(5, 0), 5);
    EXPECT_EQ(effective_build_number(2, 1), 3);
    EXPECT_EQ(effective_build_number(5, 1), 3);
    EXPECT_EQ(effective_build_number(2, 2), 3);
}

struct banner_case {
    int line;
    int variant;
    const char* model_line;
};

TEST(Banner, ModelLineForEveryProduct)
{
    const banner_case cases[] = {
        {3, 0, "*   Quellaron QX-7400 Starting    *"}, {3, 1, "*   Quellaron QX-6800 Starting    *"},
        {3, 2, "*   Quellaron QX-6800RT Starting  *"}, {3, 7, "*   Quellaron QX-7400 Starting    *"},
        {4, 0, "*   Quellaron PL-7400 Starting    *"}, {4, 1, "*   Quellaron PL-6800 Starting    *"},
        {4, 2, "*   Quellaron PL-7400 Starting    *"}, {5, 0, "*   Quellaron QX-xxxx Starting    *"},
        {0, 1, "*   Quellaron QX-xxxx Starting    *"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(banner_model_line(c.line, c.variant), c.model_line) << c.line << "." << c.variant;
}

TEST(Banner, FiveLinesOf35Characters)
{
    ::testing::internal::CaptureStdout();
    print_banner(4, 1);
    std::istringstream in(::testing::internal::GetCapturedStdout());
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);)
        got.push_back(l);
    const std::vector<std::string> want = {
        "***********************************", "*                                 *",
        "*   Quellaron PL-6800 Starting    *", "*                                 *",
        "***********************************",
    };
    // Comparing whole vectors also fixes the number of lines, so an extra blank line fails.
    EXPECT_EQ(got, want);
    for (const auto& l : got)
        EXPECT_EQ(l.size(), 35u);
}

}  // namespace

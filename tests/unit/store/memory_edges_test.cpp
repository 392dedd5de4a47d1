// The ends of the user memories' range: 1 and 999 are user memories whose
// saves and deletes show in the existence bitmap; 0 (the auto-save) never
// does.
#include "tests/unit/store/store_fixture.h"

using namespace store_test;
using vfcd = vxproc_file_command_driver;

namespace {

// Every bit of the memory bitmap that is set.
std::vector<int> marked(const memory_command_block& b)
{
    std::vector<int> out;
    for (int n = 0; n < 32 * 32; ++n)
        if (bit(b, n))
            out.push_back(n);
    return out;
}

TEST_F(Store, SaveAndDeleteOfTheFirstAndLastUserMemoryMarkTheirBitsAlone)
{
    const struct {
        int32_t number;
        const char* file;
        std::vector<int> bits;  // after the save
    } cases[] = {
        {1, "/vx001.mem", {1}},
        {999, "/vx999.mem", {999}},
        {0, "/vx000.mem", {}},
    };
    for (const auto& c : cases) {
        for (int32_t& w : block().file_exists_bitmap)
            w = 0;
        ASSERT_EQ(request(c.number, vfcd::command_save), vfcd::result_done) << c.number;
        EXPECT_TRUE(exists(mems + c.file)) << c.number;
        EXPECT_EQ(marked(block()), c.bits) << "save of " << c.number;
        if (c.bits.empty())
            continue;
        ASSERT_EQ(request(c.number, vfcd::command_delete), vfcd::result_done) << c.number;
        EXPECT_EQ(marked(block()), std::vector<int>{}) << "delete of " << c.number;
        EXPECT_FALSE(exists(mems + c.file)) << c.number;
    }
}

}  // namespace

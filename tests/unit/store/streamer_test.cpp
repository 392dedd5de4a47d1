// The streamer command file.
#include "unit/remote/command_fixture.h"

namespace {

// Runs the streamer driver, both directly and through a command request, and reads back the file
// it leaves as little-endian 32-bit words. Five words are expected: the command first, the state
// before that command second, the second argument last. TearDown removes the file and its
// temporary, so no test starts with another's record.
class Streamer : public command_fixture {
protected:
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(host("/streamer_ctrl"), ec);
        fs::remove_all(host("/streamer_ctrl.new"), ec);
        command_fixture::TearDown();
    }
    std::vector<uint32_t> record()
    {
        const std::string bytes = read_host("/streamer_ctrl");
        std::vector<uint32_t> words;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t w = 0;
            // The cast through uint8_t matters where char is signed: a byte 0x80 would otherwise
            // widen to 0xFFFFFF80 and set the higher bytes too.
            for (int k = 0; k < 4; ++k)
                w |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
            words.push_back(w);
        }
        EXPECT_EQ(bytes.size(), 20u);
        return words;
    }
};

TEST_F(Streamer, StartAndStopWriteTheCommandFile)
{
    vxproc_streamer_driver d;
    EXPECT_EQ(d.state(), 0);
    ASSERT_TRUE(d.send_command(1, 0));
    EXPECT_EQ(record(), (std::vector<uint32_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(d.state(), 1);
    ASSERT_TRUE(d.send_command(2, 0));
    EXPECT_EQ(record(), (std::vector<uint32_t>{2, 1, 0, 0, 0}));
    EXPECT_EQ(d.state(), 0);
    ASSERT_TRUE(d.send_command(1, 1));
    EXPECT_EQ(record(), (std::vector<uint32_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(d.state(), 2);
    ASSERT_TRUE(d.send_command(7, 0));  // written as it is; the state stays
    EXPECT_EQ(record(), (std::vector<uint32_t>{7, 2, 0, 0, 0}));
    EXPECT_EQ(d.state(), 2);
    EXPECT_FALSE(fs::exists(host("/streamer_ctrl.new")));
}

TEST_F(Streamer, AFileThatCannotBeWrittenFailsTheRequestAndTheUnitGoesOn)
{
    // A directory where the temporary file would go.
    fs::create_directories(host("/streamer_ctrl.new/x"));
    // The child x keeps the directory non-empty, so a plain remove could not clear the way. The
    // state must still be 0 after the failed reply.
    EXPECT_EQ(send(request(VX_COMMAND_STREAMER).word(1)).status(), reply_failed);
    EXPECT_EQ(streamer_.state(), 0);
    fs::remove_all(host("/streamer_ctrl.new"));
    EXPECT_EQ(send(request(VX_COMMAND_STREAMER).word(1)).status(), reply_ok);
    EXPECT_EQ(streamer_.state(), 1);
    EXPECT_EQ(record()[0], 1u);
}

}  // namespace

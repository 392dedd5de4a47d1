// Values by parameter id, the request bounds and the relays of the command
// processor.
#include <thread>

#include "command_fixture.h"

namespace {

using Values = command_fixture;

// 19.0.0 serves as an id that no value has: reading it gives 0 and writing it is passed over.
constexpr uint32_t unknown_id = make_parameter_id(19, 0, 0);
constexpr uint32_t transition_rate = make_parameter_id(7, 0, 0);  // word 2234

TEST_F(Values, GetValuesTable)
{
    set_state_word(*state_, 3, 0x11223344);  // 0.0.0
    set_state_word(*state_, 2234, 0x3f800000);
    // Ids come back in the order asked, each followed by its value. An unknown id is echoed with 0
    // under reply_ok, so the reply alone does not tell it from a value that is 0. No ids at all
    // give the bare header.
    struct {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> want;  // the reply after its header
    } cases[] = {
        {{}, {}},
        {{0, unknown_id}, {0, 0x11223344, unknown_id, 0}},
        {{transition_rate, make_parameter_id(0, 1, 5), 0},
         {transition_rate, 0x3f800000, make_parameter_id(0, 1, 5), 0, 0, 0x11223344}},
    };
    for (const auto& c : cases) {
        request r(VX_COMMAND_GET_VALUES);
        for (uint32_t id : c.ids)
            r.word(id);
        const reply out = send(r);
        ASSERT_EQ(out.length(), 8 * (c.ids.size() + 1));
        EXPECT_EQ(out.status(), reply_ok);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(out.word(2 + i), c.want[i]) << "word " << 2 + i;
    }
}

TEST_F(Values, SetValuesSkipsUnknownIdsAndAnOddTrailingWord)
{
    request r(VX_COMMAND_SET_VALUES);
    // Pairs of id and value: the unknown id in the middle is passed over and the pair after it is
    // still stored. The 0 is the id 0.0.0, kept in word 3 of the state.
    r.word(transition_rate).word(0x40000000).word(unknown_id).word(5).word(0).word(0x7fc00000);
    r.word(make_parameter_id(0, 0, 1));  // odd: no value follows
    const reply out = send(r);
    EXPECT_EQ(out.length(), 8u);
    EXPECT_EQ(out.status(), reply_ok);
    EXPECT_EQ(state_word(*state_, 2234), 0x40000000u);
    EXPECT_EQ(state_word(*state_, 3), 0x7fc00000u);  // raw NaN bits kept
    EXPECT_EQ(state_word(*state_, 4), 0u);           // 0.0.1 untouched
}

TEST_F(Values, GetValuesBeyondTheReplyBufferFail)
{
    // A client's 4,096-byte reply holds 511 pairs.
    for (uint32_t n : {511u, 512u}) {
        // 511 pairs and the 8 byte header fill exactly 4096 bytes. 512 pairs would need 4104, and
        // the request then fails as a whole instead of sending a shortened list.
        request r(VX_COMMAND_GET_VALUES);
        for (uint32_t i = 0; i < n; ++i)
            r.word(0);
        const reply out = send(link_, r, command_proc::client_buffer_size);
        EXPECT_EQ(out.status(), n == 511 ? reply_ok : reply_failed) << n;
    }
}

TEST_F(Values, UnknownCommandsAndShortRequestsFail)
{
    EXPECT_EQ(send(request(22)).status(), reply_failed);
    EXPECT_EQ(send(request(0xffffffff)).status(), reply_failed);
    // Fewer than 8 bytes arrived: not even a command.
    const reply out = send(link_, request(VX_COMMAND_GET_VALUES), command_proc::link_buffer_size, 5);
    EXPECT_EQ(out.length(), 8u);
    EXPECT_EQ(out.status(), reply_failed);
    // A declared length below 8 is a request without arguments.
    EXPECT_EQ(send(request(VX_COMMAND_GET_VALUES).set_length(3)).length(), 8u);
}

// Every command cut short: the declared length stays, fewer bytes arrive.
// Each must answer a failure and read nothing past what arrived (the request
// buffer is exactly that long).
TEST_F(Values, TruncatedRequestsFailAndReadNothingBeyond)
{
    const std::string name32(32, 'n');
    const request full[] = {
        request(VX_COMMAND_GET_VALUES).word(0).word(1),
        request(VX_COMMAND_SET_VALUES).word(transition_rate).word(1),
        request(VX_COMMAND_OPEN_DATA_FILE).word(1).word(4).word(1),
        request(VX_COMMAND_OPEN_DATA_FILE).word(4).word(3),
        request(VX_COMMAND_OPEN_MINI_PIC_FILE).word(1).word(4).word(1),
        request(VX_COMMAND_READ_DATA_BLOCK).word(100),
        request(VX_COMMAND_WRITE_DATA_BLOCK).word(6).word(0).data("abcdef"),
        request(VX_COMMAND_FILE_CHANGED).word(1),
        request(VX_COMMAND_GET_MINI_PIC).word(1).word(4),
        request(VX_COMMAND_GET_NAME).word(1),
        request(VX_COMMAND_SET_NAME).word(1).word(3).data("a\0b\0c\0"),
        request(VX_COMMAND_READ_NAME_FILE).word(1).word(4),
        request(VX_COMMAND_WRITE_NAME_FILE).word(1).word(4).word(3).data(name32),
        request(VX_COMMAND_READ_MEM_FILE).word(4),
        request(VX_COMMAND_WRITE_MEM_FILE).word(4).data("memory"),
        request(VX_COMMAND_STREAMER).word(1),
        request(VX_COMMAND_OPEN_SOFTWARE_FILE).word(0x01020022).word(1).data(std::string("app\0", 4)),
        request(VX_COMMAND_INSTALL_SOFTWARE).word(0x01020022),
        request(VX_COMMAND_OPEN_NAMES_FILE).word(4).word(1),
        request(VX_COMMAND_RECORDER).word(12).word(2),
        request(VX_COMMAND_CHROMA_KEYER_AUTO).word(0),
        request(VX_COMMAND_MENU_COMMAND).word(7),
    };
    // With the relay on, a whole menu command would be accepted, so its failure here comes from
    // the cut alone. The setting belongs to the class and not to a link, so it is turned off again
    // below.
    command_proc::enable_menu_command_relay(true);
    for (const request& r : full) {
        uint32_t command = 0;
        std::memcpy(&command, r.bytes.data() + 4, 4);
        // Cuts run from the bare 8 byte header to one byte short of the whole request. The
        // declared length still names the whole, unlike in a SET_VALUES with an odd trailing word,
        // where declared and arrived length agree and the request succeeds.
        for (std::size_t cut = 8; cut < r.bytes.size(); ++cut) {
            // A frame-memory upload open, so that blocks get past the state test.
            command_link link(true);
            ASSERT_EQ(send(link, request(VX_COMMAND_OPEN_DATA_FILE).word(0).word(3)).status(), reply_ok);
            const reply out = send(link, r, command_proc::link_buffer_size, cut);
            EXPECT_EQ(out.length(), 8u) << "command " << command << " cut at " << cut;
            EXPECT_EQ(out.status(), reply_failed) << "command " << command << " cut at " << cut;
        }
    }
    command_proc::enable_menu_command_relay(false);
    // No cut request may have half an effect: no message is posted, and the transition rate of the
    // cut SET_VALUES is not stored.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_EQ(state_word(*state_, 2234), 0u);
}

TEST_F(Values, NamesGoToBothTablesWithinTheRequest)
{
    request set(VX_COMMAND_SET_NAME);
    // Source 3 with four 16 bit units, low byte first, so eight bytes of text. The reply carries
    // them after its 12 byte header, 20 bytes in all.
    set.word(3).word(4).data(std::string("C\0a\0m\0 \0", 8));
    EXPECT_EQ(send(set).status(), reply_ok);
    const reply got = send(request(VX_COMMAND_GET_NAME).word(3));
    EXPECT_EQ(got.length(), 12u + 8u);
    EXPECT_EQ(got.status(), reply_name);
    EXPECT_EQ(got.word(2), 4u);
    EXPECT_EQ(got.data(12, 8), std::string("C\0a\0m\0 \0", 8));
    uint16_t units[16];
    // Sources count from 1 in the requests and positions from 0 in the tables, so source 3 is
    // position 2 here.
    ASSERT_EQ(mv2_.get_name(2, units), 4);
    EXPECT_EQ(units[0], u'C');

    // A count the request does not carry fails; 20 units carried store 16.
    EXPECT_EQ(send(request(VX_COMMAND_SET_NAME).word(1).word(5).data(std::string(8, 'x'))).status(), reply_failed);
    EXPECT_EQ(send(request(VX_COMMAND_SET_NAME).word(1).word(20).data(std::string(40, 'x'))).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_GET_NAME).word(1)).word(2), 16u);
    // Names outside the table read empty.
    EXPECT_EQ(send(request(VX_COMMAND_GET_NAME).word(0)).length(), 12u);
}

// Source words that no int counts down from (0x80000000 was a signed
// overflow): they name no source, read empty and change no name.
TEST_F(Values, SourceWordsBeyondIntNameNoSource)
{
    // Copies the names at positions 0 to 31 with their lengths, so that the comparison at the end
    // finds a change at any of them.
    auto names = [&] {
        std::vector<std::u16string> out;
        for (int position = 0; position < 32; ++position) {
            uint16_t units[16] = {};
            const int n = mv1_.get_name(position, units);
            out.emplace_back(units, units + n);
        }
        return out;
    };
    const auto before = names();
    struct {
        const char* what;
        std::string bytes;
        uint32_t length, status;
    } cases[] = {
        {"set_name_0x80000000", std::string("\x16\0\0\0\x0a\0\0\0\0\0\0\x80\x03\0\0\0\x43\0\x61\0\x6d\x70", 22), 8,
         reply_ok},
        {"get_name_0x80000000_cut", std::string("\x14\0\x01\0\x09\0\0\0\0\0\0\x80\0\0\xff", 15), 12, reply_name},
    };
    for (const auto& c : cases) {
        // The raw bytes replace the whole request, length and command words included, so the 0
        // given here is never sent.
        request r(0);
        r.bytes.assign(c.bytes.begin(), c.bytes.end());
        const reply out = send(r);
        EXPECT_EQ(out.length(), c.length) << c.what;
        EXPECT_EQ(out.status(), c.status) << c.what;
    }
    // The position is the source less one. 0x80000000 is the lowest int, where that step would
    // overflow; 0 and 0xffffffff lead below position 0, and 0x7fffffff far past the table. Setting
    // such a name is still answered with reply_ok, so only the read and the final comparison show
    // that nothing was stored.
    for (uint32_t n : {0x80000000u, 0x80000001u, 0x7fffffffu, 0xffffffffu, 0u}) {
        EXPECT_EQ(send(request(VX_COMMAND_SET_NAME).word(n).word(1).data(std::string("Z\0", 2))).status(), reply_ok)
            << n;
        const reply got = send(request(VX_COMMAND_GET_NAME).word(n));
        EXPECT_EQ(got.length(), 12u) << n;
        EXPECT_EQ(got.word(2), 0u) << n;
    }
    EXPECT_EQ(names(), before);
}

TEST_F(Values, ClientsThatWereNeverInitialisedServeNoNamesOrRecorder)
{
    command_proc_client client;
    client.begin_request(VX_COMMAND_GET_NAME);
    client.add_word(1);
    EXPECT_FALSE(client.execute());
    client.begin_request(VX_COMMAND_RECORDER);
    client.add_word(12);
    EXPECT_FALSE(client.execute());
    // Values reach the shared record.
    client.begin_request(VX_COMMAND_SET_VALUES);
    client.add_word(transition_rate);
    client.add_word(77);
    EXPECT_TRUE(client.execute());
    EXPECT_EQ(state_word(*state_, 2234), 77u);
}

TEST_F(Values, ClientRequestsThatDoNotFitAreNotSent)
{
    command_proc_client client;
    client.begin_request(VX_COMMAND_SET_VALUES);
    client.add_bytes("x", 1);  // words go at the length rounded down
    // The request is 9 bytes long after the stray byte. Rounded down that is 8, so this word
    // overwrites the byte and the pair stays aligned.
    client.add_word(transition_rate);
    client.add_word(5);
    EXPECT_TRUE(client.execute());
    EXPECT_EQ(state_word(*state_, 2234), 5u);

    client.begin_request(VX_COMMAND_WRITE_MEM_FILE);
    client.add_word(1);
    // The text alone is as long as the buffer, so it cannot fit behind the header and the number.
    // execute then sends nothing, which leaves no reply length and no file.
    const std::string big(command_proc_client::buffer_size, 'm');
    client.add_bytes(big.data(), big.size());
    EXPECT_FALSE(client.execute());
    EXPECT_EQ(client.reply_length(), 0u);
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/mems/vx001.mem")));
}

TEST_F(Values, MenuCommandsWaitForTheMenuToTakeThem)
{
    EXPECT_EQ(send(request(VX_COMMAND_MENU_COMMAND).word(7)).status(), reply_failed);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);

    command_proc::enable_menu_command_relay(true);
    EXPECT_EQ(send(request(VX_COMMAND_MENU_COMMAND).word(7)).status(), reply_ok);
    // The message was posted while the relay was on and stays in the mailbox when it goes off, so
    // it can still be taken below.
    command_proc::enable_menu_command_relay(false);
    mailbox_message msg{};
    ASSERT_TRUE(take_message_if(msg_menu_command, &msg));
    EXPECT_EQ(msg.w1, 7);
    EXPECT_EQ(msg.w2, 0);
}

TEST_F(Values, StreamerCommandsReachTheStreamer)
{
    EXPECT_EQ(send(request(VX_COMMAND_STREAMER).word(1)).status(), reply_ok);
    EXPECT_EQ(streamer_.state(), 1);
    EXPECT_EQ(send(request(VX_COMMAND_STREAMER).word(2)).status(), reply_ok);
    EXPECT_EQ(streamer_.state(), 0);
}

TEST_F(Values, RecorderCommandsAreBoundedByTheRequest)
{
    // In the raw entries the words after 11 are the number of bytes to send, the number of reply
    // bytes and then one word for each byte to send. A count of 2 with a single word behind it
    // runs past the request.
    const struct {
        request r;
        uint32_t status;
    } cases[] = {
        {request(VX_COMMAND_RECORDER).word(12).word(2), reply_ok},
        {request(VX_COMMAND_RECORDER).word(13), reply_failed},
        // raw: two bytes to send but one word carried
        {request(VX_COMMAND_RECORDER).word(11).word(2).word(4).word(0x61), reply_failed},
        // raw: more reply bytes than the recorder holds
        {request(VX_COMMAND_RECORDER).word(11).word(1).word(33).word(0x61), reply_failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send(c.r).status(), c.status);
}

// The chroma keyer auto setup as the switcher runs it: takes message 22,
// answers 24 after `delay`.
void run_setup(std::chrono::milliseconds delay)
{
    mailbox_message msg{};
    // Tries up to 500 times with 2 ms between, about a second, and then goes on even without the
    // message, so the thread ends and the join cannot hang.
    for (int i = 0; i < 500 && !take_message_if(msg_chroma_auto_start, &msg); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(delay);
    post_message(msg_chroma_auto_done);
}

TEST_F(Values, ChromaKeyerAutoWaitsForTheSetupWithinItsBound)
{
    command_proc::set_relay_limits(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    // The helper is started before the request goes out, because send does not return until the
    // setup has answered or the 300 ms have passed.
    std::thread quick(run_setup, std::chrono::milliseconds(20));
    EXPECT_EQ(send(request(VX_COMMAND_CHROMA_KEYER_AUTO).word(6)).status(), reply_ok);
    quick.join();

    // Too slow: the request fails at its bound, and the late reply is still
    // taken off the mailbox.
    std::thread slow(run_setup, std::chrono::milliseconds(600));
    EXPECT_EQ(send(request(VX_COMMAND_CHROMA_KEYER_AUTO).word(6)).status(), reply_failed);
    slow.join();
    // The late answer has been posted by the time of the join, but this test does not take it
    // itself. The loop allows about a second for it to be taken off.
    for (int i = 0; i < 100 && vxproc_message_handler::pending() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    // The limits are kept by the class and not by a link, so the short ones must not stay in force
    // after this test.
    command_proc::set_relay_limits(command_proc::default_chroma_auto_limit, command_proc::default_recorder_limit);
}

}  // namespace

// File and frame-memory transfers of the command processor.
#include "command_fixture.h"

#include "store/vxproc_still_driver.h"

namespace {

using Transfers = command_fixture;

// Byte i is i * 7 + seed cut to eight bits: seed 1 gives 1, 8, 15. As 7 is odd, the sequence takes
// in all 256 byte values, zeros included, before it repeats, and seeds 1 and 2 differ at every
// position.
std::string pattern(std::size_t n, int seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xff);
    return s;
}

// Upload in blocks of `block` bytes; the close's status.
uint32_t upload(command_fixture& f, command_link& link, const request& open, const std::string& content,
                std::size_t block = 4000)
{
    if (f.send_for_test(link, open).status() != reply_ok)
        return reply_failed;
    // 9001 bytes go out as 4000, 4000 and 1001 with seq 0, 1 and 2, as substr shortens the last
    // piece by itself. Empty content sends no block at all.
    for (std::size_t at = 0, seq = 0; at < content.size(); at += block, ++seq) {
        const std::string piece = content.substr(at, block);
        const reply r = f.send_for_test(link, request(VX_COMMAND_WRITE_DATA_BLOCK)
                                                  .word(static_cast<uint32_t>(piece.size()))
                                                  .word(static_cast<uint32_t>(seq))
                                                  .data(piece));
        EXPECT_EQ(r.length(), 12u);
        EXPECT_EQ(r.word(2), seq) << "block count before the block";
    }
    // An upload gets its final name and its bitmap mark only at the close, so this status decides
    // whether the file was stored.
    return f.send_for_test(link, request(VX_COMMAND_CLOSE_DATA_FILE)).status();
}

std::string download(command_fixture& f, command_link& link, const request& open, uint32_t block = 3000)
{
    if (f.send_for_test(link, open).status() != reply_ok)
        return "<no open>";
    std::string got;
    for (;;) {
        const reply r = f.send_for_test(link, request(VX_COMMAND_READ_DATA_BLOCK).word(block));
        EXPECT_EQ(r.status(), reply_data_block);
        const uint32_t n = r.word(2);
        EXPECT_EQ(r.length(), 12 + n);
        got += r.data(12, n);
        // Only a short block tells the end: 9001 bytes arrive as 3000, 3000, 3000 and 1. A size
        // that is a multiple of the block takes one more read, which brings no bytes.
        if (n < block)
            break;
    }
    EXPECT_EQ(f.send_for_test(link, request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    return got;
}

// Long form of the open. The number word has the file number in its low 16 bits and, for clips and
// animated logos, the frame in the upper 16. Direction 1 writes the file and 0 reads it.
request open_data(uint32_t type, uint32_t number_word, uint32_t direction)
{
    return request(VX_COMMAND_OPEN_DATA_FILE).word(type).word(number_word).word(direction);
}

// Number 40 is bit 8 of word 1. The word is made unsigned first, so that a set bit 31 does not
// count as a sign in the shift.
bool bit(const int32_t* bitmap, int n) { return (static_cast<uint32_t>(bitmap[n / 32]) >> (n % 32)) & 1u; }

TEST_F(Transfers, RoundTripOfEveryCatalogueType)
{
    const struct {
        uint32_t type;
        uint32_t number_word;
        const char* path;
        const int32_t* bitmap;
    } cases[] = {
        {0, 12, "/home/tarvos2/user_data/mems/vx012.mem", state_->files.memory.file_exists_bitmap},
        {1, 40, "/home/tarvos2/user_data/stills/still040.pic", state_->files.still.file_exists_bitmap},
        {2, 5 | 7u << 16, "/home/tarvos2/user_data/clips/clip005_007.pic", state_->files.clip.file_exists_bitmap},
        {3, 999, "/home/tarvos2/user_data/logos/logo999.pic", state_->files.logo.file_exists_bitmap},
        {4, 3 | 2u << 16, "/home/tarvos2/user_data/ani_logos/ani_logo003_002.pic",
         state_->files.ani_logo.file_exists_bitmap},
        {5, 2, "/home/tarvos2/user_data/multiv/multiv002.txt", nullptr},
    };
    int seed = 0;
    for (const auto& c : cases) {
        // 9001 is a multiple of neither 4000 nor 3000, so both directions end in a short block.
        // The new seed keeps one type's file from passing for another's.
        const std::string content = pattern(9001, ++seed);
        ASSERT_EQ(upload(*this, link_, open_data(c.type, c.number_word, 1), content), reply_ok) << c.path;
        EXPECT_EQ(read_host(c.path), content) << c.path;
        if (c.bitmap != nullptr) {
            // The mask drops the frame: 5 | 7u << 16 is 0x70005, and 0x70005 & 0xfff is 5. A clip
            // or animated logo is marked by its number alone, whichever frame was sent.
            EXPECT_TRUE(bit(c.bitmap, static_cast<int>(c.number_word & 0xfff))) << c.path;
        }
        const int32_t before = c.bitmap != nullptr ? c.bitmap[0] : 0;
        EXPECT_EQ(download(*this, link_, open_data(c.type, c.number_word, 0)), content) << c.path;
        if (c.bitmap != nullptr) {
            EXPECT_EQ(c.bitmap[0], before) << "a read marks nothing";
        }
    }
    // Nothing of the uploads is left under a temporary name.
    for (const auto& e : fs::recursive_directory_iterator(host("/home/tarvos2/user_data")))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Transfers, ShortFormNamesStillsAndClipFrames)
{
    // The short form has no type word, so the number gives the type: 12 is still 12, while 1005 is
    // 1000 above clip 5, with frame 7 in the upper half.
    ASSERT_EQ(upload(*this, link_, request(VX_COMMAND_OPEN_DATA_FILE).word(1005 | 7u << 16).word(1), "clip"), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/clips/clip005_007.pic"), "clip");
    ASSERT_EQ(upload(*this, link_, request(VX_COMMAND_OPEN_DATA_FILE).word(12).word(1), "still"), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still012.pic"), "still");
    EXPECT_EQ(static_cast<uint32_t>(state_->files.still.file_exists_bitmap[0]), 0x1000u);
}

TEST_F(Transfers, ThumbnailsAndInputNameFiles)
{
    // Three words name type, number and direction, here logo 8 for writing; the two word form
    // below leaves out the type and means a still. The thumbnail by itself marks its logo present,
    // without a logo008.pic.
    const request thumb = request(VX_COMMAND_OPEN_MINI_PIC_FILE).word(3).word(8).word(1);
    ASSERT_EQ(upload(*this, link_, thumb, "mini"), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/logos/logo008.mini"), "mini");
    EXPECT_TRUE(bit(state_->files.logo.file_exists_bitmap, 8));
    ASSERT_EQ(upload(*this, link_, request(VX_COMMAND_OPEN_MINI_PIC_FILE).word(9).word(1), "s"), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still009.mini"), "s");

    const int32_t memories = state_->files.memory.file_exists_bitmap[0];
    // Number 1000 selects input_names.mem, while 4 has a file of its own, as its download shows.
    // Neither may touch the memory bitmap, though 4 is also the number of a memory.
    ASSERT_EQ(upload(*this, link_, request(VX_COMMAND_OPEN_NAMES_FILE).word(1000).word(1), "sys names"), reply_ok);
    ASSERT_EQ(upload(*this, link_, request(VX_COMMAND_OPEN_NAMES_FILE).word(4).word(1), "names 4"), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/mems/input_names.mem"), "sys names");
    EXPECT_EQ(download(*this, link_, request(VX_COMMAND_OPEN_NAMES_FILE).word(4).word(0)), "names 4");
    EXPECT_EQ(state_->files.memory.file_exists_bitmap[0], memories) << "name files mark nothing";
    EXPECT_EQ(send(request(VX_COMMAND_OPEN_NAMES_FILE).word(1001).word(0)).status(), reply_failed);
}

TEST_F(Transfers, NumbersOutsideTheFileNamesOpenNothing)
{
    // Most numbers here are 1000, one past the last that fits three digits; 0xffffffff would be -1
    // as an int. Type 5 can be opened as a data file but has no name file, so READ_NAME_FILE
    // refuses it.
    const request refused[] = {
        open_data(1, 1000, 1),             // "%03d" takes 0 to 999
        open_data(2, 5 | 1000u << 16, 1),  // frame too
        open_data(6, 1, 1),                // no such type
        request(VX_COMMAND_OPEN_MINI_PIC_FILE).word(1).word(1000).word(1),
        request(VX_COMMAND_READ_NAME_FILE).word(1).word(1000),
        request(VX_COMMAND_READ_NAME_FILE).word(5).word(1),
        request(VX_COMMAND_WRITE_MEM_FILE).word(1000).data("x"),
        request(VX_COMMAND_READ_MEM_FILE).word(0xffffffff),
    };
    for (const request& r : refused) {
        EXPECT_EQ(send(r).status(), reply_failed);
        EXPECT_FALSE(link_.open());
    }
    for (const int32_t w : state_->files.still.file_exists_bitmap)
        EXPECT_EQ(w, 0);
}

TEST_F(Transfers, BlocksAndCloseNeedTheMatchingOpen)
{
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_failed);
    EXPECT_EQ(send(request(VX_COMMAND_READ_DATA_BLOCK).word(10)).status(), reply_failed);
    ASSERT_EQ(send(open_data(1, 1, 1)).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_READ_DATA_BLOCK).word(10)).status(), reply_failed) << "open for writing";
    // A block longer than what the request carries.
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(10).word(0).data("short")).status(), reply_failed);
    // The refused read and the refused block left the upload open and added no byte, not even the
    // five that did arrive of the ten declared. So the close succeeds and stores an empty file.
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still001.pic"), "");

    write_host("/home/tarvos2/user_data/stills/still002.pic", "abc");
    ASSERT_EQ(send(open_data(1, 2, 0)).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(1).word(0).data("x")).status(), reply_failed)
        << "open for reading";
    // A block larger than the reply buffer can carry.
    EXPECT_EQ(send(link_, request(VX_COMMAND_READ_DATA_BLOCK).word(4085), command_proc::client_buffer_size).status(),
              reply_failed);
    // A reply of 4096 bytes less its 12 byte header leaves 4084 for data, the largest block a
    // client can ask for. It brings the three bytes of the file, so the refused read before it did
    // not move the position.
    EXPECT_EQ(send(link_, request(VX_COMMAND_READ_DATA_BLOCK).word(4084), command_proc::client_buffer_size).word(2),
              3u);
}

TEST_F(Transfers, ANewOpenDropsTheOpenUploadAndKeepsTheOldFile)
{
    write_host("/home/tarvos2/user_data/stills/still003.pic", "old");
    ASSERT_EQ(send(open_data(1, 3, 1)).status(), reply_ok);
    ASSERT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(3).word(0).data("new")).status(), reply_ok);
    // The second open on the same link gives up the upload of still 3 and starts that of still 4.
    // The bytes already sent for still 3 never reach still003.pic, and the close below belongs to
    // still 4.
    ASSERT_EQ(send(open_data(1, 4, 1)).status(), reply_ok);  // "Panic file close!"
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still003.pic"), "old");
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_TRUE(fs::exists(host("/home/tarvos2/user_data/stills/still004.pic")));
    // write_host puts the file in place without the command processor and sets no bit, so a set
    // bit 3 could only come from the dropped upload.
    EXPECT_FALSE(bit(state_->files.still.file_exists_bitmap, 3));
}

TEST_F(Transfers, ADroppedLinkAbortsItsUpload)
{
    write_host("/home/tarvos2/user_data/logos/logo007.pic", "old");
    {
        command_link gone(true);
        ASSERT_EQ(send(gone, open_data(3, 7, 1)).status(), reply_ok);
        ASSERT_EQ(send(gone, request(VX_COMMAND_WRITE_DATA_BLOCK).word(3).word(0).data("new")).status(), reply_ok);
    }
    EXPECT_EQ(read_host("/home/tarvos2/user_data/logos/logo007.pic"), "old");
    // The count takes in names that begin with a dot, so a temporary file left behind by the
    // aborted upload would make it 2.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(host("/home/tarvos2/user_data/logos")))
        ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_FALSE(bit(state_->files.logo.file_exists_bitmap, 7));
}

TEST_F(Transfers, AnUploadThatCannotBeStoredFailsAndMarksNothing)
{
    fs::remove_all(host("/home/tarvos2/user_data/clips"));
    EXPECT_EQ(send(open_data(2, 1, 1)).status(), reply_failed);
    EXPECT_FALSE(link_.open());
    // The directory vanishes between open and close: the rename fails.
    ASSERT_EQ(send(open_data(3, 1, 1)).status(), reply_ok);
    ASSERT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(1).word(0).data("x")).status(), reply_ok);
    fs::remove_all(host("/home/tarvos2/user_data/logos"));
    // The block was accepted while the directory still existed, so the close is the first request
    // that can report the loss. It must then neither mark the logo nor post a change.
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_failed);
    EXPECT_FALSE(bit(state_->files.logo.file_exists_bitmap, 1));
    EXPECT_EQ(vxproc_message_handler::pending(), 0) << "no change to report";
}

TEST_F(Transfers, TwoLinksUploadAtOnceIntoTwoFiles)
{
    command_link a(true), b(true);
    const std::string one = pattern(10000, 1), two = pattern(10000, 2);
    ASSERT_EQ(send(a, open_data(1, 21, 1)).status(), reply_ok);
    ASSERT_EQ(send(b, open_data(1, 22, 1)).status(), reply_ok);
    // Ten rounds of 1000 bytes, alternating between the links. Each block carries the sequence
    // number 0 and the files still come out whole, so a block is placed by its arrival and not by
    // that number.
    for (std::size_t at = 0; at < one.size(); at += 1000) {
        ASSERT_EQ(send(a, request(VX_COMMAND_WRITE_DATA_BLOCK).word(1000).word(0).data(one.substr(at, 1000))).status(),
                  reply_ok);
        ASSERT_EQ(send(b, request(VX_COMMAND_WRITE_DATA_BLOCK).word(1000).word(0).data(two.substr(at, 1000))).status(),
                  reply_ok);
    }
    // One link's open leaves the other's transfer alone.
    command_link c(true);
    // Still 23 does not exist, so this open for reading fails, on a link of its own.
    ASSERT_EQ(send(c, open_data(1, 23, 0)).status(), reply_failed);
    EXPECT_TRUE(a.open());
    EXPECT_EQ(send(a, request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_EQ(send(b, request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still021.pic"), one);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still022.pic"), two);
}

TEST_F(Transfers, FrameMemoryBlocksStayInsideTheWorkBuffer)
{
    uint8_t* buffer = vxproc_still_driver::work_buffer();
    const std::size_t size = vxproc_still_driver::work_buffer_size;
    ASSERT_EQ(send(request(VX_COMMAND_OPEN_DATA_FILE).word(0).word(3)).status(), reply_ok);
    // Direction 3 has opened the work buffer instead of a file. Blocks of 6, 5 and 1 bytes must
    // land at offsets 0, 6 and 11, with no rounding to whole words.
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(6).word(0).data("ABCDEF")).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(5).word(1).data("ghijk")).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(1).word(2).data("L")).status(), reply_ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "ABCDEFghijkL") << "an odd block loses no byte";
    EXPECT_EQ(send(request(VX_COMMAND_READ_DATA_BLOCK).word(4)).status(), reply_failed) << "never read";

    // Fill to the end exactly, then one byte more is refused.
    const std::string block(20000, 'z');
    // Twelve bytes are already stored, so the fill counts on from there. A block is sent only when
    // it fits, so size - at cannot wrap below zero, and the remainder then brings the position to
    // exactly size.
    std::size_t at = 12;
    while (size - at >= block.size()) {
        ASSERT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(20000).word(0).data(block)).status(), reply_ok);
        at += block.size();
    }
    const std::string last(size - at, 'e');
    EXPECT_EQ(
        send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(static_cast<uint32_t>(last.size())).word(0).data(last)).status(),
        reply_ok);
    EXPECT_EQ(buffer[size - 1], 'e');
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_DATA_BLOCK).word(1).word(0).data("!")).status(), reply_failed);
    // The refused byte did not end the transfer, so the first close succeeds. It leaves nothing
    // open, and the second one fails.
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_ok);
    EXPECT_EQ(send(request(VX_COMMAND_CLOSE_DATA_FILE)).status(), reply_failed);
}

TEST_F(Transfers, CloseAfterAnUploadReportsTheChange)
{
    ASSERT_EQ(upload(*this, link_, open_data(1, 12, 1), "p"), reply_ok);
    mailbox_message msg{};
    EXPECT_TRUE(take_message_if(msg_user_files_changed, &msg));
    EXPECT_EQ(msg.w1, 0);
}

TEST_F(Transfers, FileChangedCountsByType)
{
    // Without an argument the change counts for the stills. Type 4 counts for the animated logos,
    // and type 5 is refused here although it can be uploaded.
    EXPECT_EQ(send(request(VX_COMMAND_FILE_CHANGED)).status(), reply_ok);
    EXPECT_EQ(state_->files.still.change_count, 1);
    EXPECT_EQ(send(request(VX_COMMAND_FILE_CHANGED).word(4)).status(), reply_ok);
    EXPECT_EQ(state_->files.ani_logo.change_count, 1);
    EXPECT_EQ(send(request(VX_COMMAND_FILE_CHANGED).word(5)).status(), reply_failed);
}

TEST_F(Transfers, MiniPicturesByFileSize)
{
    // Each pixel holds its own place, y in the upper half and x in the lower, so a pixel in a
    // reply tells which pixel of the file it was taken from.
    auto pixels = [](int w, int h) {
        std::string s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = static_cast<uint32_t>(y << 16 | x);
                s.append(reinterpret_cast<const char*>(&p), 4);
            }
        return s;
    };
    const std::string one("\1\0\0\0", 4), zero("\0\0\0\0", 4);
    // 192 * 108 pixels of four bytes are 82944 bytes, or 82948 with the leading word; the small
    // picture has 20736, or 20740 with it. Logo 3 has no leading word and is recognised by its
    // size. The extra byte of still 4 makes 20737, which fits none of these.
    write_host("/home/tarvos2/user_data/stills/still001.mini", one + pixels(192, 108));
    write_host("/home/tarvos2/user_data/clips/clip002.mini", zero + pixels(96, 54));
    write_host("/home/tarvos2/user_data/logos/logo003.mini", pixels(192, 108));
    write_host("/home/tarvos2/user_data/stills/still004.mini", pixels(96, 54) + "x");

    const reply big = send(request(VX_COMMAND_GET_MINI_PIC).word(1).word(1));
    ASSERT_EQ(big.length(), 20748u);
    EXPECT_EQ(big.status(), reply_mini_pic);
    EXPECT_EQ(big.word(2), 0u);
    // Pixels start at word 3 and a row has 96 words, so this is row 10, column 5 of the reply,
    // taken from row 20, column 10 of the file.
    EXPECT_EQ(big.word(3 + 10 * 96 + 5), static_cast<uint32_t>(20 << 16 | 10)) << "even rows and columns";
    const reply small = send(request(VX_COMMAND_GET_MINI_PIC).word(2).word(2));
    EXPECT_EQ(small.data(12, 20736), pixels(96, 54));
    EXPECT_EQ(send(request(VX_COMMAND_GET_MINI_PIC).word(3).word(3)).word(3 + 96 + 1),
              static_cast<uint32_t>(2 << 16 | 2));
    EXPECT_EQ(send(request(VX_COMMAND_GET_MINI_PIC).word(4)).status(), reply_failed) << "odd size";
    EXPECT_EQ(send(request(VX_COMMAND_GET_MINI_PIC).word(5)).status(), reply_failed) << "missing";
    EXPECT_EQ(send(link_, request(VX_COMMAND_GET_MINI_PIC).word(1).word(1), command_proc::client_buffer_size).status(),
              reply_failed)
        << "does not fit a client's reply";
}

TEST_F(Transfers, NameFiles)
{
    // A name file that does not exist is answered like an empty one and not with a failure: 8
    // bytes of header, a zero count and 32 zero bytes of units, 44 in all.
    const reply missing = send(request(VX_COMMAND_READ_NAME_FILE).word(2).word(6));
    ASSERT_EQ(missing.length(), 44u);
    EXPECT_EQ(missing.status(), reply_name_file);
    EXPECT_EQ(missing.data(8, 36), std::string(36, '\0'));

    const std::string units = pattern(32, 3);
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_NAME_FILE).word(2).word(6).word(5).data(units)).status(), reply_ok);
    EXPECT_EQ(state_->files.clip.change_count, 1);
    const reply back = send(request(VX_COMMAND_READ_NAME_FILE).word(2).word(6));
    EXPECT_EQ(back.word(2), 5u);
    EXPECT_EQ(back.data(12, 32), units);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/clips/clip006.name").size(), 36u);
}

TEST_F(Transfers, MemoryFiles)
{
    const std::string mem = pattern(3000, 9);
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_MEM_FILE).word(17).data(mem)).status(), reply_ok);
    EXPECT_TRUE(bit(state_->files.memory.file_exists_bitmap, 17));
    EXPECT_EQ(state_->files.memory.change_count, 1);
    const reply back = send(request(VX_COMMAND_READ_MEM_FILE).word(17));
    EXPECT_EQ(back.length(), 8u + 3000u);
    EXPECT_EQ(back.status(), reply_mem_file);
    EXPECT_EQ(back.data(8, 3000), mem);
    EXPECT_EQ(send(request(VX_COMMAND_READ_MEM_FILE).word(18)).status(), reply_failed);
    // A file larger than the reply buffer is refused, not cut.
    write_host("/home/tarvos2/user_data/mems/vx019.mem", std::string(4089, 'm'));
    // 4089 bytes and the 8 byte header make 4097, one more than a client's reply buffer holds.
    EXPECT_EQ(send(link_, request(VX_COMMAND_READ_MEM_FILE).word(19), command_proc::client_buffer_size).status(),
              reply_failed);

    // Unwritable: failure, and the memory is not marked present.
    fs::remove_all(host("/home/tarvos2/user_data/mems"));
    EXPECT_EQ(send(request(VX_COMMAND_WRITE_MEM_FILE).word(20).data(mem)).status(), reply_failed);
    EXPECT_FALSE(bit(state_->files.memory.file_exists_bitmap, 20));
}

TEST_F(Transfers, CatalogueOperationsForTheUsbImport)
{
    // 1023 is the last number of a bitmap of 32 words: word 31, bit 31, hence 0x80000000. 1024 and
    // -1 fall outside it and type 5 has no bitmap, so the next three calls must change nothing.
    command_proc::mark_file_present(1, 1023);
    command_proc::mark_file_present(1, 1024);
    command_proc::mark_file_present(1, -1);
    command_proc::mark_file_present(5, 1);
    EXPECT_EQ(static_cast<uint32_t>(state_->files.still.file_exists_bitmap[31]), 0x80000000u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(state_->files.still.file_exists_bitmap[i], 0);
    command_proc::bump_change_count(3);
    command_proc::bump_change_count(7);
    EXPECT_EQ(state_->files.logo.change_count, 1);
}

}  // namespace

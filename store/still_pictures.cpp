// Grabs, still loads and saves, thumbnails, logo frames and clip frames
// between the picture work buffer and the frame stores.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "store/picture_file.h"
#include "store/vxproc_still_driver.h"

namespace {

// The frame store's address unit.
constexpr int store_unit_words = 256;

// One expanded pixel word per pixel of a 1080 picture, for the keyed paths.
uint32_t* expansion_buffer()
{
    // Allocated at the first keyed picture and kept for good. One buffer serves every call, so use
    // it with the still lock held.
    static std::vector<uint32_t> b(std::size_t(picture_width) * picture_lines);
    return b.data();
}

// Decoded lines: one line and its last cluster's overshoot.
uint32_t s_decoded[decoded_line_words];

// Blocks of a logo buffer: its 8 store frames.
constexpr int logo_buffer_blocks = 8 * 5404;

void post_gated(const std::atomic<bool>& gate, int32_t id, int32_t w1 = 0, int32_t w2 = 0)
{
    if (gate.load())
        post_message(id, w1, w2);
}

// Releases the lock on each way out of a block, the early returns for short files among them.
struct still_lock_guard {
    still_lock_guard() { vxproc_still_lock(); }
    ~still_lock_guard() { vxproc_still_unlock(); }
};

// Staging for one 720p store line (2,560 words): both line buffers, which
// lie one after the other.
uint32_t* staging_720() { return still_line_buffer(0); }

}  // namespace

// For an interlaced format this is the lines of one field: a height of 1080 gives 540, and 488
// counts as 486 and gives 243.
int vxproc_still_driver::raster_lines() const
{
    int h = static_cast<int>(context_->format->height);
    if (h == 488)
        h = 486;
    h = std::clamp(h, 0, picture_lines);
    return interlaced() ? h / 2 : h;
}

int vxproc_still_driver::raster_width() const
{
    return std::clamp(static_cast<int>(context_->format->width), 0, picture_width);
}

bool vxproc_still_driver::interlaced() const { return context_->format->interlaced; }

// --- grab ------------------------------------------------------------------------------

int vxproc_still_driver::grab_still(bool use_grab_buffer, int buffer)
{
    // The result tells the caller how the work buffer is laid out: 0 for store words, 1 for the
    // 16-bit pair words of 720p, -1 for a failed read or an SD raster.
    const int std_now = standard_.load();
    const int lines = raster_lines();
    const int width = raster_width();
    const int wpl = width * 2 / 3;
    const int bpl = wpl / 256;
    int fpga = fpga_switcher, frame = grab_store_frame;
    int number = buffer;
    if (use_grab_buffer) {
        std::printf("grab buf addr: fpga_sel: %d, store_frame_num: %d\n", fpga, frame);
    } else {
        still_addr_setup(false, &number, &fpga, &frame, wide_inputs_);
    }
    bool live = false, empty = false;
    // A frozen input holds a still in its own frame and is read like any other still buffer; the
    // rest are read live. A live input whose presence is 0 gets a filled-in picture and no store
    // read.
    if (!use_grab_buffer && fpga == fpga_input && number >= 0 && number < 12) {
        const input_slot& in = inputs_->input[number];
        if (in.presence_mode != presence_frozen) {
            // The input FPGA writes input i's live pictures at frame 4 i.
            live = true;
            frame = 4 * number;
            const int32_t presence = in.presence_mode == presence_hold ? in.held_presence : in.status.present;
            empty = presence == 0;
        }
    }
    uint32_t* work = still_work_buffer();
    const int dbl = live ? 1 : 0;
    switch (hardware_standard_row_of(std_now).raster) {
    case raster_class::i1080:
        std::printf("Still Read, 1080i Mode, double_buffer: %d\n", dbl);
        if (empty) {
            std::fill(work, work + frame_store_words, 0x20080200u);
            break;
        }
        for (int line = 0; line < lines; ++line)
            for (int field = 0; field < 2; ++field)
                for (int k = 0; k < bpl; ++k) {
                    const int block = (line * bpl + k) * (live ? 4 : 2) + field;
                    uint32_t* dst = work + std::size_t(field * lines + line) * wpl + k * 256;
                    if (!read_store_buffer(fpga, dst, frame, block, 256, 1))
                        return -1;
                }
        std::puts("Read done");
        return 0;
    case raster_class::p720: {
        std::printf("Still Read, 720p Mode, double_buffer: %d\n", dbl);
        // 720 lines of 1,280 pixels are 614,400 words, 2,400 blocks.
        const int blocks = lines * width * 2 / 3 / 256;
        std::printf("blocks_needed: %d\n", blocks);
        if (empty) {
            std::fill(work, work + std::size_t(lines) * 1280, 512u | 512u << 16);
            return 1;
        }
        uint32_t* line = still_line_buffer(0);
        for (int n = 0; n < blocks; ++n) {
            if (!read_store_buffer(fpga, line, frame, live ? 2 * n : n, 256, 1))
                return -1;
            // 256 words hold 768 samples, so each block becomes 384 pair words. The blocks run on
            // across line ends, as a 720p line fills 853 1/3 words.
            unpack_store_samples(line, work + std::size_t(n) * 384, 256);
        }
        std::puts("Still read done");
        return 1;
    }
    case raster_class::sd: std::puts("Still Read: SD rasters are not grabbed"); return -1;
    default:
        std::printf("Still Read, 1080p Mode, double_buffer: %d\n", dbl);
        if (empty) {
            std::fill(work, work + frame_store_words, 0x20080200u);
        } else if (live) {
            // Live blocks lie at every second index, so they are fetched one at a time; a stored
            // frame has no gaps and takes one call below.
            for (int l = 0; l < lines; ++l)
                for (int k = 0; k < bpl; ++k)
                    if (!read_store_buffer(fpga, work + std::size_t(l) * wpl + k * 256, frame, (l * bpl + k) * 2, 256,
                                           1))
                        return -1;
        } else if (!read_store_buffer(fpga, work, frame, 0, wpl, lines)) {
            return -1;
        }
        std::puts("Still read done");
        return 0;
    }
    return 0;
}

// --- writing a picture into a store frame ----------------------------------------------------

bool vxproc_still_driver::write_frame(int fpga, int frame, bool keyed, const uint8_t* clusters,
                                      std::size_t cluster_count)
{
    // Without clusters, work holds the picture as store words. With them, load_still_into has left
    // the clusters themselves in work, so decoded lines go to s_decoded and work must stay
    // untouched until the last line is out.
    uint32_t* work = still_work_buffer();
    const bool compressed = clusters != nullptr;
    cluster_cursor cur{clusters, cluster_count, 0};
    int next_line = 0;
    // Picture line l in store words (lines are asked for in order).
    auto line_at = [&](int l) -> const uint32_t* {
        if (!compressed)
            return work + std::size_t(l) * line_store_words;
        // Decodes forward only: lines skipped by the caller are still unrolled, and asking for an
        // earlier line would return the wrong one. The pointer holds good until the next call that
        // decodes.
        while (next_line <= l) {
            if (!decode_cluster_line(cur, s_decoded))
                return nullptr;
            ++next_line;
        }
        return s_decoded;
    };
    const char* pre = compressed ? "Compressed " : "";
    const hardware_standard_row& timing = hardware_standard_row_of(standard_.load());
    const int n = line_store_words / store_unit_words;  // 5 blocks a line
    // Each raster's last write goes to the units just past the frame.
    constexpr uint32_t frame_end_unit = frame_store_words / store_unit_words;
    switch (timing.raster) {
    case raster_class::i1080: {
        uint32_t* packed = still_line_buffer(1);
        uint32_t* exp = expansion_buffer();
        if (keyed) {
            std::printf("%sStill Load, 1080i Expand Mode\n", pre);
            key_expand_state ks;
            for (int l = 0; l < picture_lines; ++l) {
                const uint32_t* src = line_at(l);
                if (!src)
                    return false;
                expand_pixels(src, exp + std::size_t(l) * picture_width, picture_width, true, ks);
            }
        } else {
            if (raster_width() != picture_width)
                return true;
            std::printf("%sStill Load, 1080i Mode\n", pre);
        }
        const int flush_words = compressed ? 256 : 102;
        for (int i = 0; i < picture_lines / 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                const int l = 2 * i + j;
                const uint32_t* src;
                if (keyed) {
                    encode_and_pack(exp + std::size_t(l) * picture_width, packed, picture_width);
                    src = packed;
                } else {
                    src = line_at(l);
                    if (!src)
                        return false;
                }
                // The same interleave grab_still reads from a stored frame: the last block, i 539,
                // j 1, k 4, is (4 + 5 * 539) * 2 + 1 = 5,399.
                for (int k = 0; k < n; ++k)
                    store_write_block(fpga, src + k * 256, frame, (k + n * i) * 2 + j, 256);
                if (j == 1 && src != packed)
                    std::memcpy(packed, src, 256 * 4);
            }
            store_write_at(fpga, packed, frame, frame_end_unit, flush_words);
        }
        std::puts("Load done");
        return true;
    }
    case raster_class::p720: {
        // The picture scaled by two thirds, centred in the canvas, three of
        // its lines (two samples a pixel, three samples a word) a block.
        const int width = timing.size.active_samples;
        const int lines = timing.size.active_lines;
        const int blocks = lines / 3;
        const int block_words = 2 * width;
        const int first_line = (picture_lines - lines) / 2;
        const int first_sample = picture_width - width;
        const int end_sample = first_sample + 2 * width;
        uint32_t* stage = staging_720();
        if (keyed) {
            std::printf("%sStill Load, 720p Expand Mode\n", pre);
            uint32_t* exp = expansion_buffer();
            key_expand_state ks;
            for (int l = 0; l < picture_lines; ++l) {
                const uint32_t* src = line_at(l);
                if (!src)
                    return false;
                expand_pixels(src, exp + std::size_t(l) * picture_width, picture_width, true, ks);
            }
            // A keyed picture is shrunk whole to 1,280 x 720, key included, and then coded three
            // lines at a time, so that each block starts with a key-coded pair.
            scale_3_2(exp);
            for (int i = 0; i < blocks; ++i) {
                encode_and_pack(exp + std::size_t(i) * 3 * width, stage, 3 * width);
                store_write_block(fpga, stage, frame, i, block_words);
            }
        } else {
            std::printf("%sStill Load, 720p Mode\n", pre);
            for (int i = 0; i < blocks; ++i) {
                int out = 0;
                for (int r = 0; r < 3; ++r) {
                    // No scaling without a key: the middle of the picture is copied sample by
                    // sample. Lines are asked for in rising order, as line_at needs; the top 180
                    // are decoded and passed over if clusters are in use.
                    const uint32_t* src = line_at(first_line + 3 * i + r);
                    if (!src)
                        return false;
                    for (int s = first_sample; s < end_sample; ++s)
                        set_store_sample(stage, out++, store_sample(src, s));
                }
                store_write_block(fpga, stage, frame, i, block_words);
            }
        }
        store_write_block(fpga, stage, frame, blocks, block_words);
        std::puts("Load done");
        return true;
    }
    case raster_class::sd: return true;
    default: {
        std::printf("%sStill Load, 1080p Mode\n", pre);
        const uint32_t* last = nullptr;
        for (int l = 0; l < picture_lines; ++l) {
            last = line_at(l);
            if (!last)
                return false;
            // Indices count blocks of the size being written: here a 1,280-word line each, below
            // 512 words, so the index past the picture is 1,382,400 / 512 = 2,700.
            store_write_block(fpga, last, frame, l, line_store_words);
        }
        constexpr int flush_words = 2 * store_unit_words;
        uint32_t* flush = still_line_buffer(1);
        std::memcpy(flush, last, flush_words * 4);
        store_write_block(fpga, flush, frame, frame_store_words / flush_words, flush_words);
        std::puts("Load done");
        return true;
    }
    }
}

// --- loading a still ----------------------------------------------------------------------

int vxproc_still_driver::load_still(FILE* f, int number, int buffer, int32_t* compression)
{
    // A negative number marks a clip frame, which changes no still records and posts no messages.
    return load_still_into(f, number, buffer, number < 0, compression);
}

int vxproc_still_driver::load_still_into(FILE* f, int number, int buffer, bool clip, int32_t* compression)
{
    picture_header h{};
    if (std::fread(&h, sizeof h, 1, f) != 1) {
        std::puts("load_still: short header");
        return -1;
    }
    const picture_info info = parse_picture_header(h);
    if (info.code < 0) {
        std::printf("load_still: picture code %u not readable\n", static_cast<unsigned>(h.h[0] & 0xFF));
        return -1;
    }
    if (compression)
        *compression = info.compression;
    if (!clip)
        std::printf("yck mode: %d\n", info.yck_mode);
    else
        std::printf("Clip Mode: yck mode: %d, compression_version: %d\n", info.yck_mode, info.compression);

    int mapped = buffer, fpga = 0, frame = 0;
    // May change mapped along with fpga and frame. Switcher records below go by buffer, input
    // slots by mapped.
    still_addr_setup(clip, &mapped, &fpga, &frame, wide_inputs_);
    const bool keyed = info.yck_mode != 0;

    // Held to the end of the call: the work buffer, the line buffers, s_decoded and the expansion
    // buffer are shared, and the picture must stay in them until write_frame is through.
    still_lock_guard lock;
    uint32_t* work = still_work_buffer();
    std::size_t clusters = 0;
    if (info.compression != 0) {
        std::puts("Compressed Still Read, 1080p Mode");
        // Clusters cover 1,080 full lines whatever info.code says; the code picks a layout for raw
        // payloads alone.
        clusters = read_cluster_payload(f, reinterpret_cast<uint8_t*>(work));
        if (clusters == 0) {
            std::puts("load_still: compressed picture is short");
            return -1;
        }
    } else if (!read_raw_payload(f, info.code, work)) {
        std::puts("load_still: picture file is short");
        return -1;
    }
    // The file is whole: now the records and the store change.
    if (!clip) {
        post_gated(still_driver_takers::status_line, msg_still_loading, buffer);
        // From here to the resume message there is one way out, at the end. An early return added
        // in between would leave auto-save suspended.
        post_gated(still_driver_takers::auto_save, msg_auto_save_suspend);
        if (fpga == fpga_switcher) {
            still_store_record& r = inputs_->block.still[buffer];
            r.still_num = number;
            r.loaded = 1;
            r.key = info.yck_mode;
        } else {
            input_slot& in = inputs_->input[mapped];
            in.presence_mode = presence_frozen;
            in.still_num = number;
            in.key_mode = keyed ? still_key_keyed : still_key_none;
            std::printf("input[%d].freeze.still_num: %d\n", mapped, number);
            // Clusters are still packed in work at this point, so the fix-up, which works on store
            // words, applies to raw pictures.
            if (keyed && info.compression == 0)
                key_fixup(work, frame_store_words);
        }
    }
    const bool ok =
        write_frame(fpga, frame, keyed, info.compression != 0 ? reinterpret_cast<uint8_t*>(work) : nullptr, clusters);
    if (mapped <= 11 && mapped >= 0) {
        still_loaded_[mapped] = 1;
        if (wide_inputs_ && mapped > 3)
            still_loaded_[mapped + 4] = 1;
    }
    if (!clip) {
        post_gated(still_driver_takers::status_line, msg_still_load_done);
        post_gated(still_driver_takers::auto_save, msg_auto_save_resume);
    }
    return ok ? info.yck_mode : -1;
}

// --- saving a still -----------------------------------------------------------------------

bool vxproc_still_driver::write_still(FILE* f)
{
    // The work buffer goes out as it stands, so the standard must still be the one the picture was
    // grabbed in; code and length come from it.
    const int s = standard_.load();
    const hardware_standard_row& timing = hardware_standard_row_of(s);
    uint32_t code = 0;
    std::size_t bytes = raw_1080_bytes;
    if (timing.is_1080i()) {
        code = picture_code_1080i;
        std::puts("Still Write, 1080i Mode");
    } else if (timing.is_720p()) {
        code = picture_code_720p;
        bytes = raw_720_bytes;
    } else if (timing.sd()) {
        code = picture_code_sd;
        bytes = sd_line_bytes * static_cast<std::size_t>(timing.sd_still_lines);
    } else {
        std::puts("Still Write, 1080p Mode");
    }
    // Version 2, no compression and a clear key bit, so parse_picture_header takes code as it is
    // and the file reads as a raw one without key.
    const uint32_t head[5] = {2, code, 0, 0, 0};
    const bool ok = std::fwrite(head, 4, 5, f) == 5 && std::fwrite(still_work_buffer(), 1, bytes, f) == bytes;
    std::puts("Still Write: done");
    return ok;
}

void vxproc_still_driver::generate_mini_pic(uint32_t* thumb)
{
    std::puts("Generate mini_pic");
    const int s = standard_.load();
    const hardware_standard_row& timing = hardware_standard_row_of(s);
    // One thumbnail pixel averages lx pixel pairs by ly lines: 192 * 5 * 2 = 1,920 and 108 * 10 =
    // 1,080. h and v go into the message alone.
    int h = 1920, v = 1080, lx = 5, ly = 10, wpl = line_store_words;
    bool pairs = false;
    if (timing.is_1080i()) {
        // The fields lie one after the other after a grab, so 108 * 5 = 540 lines are the first
        // field.
        ly = 5;
    } else if (timing.is_720p()) {
        h = 1280, v = 720, lx = 3, ly = 6, wpl = 1280, pairs = true;
    } else if (s == hw_625i) {
        h = 720, v = 576, lx = 1, ly = 2, wpl = 720, pairs = true;
    } else if (s == hw_525i) {
        h = 720, v = 408, lx = 1, ly = 1, wpl = 720, pairs = true;
    }
    std::printf("h_len: %d, v_len: %d, words_per_line: %d, loop_x: %d, loop_y: %d, line_jump: %d\n", h, v, wpl, lx, ly,
                wpl);
    compute_mini_pic(still_work_buffer(), lx, ly, wpl, pairs, thumb);
}

// --- clear of a still buffer --------------------------------------------------------------------

void vxproc_still_driver::clear_still_buffer(int buffer)
{
    // The record or slot is emptied first, then black goes through the same write_frame path as a
    // raw, unkeyed picture.
    int mapped = buffer, fpga = 0, frame = 0;
    still_addr_setup(false, &mapped, &fpga, &frame, wide_inputs_);
    if (fpga == fpga_switcher) {
        inputs_->block.still[buffer].still_num = 0;
        inputs_->block.still[buffer].loaded = 0;
    } else {
        input_slot& in = inputs_->input[mapped];
        in.presence_mode = presence_frozen;
        in.still_num = 0;
        in.key_mode = still_key_none;
    }
    {
        still_lock_guard lock;
        fill_store_words(still_work_buffer(), black_pair, picture_width, picture_lines);
        // A store that does not answer keeps what it showed; the slot is
        // empty all the same.
        (void)write_frame(fpga, frame, false, nullptr, 0);
    }
    if (mapped >= 0 && mapped <= 11)
        still_loaded_[mapped] = 0;
}

// --- logos ----------------------------------------------------------------------------------------

namespace {

// Packs three fields of a pixel, 6, 7 and 7 bits, into 20. The top field saturates: with bit 30
// set, bits 23 to 29 alone could read 0, so c becomes 127.
uint32_t logo_value(uint32_t px)
{
    const uint32_t a = px >> 4 & 0x3F, b = px >> 13 & 0x7F;
    uint32_t c = px >> 23 & 0x7F;
    if (px >> 30)
        c = 127;
    return a | b << 6 | c << 13;
}

// 384 pixels into one 256-word block (three values fill two words).
void pack_logo_block(const uint32_t* px, int count, uint32_t* out)
{
    std::fill(out, out + 256, 0u);
    for (int t = 0; t < 128; ++t) {
        const uint32_t v0 = 3 * t < count ? logo_value(px[3 * t]) : 0;
        const uint32_t v1 = 3 * t + 1 < count ? logo_value(px[3 * t + 1]) : 0;
        const uint32_t v2 = 3 * t + 2 < count ? logo_value(px[3 * t + 2]) : 0;
        // Three 20-bit values fill two 30-bit words; the middle one is split, low 10 bits in the
        // first and high 10 in the second. Pixels past count pack as 0.
        out[2 * t] = (v0 | v1 << 20) & store_word_mask;
        out[2 * t + 1] = (v1 >> 10 | v2 << 10) & store_word_mask;
    }
}

}  // namespace

// Frame k starts at block k * bpf. The block past it is written too if it fits, where a frame k +
// 1 of the same size begins, so several frames have to be loaded in rising order. The caller holds
// the still lock and has checked that the frame fits.
void vxproc_still_driver::write_logo_store(int logo_buffer, int k, int width, int height, int bpf)
{
    const int frame = logo_buffer == 0 ? logo_store_frame_0 : logo_store_frame_1;
    const uint32_t* work = still_work_buffer();
    uint32_t* block = still_line_buffer(0);
    const int s = standard_.load();
    // The flush block goes past the frame, never into the next buffer.
    const bool flush_fits = (k + 1) * bpf < logo_buffer_blocks;
    const hardware_standard_row& timing = hardware_standard_row_of(s);
    if (timing.sd())
        return;
    if (timing.is_1080i()) {
        uint32_t* field_px = still_line_buffer(1);  // 384 pixels at a time
        for (int f = 0; f < 2; ++f) {
            // Blocks alternate between the fields and the first field takes the odd one: bpf 5
            // gives 3 and 2.
            const int field_blocks = (bpf + 1 - f) / 2;
            int kb = 0, fill = 0;
            for (int l = f; l < height && kb < field_blocks; l += 2)
                for (int x = 0; x < width && kb < field_blocks; ++x) {
                    field_px[fill++] = work[std::size_t(l) * width + x];
                    if (fill == 384) {
                        pack_logo_block(field_px, fill, block);
                        // With k 1, bpf 5, f 1 and kb 1 this is block 8.
                        store_write_block(fpga_switcher, block, frame, k * bpf + f + 2 * kb, 256);
                        ++kb;
                        fill = 0;
                    }
                }
            if (fill > 0 && kb < field_blocks) {
                pack_logo_block(field_px, fill, block);
                store_write_block(fpga_switcher, block, frame, k * bpf + f + 2 * kb, 256);
            }
            if (flush_fits)
                store_write_block(fpga_switcher, block, frame, (k + 1) * bpf, 256);
        }
        return;
    }
    const long total = long(width) * height;
    for (int b = 0; b < bpf; ++b) {
        const long first = long(b) * 384;
        // The last block can be part full: 1,000 pixels need 3 blocks, and the third gets 1,000 -
        // 768 = 232, the rest 0.
        pack_logo_block(work + first, static_cast<int>(std::min<long>(384, total - first)), block);
        store_write_block(fpga_switcher, block, frame, k * bpf + b, 256);
    }
    if (flush_fits)
        store_write_block(fpga_switcher, block, frame, (k + 1) * bpf, 256);
}

int vxproc_still_driver::load_logo(FILE* f, int number, int logo_buffer, int k)
{
    picture_header h{};
    if (std::fread(&h, sizeof h, 1, f) != 1)
        return -1;
    const int width = static_cast<int>(h.h[0] & 0xFFFF);
    const int height = static_cast<int>(h.h[0] >> 16);
    // 64 bits, as two 16-bit sizes can multiply to more than an int holds.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t bpf = (pixels + 383) / 384;
    logo_info& info = inputs_->block.logo[logo_buffer & 1];
    // Checked before pixels are read or the record changes: the pixels must fit the work buffer,
    // and frames 0 to k the 43,232 blocks of the logo buffer.
    if (pixels == 0 || pixels > work_buffer_words || (uint64_t(k) + 1) * bpf > uint64_t(logo_buffer_blocks)) {
        std::printf("load_logo: logo %d x %d does not fit\n", width, height);
        return -1;
    }
    {
        still_lock_guard lock;
        uint32_t* work = still_work_buffer();
        // A short file returns here with the logo's record and store unchanged.
        if (std::fread(work, 4, pixels, f) != pixels) {
            std::puts("load_logo: logo file is short");
            return -1;
        }
        info.width = width;
        info.height = height;
        info.blocks_per_frame = static_cast<int32_t>(bpf);
        info.frame_count = 1;
        write_logo_store(logo_buffer & 1, k, width, height, static_cast<int>(bpf));
        info.number = number;
    }
    return static_cast<int>(h.h[1] & 1);
}

#include "board/register_upload.h"

#include <algorithm>
#include <cstring>

#include "board/vxproc_fpga_driver.h"

namespace {

constexpr bool ranges_fit()
{
    // Every row inside Reg1, delays the ring can reach.
    int words = 0;
    for (const delayed_register_range& r : delayed_register_ranges) {
        if (r.words <= 0 || r.first_word < 0 || r.first_word + r.words > reg1_words)
            return false;
        if (r.delay_progressive < 0 || r.delay_progressive >= register_upload_ring::banks - 1)
            return false;
        if (r.delay_interlaced < 0 || r.delay_interlaced >= register_upload_ring::banks - 1)
            return false;
        words += r.words;
    }
    return words == delayed_range_words;
}
static_assert(ranges_fit());

// The compare goes by blocks: memcmp over a run of words (glibc's is
// vectorised on x86-64, word-at-a-time on 32-bit ARM; the compiler does not
// vectorise a word loop with a write in it), then only the blocks that
// differ word by word.
constexpr int compare_run = 256;
constexpr int compare_block = 32;

inline bool same_words(const uint32_t* a, const uint32_t* b, int count)
{
    return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(uint32_t)) == 0;
}

// The changed words, in rising order, as address and data writes; before
// takes them, so it equals now afterwards.
void upload_changed(int fpga, const uint32_t* now, uint32_t* before, int count)
{
    vxproc_register_writer out(fpga, true);
    for (int run = 0; run < count; run += compare_run) {
        const int run_end = std::min(count, run + compare_run);
        if (same_words(now + run, before + run, run_end - run)) [[likely]]
            continue;
        for (int block = run; block < run_end; block += compare_block) {
            const int end = std::min(run_end, block + compare_block);
            if (same_words(now + block, before + block, end - block))
                continue;
            for (int w = block; w < end; ++w)
                if (now[w] != before[w]) {
                    out.write(2 * w, now[w]);
                    before[w] = now[w];
                }
        }
    }
}

register_upload_ring s_ring;

}  // namespace

void register_upload_ring::upload(const register_image& image, bool changed_only)
{
    vxproc_fpga_guard guard;
    if (!changed_only) {
        previous_ = image;
        vxproc_write_block(fpga_switcher, 0, previous_.Reg1, reg1_words);
        vxproc_write_block(fpga_input, 0, previous_.Reg0, reg0_words);
    } else {
        upload_changed(fpga_switcher, image.Reg1, previous_.Reg1, reg1_words);
        upload_changed(fpga_input, image.Reg0, previous_.Reg0, reg0_words);
    }
    uint32_t* bank = delayed_[static_cast<size_t>(k_)].data();
    for (const delayed_register_range& row : delayed_register_ranges) {
        std::memcpy(bank, image.Reg1 + row.first_word, static_cast<size_t>(row.words) * sizeof(uint32_t));
        bank += row.words;
    }
    k_ = wrap(k_ + 1);
}

void register_upload_ring::upload_delayed(bool interlaced)
{
    vxproc_fpga_guard guard;
    vxproc_register_writer out(fpga_switcher, true);
    int offset = 0;  // of the row in a bank
    for (const delayed_register_range& row : delayed_register_ranges) {
        const int d = interlaced ? row.delay_interlaced : row.delay_progressive;
        // k was advanced by the upload: k - 1 is this field, k - 1 - d the
        // field d before it.
        const uint32_t* source = delayed_[static_cast<size_t>(wrap(k_ - d - 1))].data() + offset;
        for (int i = 0; i < row.words; ++i)
            out.write(2 * (row.first_word + i), source[i]);
        offset += row.words;
    }
}

void upload_register_images(const register_image& image, bool changed_only) { s_ring.upload(image, changed_only); }

void upload_delayed_ranges(const register_image& /*image*/, bool interlaced) { s_ring.upload_delayed(interlaced); }

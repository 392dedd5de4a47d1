#include "board/register_upload.h"

#include "board/vxproc_fpga_driver.h"

namespace {

constexpr bool ranges_fit() {
    // Every row inside Reg1, whole words, delays the ring can reach.
    int words = 0;
    for (int i = 0; i < delayed_range_rows; ++i) {
        const delayed_register_range& r = delayed_register_ranges[i];
        if (r.byte_length <= 0) return false;
        if (r.byte_offset % 4 != 0 || r.byte_length % 4 != 0) return false;
        if (r.byte_offset / 4 + r.byte_length / 4 > reg1_words) return false;
        if (r.delay_progressive < 0 || r.delay_progressive >= register_upload_ring::banks - 1) return false;
        if (r.delay_interlaced < 0 || r.delay_interlaced >= register_upload_ring::banks - 1) return false;
        words += r.byte_length / 4;
    }
    return words == delayed_range_words && delayed_register_ranges[delayed_range_rows].byte_length == 0;
}
static_assert(ranges_fit());

// The compare runs first in a loop of its own, which the compiler can
// vectorise; the few changed words are written after it.
void upload_changed(int fpga, const uint32_t* now, const uint32_t* before, int count) {
    // Under the fpga lock (the upload holds it), so one buffer serves.
    constexpr int most = reg1_words > reg0_words ? reg1_words : reg0_words;
    static uint16_t changed[most];
    static_assert(most <= 65535, "word indices fit 16 bits");
    if (count > most)
        count = most;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        changed[n] = static_cast<uint16_t>(i);
        n += now[i] != before[i] ? 1 : 0;
    }
    for (int k = 0; k < n; ++k) {
        const int i = changed[k];
        vxproc_write_addr(fpga, 2 * i);
        vxproc_write_data(fpga, now[i], true);
    }
}

register_upload_ring s_ring;

}  // namespace

void register_upload_ring::upload(const register_image& image, bool changed_only) {
    vxproc_fpga_guard guard;
    register_image& current = banks_[k_];
    current = image;
    if (!changed_only) {
        vxproc_write_block(fpga_switcher, 0, current.Reg1, reg1_words);
        vxproc_write_block(fpga_input, 0, current.Reg0, reg0_words);
    } else {
        const register_image& previous = banks_[wrap(k_ - 1)];
        upload_changed(fpga_switcher, current.Reg1, previous.Reg1, reg1_words);
        upload_changed(fpga_input, current.Reg0, previous.Reg0, reg0_words);
    }
    k_ = wrap(k_ + 1);
}

void register_upload_ring::upload_delayed(bool interlaced) {
    vxproc_fpga_guard guard;
    for (const delayed_register_range* row = delayed_register_ranges; row->byte_length != 0; ++row) {
        const int d = interlaced ? row->delay_interlaced : row->delay_progressive;
        // k was advanced by the upload: k - 1 is this field, k - 1 - d the
        // field d before it.
        const register_image& source = banks_[wrap(k_ - d - 1)];
        const int first = row->byte_offset / 4;
        const int end = first + row->byte_length / 4;
        for (int w = first; w < end; ++w) {
            vxproc_write_addr(fpga_switcher, 2 * w);
            vxproc_write_data(fpga_switcher, source.Reg1[w], true);
        }
    }
}

void upload_register_images(const register_image& image, bool changed_only) { s_ring.upload(image, changed_only); }

void upload_delayed_ranges(const register_image& /*image*/, bool interlaced) { s_ring.upload_delayed(interlaced); }

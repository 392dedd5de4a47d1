// The picture-file readers on arbitrary bytes: header, raw payload, clusters
// and every decoded line, into buffers of exactly their stated sizes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "store/frame_store.h"
#include "store/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < picture_header_bytes)
        return 0;
    picture_header h;
    __builtin_memcpy(&h, data, sizeof h);
    const picture_info info = parse_picture_header(h);
    FILE* f = fmemopen(const_cast<uint8_t*>(data + sizeof h), size - sizeof h, "rb");
    if (!f)
        return 0;
    static std::vector<uint32_t> work(work_buffer_words);
    if (info.compression != 0) {
        auto* clusters = reinterpret_cast<uint8_t*>(work.data());
        const std::size_t n = read_cluster_payload(f, clusters);
        cluster_cursor cur{clusters, n, 0};
        std::vector<uint32_t> line(decoded_line_words);
        key_expand_state ks;
        std::vector<uint32_t> px(picture_width);
        for (int l = 0; l < picture_lines && n > 0; ++l) {
            if (!decode_cluster_line(cur, line.data()))
                __builtin_trap();  // counted whole beforehand
            expand_pixels(line.data(), px.data(), picture_width, info.yck_mode != 0, ks);
        }
    } else if (info.code >= 0) {
        (void)read_raw_payload(f, info.code, work.data());  // a short file is no fault
    }
    std::fclose(f);
    return 0;
}

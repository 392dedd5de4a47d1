// Still and clip-frame files the system tests plant or upload.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vxtest {

// A raw 1080p still (header word 2), every pixel word `fill`.
inline std::string still_picture(uint32_t fill)
{
    std::vector<uint32_t> w(5 + 1280u * 1080u, fill);
    w[0] = 2;
    w[1] = w[2] = w[3] = w[4] = 0;
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

}  // namespace vxtest

// libFuzzer target: a sequence of command requests of any bytes on one fresh
// command link of a unit whose root lies under the build folder, so that
// opens, blocks, closes and installs meet one another. Each request is as
// long as its length word says (at least 8 bytes); the last one takes what
// is left, so a request cut short is one input too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_unit.h"

namespace {

fuzz::unit* the_unit = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_unit = fuzz::make_unit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A bound on the work of one input.
    constexpr int max_requests = 64;
    command_link link(true);
    std::size_t at = 0;
    for (int n = 0; n < max_requests && (at < size || n == 0); ++n) {
        const std::size_t left = size - at;
        uint32_t declared = 0;
        if (left >= 4)
            std::memcpy(&declared, data + at, 4);
        const std::size_t whole = declared < 8 ? 8 : declared;
        const std::size_t take = left < whole ? left : whole;
        // A copy of exactly the bytes that arrived, so a read past them is seen.
        std::unique_ptr<uint8_t[]> request(new uint8_t[take > 0 ? take : 1]);
        if (take > 0)
            std::memcpy(request.get(), data + at, take);
        at += take;
        the_unit->proc.process_command(link, request.get(), take, the_unit->reply, sizeof the_unit->reply);
        uint32_t length = 0;
        std::memcpy(&length, the_unit->reply, 4);
        if (length < 8 || length > sizeof the_unit->reply)
            std::abort();  // every reply is a whole one inside the buffer
        fuzz::drop_file_reports();
    }
    return 0;
}

#include "remote/chroma_auto.h"

#include <cstdio>

#include "remote/command_relay.h"

namespace chroma_auto {

bool run_on(command_relay& relay, int32_t keyer, std::chrono::milliseconds limit, const char* worker_done_line)
{
    return relay.run(
        [keyer, worker_done_line] {
            if (start_and_wait(keyer) != result::done)
                return false;
            if (worker_done_line != nullptr)
                std::puts(worker_done_line);
            return true;
        },
        limit);
}

}  // namespace chroma_auto

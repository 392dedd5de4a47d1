/*
 * Wraps the unbounded wait for the setup in a relay job, so the limit bounds the requester and not
 * the wait.
 */
#include "remote/chroma_auto.h"

#include <cstdio>

#include "board/console_lines.h"
#include "remote/command_relay.h"

namespace chroma_auto {

bool run_on(command_relay& relay, int32_t keyer, std::chrono::milliseconds limit, bool say_done)
{
    // Captured by value, because the job can outlive this call.
    return relay.run(
        [keyer, say_done] {
            if (start_and_wait(keyer) != result::done)
                return false;
            if (say_done)
                console_line::chroma_auto_result.print("done");
            return true;
        },
        limit);
}

}  // namespace chroma_auto

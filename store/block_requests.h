// The requests of one command block (the memory block or a media block),
// each taken whole when it is made: a requester's when it writes the
// command word (with the number and buffer its packet wrote before it, else
// those the block holds at that moment), the unit's own when it asks. They
// run one after another in the order they came, each once, on the number
// and buffer taken with it, whatever is written into the block meanwhile.
//
// The block's words answer as before: busy is 1 while the block works on a
// request (or one waits behind it), the command word stays as written until
// every requester's request taken so far is done and then reads 0, and the
// result word holds the result of the last requester's request done. The
// unit's own requests answer through no word but busy.
//
// A requester that has written a command reads its own view of the
// command, busy and result words: the command as it wrote it (busy as the
// block has it) while one of its commands waits or runs, then command 0,
// busy 0 (while another requester's command waits or runs) and its own
// result, whatever the others' commands do. A command that does not run is
// told so: refused when the block holds capacity, withdrawn by its own
// requester's write of 0 before it started.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "state/command_words.h"

struct block_request {
    int32_t number = 0;
    int32_t buffer = 0;
    int32_t command = 0;
    int32_t requester = command_words::requester::unit;
    bool own = false;    // the unit's own request
    bool again = false;  // set aside before: this run tries it again
    uint64_t serial = 0;
    // Requesters whose cancel of this load waits for its end.
    uint32_t cancellers = 0;
};

class block_requests final : private command_words::taker {
public:
    // Far more than the requesters that share a block (four panel links,
    // the serial line, the menu, the unit itself), each waiting for its
    // own command.
    static constexpr std::size_t capacity = 32;

    using words = command_words::block_words;

    block_requests() = default;
    ~block_requests() { unbind(); }
    block_requests(const block_requests&) = delete;
    block_requests& operator=(const block_requests&) = delete;

    // Serves the record's block: its command word's writes come here. name
    // goes into the console lines. cancel: the command that stops a running
    // load (0: none).
    void bind(const words& w, const char* name, int32_t cancel = 0);
    void unbind();
    bool serves(const int32_t* command) const { return w_.command == command; }

    // A finish result that leaves the result word as it was.
    static constexpr int32_t result_kept = INT32_MIN;
    // What a requester reads of its command that did not run: refused (the
    // block held capacity) or withdrawn (its own write of 0 before it
    // started). Neither is written into the block's result word.
    static constexpr int32_t result_refused = 2;
    static constexpr int32_t result_withdrawn = 4;

    // The unit's own request; false (said) when the block holds capacity.
    bool request(int32_t number, int32_t buffer, int32_t command);
    // Takes what was written straight into the command word, past the
    // taker (the unit's own code, tests); before each look at the block.
    void catch_up();
    // No request waits or runs.
    bool idle() const;
    // Busy 1 when a request waits or runs; whether one does.
    bool mark_busy();
    // The first request, latched, for the caller to run now: false when
    // there is none. It stays first until finish.
    bool start(block_request& out);
    // The request start gave is done: result goes to the result word for a
    // requester's.
    void finish(int32_t result);
    // Its run ends without an answer: another writer holds its item, and
    // it is started again later. The time since it first did so.
    std::chrono::steady_clock::duration set_aside();
    // The unit's own request set aside for its held item gives way to a
    // requester's written after it: ended (no word changes), and given in
    // dropped with the requester's first in next; false when there is none
    // such.
    bool give_way(block_request& dropped, block_request& next);
    // A started request is being run now (between start and finish or
    // set_aside).
    bool in_hand() const;
    // A started request waits for its item (set aside, not in hand).
    bool aside() const;
    // The started request (in hand or set aside), when there is one.
    bool started(block_request& out) const;
    // The request of that serial is still first and started.
    bool still_started(uint64_t serial) const;
    // Ends the started request with result when it is set aside, not in
    // hand; false when it is not.
    bool finish_aside(int32_t result);
    // The running load is to stop (set_standard, a requester's cancel).
    bool cancelled() const { return cancel_.load(); }
    void cancel();

private:
    // One requester's answer.
    struct view {
        bool active = false;  // it has written a command
        int waiting = 0;      // its commands taken, not ended
        int32_t shown = 0;    // its command word as it wrote it
        int32_t result = 0;
        bool not_run = false;  // result says refused or withdrawn
    };

    void take(int32_t value, const command_words::origin& from) override;
    int32_t seen(int32_t requester, const int32_t* word, int32_t raw) const override;
    void forget(int32_t requester) override;
    // A requester's command (or withdrawal) `value`; store: write it into
    // the word. Holding mu_.
    void taken(int32_t value, const command_words::origin& from, bool store);
    bool requester_waits() const;
    bool other_waits(int32_t requester) const;
    void push(block_request r);
    void end_first(int32_t result);
    view* view_of(int32_t requester);
    void ended(int32_t requester, int32_t result);
    void not_run(int32_t requester, int32_t result);
    // The requester's command is taken: it waits for it. False for the
    // unit.
    bool waits(int32_t requester, int32_t command);

    words w_{};
    const char* name_ = "";
    int32_t cancel_command_ = 0;
    mutable std::mutex mu_;  // held only to change the queue and the words
    std::deque<block_request> queue_;
    bool started_ = false;
    bool in_hand_ = false;
    bool aside_ = false;
    std::chrono::steady_clock::time_point aside_since_{};
    int32_t shown_ = 0;  // the command word as the last write left it
    uint64_t serial_ = 0;
    std::atomic<bool> cancel_{false};
    view views_[command_words::requester::count];
};

/*
 * Queues the commands written into one block together with the unit's own requests, and keeps the
 * block's words in step with that queue. Written commands come in through take, or through
 * catch_up when the word was changed directly; both lead to taken, while request pushes the unit's
 * own. A run goes from start to finish, or to set_aside and a later start, and end_first pops the
 * front and publishes the answer. The private helpers touch the queue and views without locking,
 * so their callers hold mu_. seen gives a requester its own view instead of the raw words.
 */
#include "store/block_requests.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "state/command_words.h"

void block_requests::bind(const words& w, const char* name, int32_t cancel)
{
    unbind();
    {
        const std::lock_guard<std::mutex> hold(mu_);
        w_ = w;
        name_ = name;
        cancel_command_ = cancel;
        queue_.clear();
        started_ = in_hand_ = aside_ = false;
        cancel_ = false;
        for (view& v : views_)
            v = view{};
        shown_ = *w_.command;
        // A command already in the block is a request like any other.
        if (shown_ != 0)
            taken(shown_, {}, false);
    }
    // Watching starts once the state is set up and mu_ is released, so the first write to reach
    // take finds w_ and the queue ready.
    if (!command_words::watch(w_, *this))
        std::printf("%s block: its command word has no taker; commands written at once may be lost\n", name_);
}

// serial_ is not reset here or in bind, so a serial kept from an earlier block does not match a
// request of a later one.
void block_requests::unbind()
{
    if (w_.command == nullptr)
        return;
    command_words::unwatch(w_.command);
    const std::lock_guard<std::mutex> hold(mu_);
    w_ = {};
    queue_.clear();
    started_ = in_hand_ = aside_ = false;
}

void block_requests::take(int32_t value, const command_words::origin& from)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (w_.command != nullptr)
        taken(value, from, true);
}

// Counts the started request too, since it stays at the front until end_first. A command written
// under requester unit also counts: own is set only by request.
bool block_requests::requester_waits() const
{
    return std::any_of(queue_.begin(), queue_.end(), [](const block_request& r) { return !r.own; });
}

bool block_requests::other_waits(int32_t requester) const
{
    // Requester 2 has mask 4. A front entry with cancellers 12 leaves 8 after its own bit is
    // masked off, so requester 3 still waits there.
    const uint32_t me = 1u << requester;
    return std::any_of(queue_.begin(), queue_.end(), [&](const block_request& r) {
        return (!r.own && r.requester != requester) || (r.cancellers & ~me) != 0;
    });
}

block_requests::view* block_requests::view_of(int32_t requester)
{
    if (requester <= command_words::requester::unit || requester >= command_words::requester::count)
        return nullptr;
    return &views_[requester];
}

void block_requests::ended(int32_t requester, int32_t result)
{
    view* v = view_of(requester);
    if (v == nullptr || v->waiting == 0)
        return;
    --v->waiting;
    // A refusal or withdrawal of one of its commands stays what it reads.
    if (!v->not_run)
        v->result = result;
}

void block_requests::not_run(int32_t requester, int32_t result)
{
    view* v = view_of(requester);
    if (v == nullptr)
        return;
    // A requester whose very first command is refused gets its view here with nothing waiting, so
    // seen gives it command 0 and the refusal rather than the block's raw words.
    if (!v->active) {
        v->active = true;
        v->shown = 0;
    }
    v->result = result;
    v->not_run = true;
}

bool block_requests::waits(int32_t requester, int32_t command)
{
    view* v = view_of(requester);
    if (v == nullptr)
        return false;
    if (!v->active) {
        v->active = true;
        v->result = *w_.result;  // until its own command ends
    }
    // With two commands waiting and a third refused, the refusal stays readable while both end.
    // Only a command taken when none of its own wait clears the mark, and ended can then store
    // results again.
    if (v->waiting == 0)
        v->not_run = false;
    ++v->waiting;
    v->shown = command;
    return true;
}

void block_requests::forget(int32_t requester)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (view_of(requester) == nullptr)
        return;
    views_[requester] = view{};
    // The requests stay queued and still run, but count as the unit's. Dropping the canceller bit
    // keeps a later holder of the same number from being answered for a cancel it did not write.
    for (block_request& r : queue_) {
        if (r.requester == requester)
            r.requester = command_words::requester::unit;
        r.cancellers &= ~(1u << requester);
    }
}

int32_t block_requests::seen(int32_t requester, const int32_t* word, int32_t raw) const
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (requester <= command_words::requester::unit || requester >= command_words::requester::count)
        return raw;
    const view& v = views_[requester];
    if (!v.active)
        return raw;
    if (word == w_.command)
        return v.waiting > 0 ? v.shown : 0;
    // Raw busy also covers the unit's own requests, so a requester with nothing waiting still sees
    // 1 for those. It reads 0 only while another requester's command or cancel is in the queue.
    if (word == w_.busy)
        return v.waiting > 0 || !other_waits(requester) ? raw : 0;
    if (word == w_.result)
        return v.result;
    return raw;
}

void block_requests::taken(int32_t value, const command_words::origin& from, bool store)
{
    const int32_t who = view_of(from.requester) != nullptr ? from.requester : command_words::requester::unit;
    if (value == 0) {
        // A withdrawal of the writer's own commands that have not started;
        // one in hand still tells its requester how it went.
        const auto first = queue_.begin() + (started_ ? 1 : 0);
        const auto mine = [who](const block_request& r) { return !r.own && r.requester == who; };
        const auto withdrawn = std::count_if(first, queue_.end(), mine);
        queue_.erase(std::remove_if(first, queue_.end(), mine), queue_.end());
        if (view* v = view_of(who); v != nullptr && withdrawn > 0) {
            v->waiting -= static_cast<int>(withdrawn);
            not_run(who, result_withdrawn);
        }
        // If B withdraws two queued commands while A's runs, B's waiting count falls by 2 and its
        // result reads 4, but the command word goes back to shown_ because A is not done. The word
        // is written whatever store says, since catch_up may have found a 0 already in it.
        if (!requester_waits())
            shown_ = 0;
        *w_.command = shown_;
        return;
    }
    // A cancel counts as one only against a started command 1, in hand or set aside. At any other
    // time the same value is queued like other commands. As a cancel it takes no place in the
    // queue, so it gets through even at capacity.
    const bool stops_load =
        cancel_command_ != 0 && value == cancel_command_ && started_ && !queue_.empty() && queue_.front().command == 1;
    if (stops_load) {
        cancel_ = true;
        // Its writer waits for the load's end, as for a command.
        if (waits(who, value))
            queue_.front().cancellers |= 1u << who;
    } else if (queue_.size() >= capacity) {
        std::printf("%s block: %zu commands wait, command %d not taken\n", name_, queue_.size(),
                    static_cast<int>(value));
        not_run(who, result_refused);
        // Without store the refused value is already in the word. Putting shown_ back keeps
        // catch_up from finding it again as a new command.
        if (!store)
            *w_.command = shown_;
        return;
    } else {
        block_request r;
        // Copied now, so later writes to the number or buffer words do not reach this request. A
        // block with no buffer word gives buffer 0.
        r.number = from.has_number ? from.number : *w_.number;
        r.buffer = w_.buffer == nullptr ? 0 : (from.has_buffer ? from.buffer : *w_.buffer);
        r.command = value;
        r.requester = who;
        (void)waits(who, value);
        push(r);
    }
    // shown_ has to follow the word on each change, because catch_up takes a difference between
    // the two for a direct write.
    shown_ = value;
    if (store)
        *w_.command = value;
}

bool block_requests::request(int32_t number, int32_t buffer, int32_t command)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (queue_.size() >= capacity) {
        std::printf("%s block: %zu commands wait, the unit's own command %d not taken\n", name_, queue_.size(),
                    static_cast<int>(command));
        return false;
    }
    block_request r;
    r.number = number;
    r.buffer = buffer;
    r.command = command;
    r.own = true;
    push(r);
    return true;
}

void block_requests::push(block_request r)
{
    // Serials start at 1, so the default 0 of a block_request matches no queued one.
    r.serial = ++serial_;
    queue_.push_back(r);
}

void block_requests::catch_up()
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (w_.command == nullptr)
        return;
    const int32_t v = *w_.command;
    if (v != shown_)
        taken(v, {}, false);
}

bool block_requests::idle() const
{
    const std::lock_guard<std::mutex> hold(mu_);
    return queue_.empty();
}

bool block_requests::start(block_request& out)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (queue_.empty())
        return false;
    out = queue_.front();
    // again is set only in the caller's copy. aside_ stays set through the retry, which lets
    // set_aside measure from the first time. cancel_ is cleared on a fresh start only, so a cancel
    // that came while the request was set aside still holds for the retry.
    out.again = started_ && aside_;
    if (!started_)
        cancel_ = false;
    started_ = true;
    in_hand_ = true;
    *w_.busy = 1;
    return true;
}

void block_requests::finish(int32_t result)
{
    const std::lock_guard<std::mutex> hold(mu_);
    end_first(result);
}

bool block_requests::finish_aside(int32_t result)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (!started_ || !aside_ || in_hand_)
        return false;
    end_first(result);
    return true;
}

bool block_requests::give_way(block_request& dropped, block_request& next)
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (!started_ || !aside_ || in_hand_ || queue_.empty() || !queue_.front().own || !requester_waits())
        return false;
    dropped = queue_.front();
    // requester_waits has just proved there is one, so the iterator can be dereferenced. next is a
    // copy: its request stays queued, behind any of the unit's own that came before it.
    next = *std::find_if(queue_.begin(), queue_.end(), [](const block_request& r) { return !r.own; });
    end_first(result_kept);
    return true;
}

bool block_requests::started(block_request& out) const
{
    const std::lock_guard<std::mutex> hold(mu_);
    if (!started_ || queue_.empty())
        return false;
    out = queue_.front();
    return true;
}

bool block_requests::still_started(uint64_t serial) const
{
    const std::lock_guard<std::mutex> hold(mu_);
    return started_ && !queue_.empty() && queue_.front().serial == serial;
}

void block_requests::end_first(int32_t result)
{
    if (!started_ || queue_.empty())
        return;
    // Popped before the answers go out, so requester_waits below looks only at what is left. For
    // the unit's own request or result_kept, cancellers are answered with what the result word
    // holds now.
    const block_request done = queue_.front();
    queue_.pop_front();
    started_ = in_hand_ = aside_ = false;
    cancel_ = false;
    if (!done.own && result != result_kept)
        *w_.result = result;
    // Its requesters' answers: their own, at once.
    const int32_t answer = result == result_kept || done.own ? *w_.result : result;
    if (!done.own)
        ended(done.requester, answer);
    for (int32_t k = 0; k < command_words::requester::count; ++k)
        if ((done.cancellers & (1u << k)) != 0)
            ended(k, answer);
    // The words say done only once no requester's request is left; the
    // result is there before they do.
    if (!requester_waits()) {
        shown_ = 0;
        std::atomic_ref<int32_t>(*w_.command).store(0, std::memory_order_release);
    }
    // Counts the unit's own requests as well, so busy can stay 1 after the command word has gone
    // to 0.
    if (queue_.empty())
        std::atomic_ref<int32_t>(*w_.busy).store(0, std::memory_order_release);
}

bool block_requests::mark_busy()
{
    const std::lock_guard<std::mutex> hold(mu_);
    // Queuing a request does not raise busy; start and this call do.
    if (queue_.empty())
        return false;
    *w_.busy = 1;
    return true;
}

std::chrono::steady_clock::duration block_requests::set_aside()
{
    const std::lock_guard<std::mutex> hold(mu_);
    const auto now = std::chrono::steady_clock::now();
    // Only the first call stamps the time. A request set aside, retried and set aside again 3 s
    // later returns 3 s, not 0.
    if (!aside_) {
        aside_ = true;
        aside_since_ = now;
    }
    in_hand_ = false;
    return now - aside_since_;
}

bool block_requests::in_hand() const
{
    const std::lock_guard<std::mutex> hold(mu_);
    return in_hand_;
}

bool block_requests::aside() const
{
    const std::lock_guard<std::mutex> hold(mu_);
    return started_ && aside_ && !in_hand_;
}

void block_requests::cancel()
{
    const std::lock_guard<std::mutex> hold(mu_);
    // With nothing started there is nothing to stop, and the next fresh start would clear the flag
    // anyway.
    if (started_)
        cancel_ = true;
}

/*
 * Sends writes of a block's command word to the taker registered for that block, and lets the same
 * taker answer reads of its command, busy and result words. A packet open on the thread gathers
 * what came before the command: note() fills it, write() hands it over as the origin, and seen()
 * reads the requester from it. The table of places is shared by all threads under one lock, while
 * the open packet belongs to its own thread. A number or buffer must therefore reach note() before
 * its command reaches write(), within the same packet.
 */
#include "state/command_words.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace command_words {

namespace {

// A place is free while word is null. Its index also serves the arrays of packet::notes, so what
// note() stores at i belongs to the block in place i.
struct place {
    std::atomic<int32_t*> word{nullptr};
    block_words words{};
    taker* take = nullptr;
};

// Never destroyed: drivers of static lifetime unwatch at the program's end.
place* const places = new place[max_watched];
// Held shared by a call into a taker, exclusively to change a place: a
// taker is never called after unwatch has returned.
std::shared_mutex& places_mu = *new std::shared_mutex;
// Counts the occupied places, so that a call can return without touching the lock while it is 0.
std::atomic<int> watching{0};

// Points into the innermost packet object on this thread and is null outside any packet.
thread_local packet::notes* current = nullptr;

// The place whose block holds word among the words which() picks; -1 when
// none. Holding places_mu shared.
template <typename Which>
int place_of(const void* word, Which which)
{
    for (int i = 0; i < max_watched; ++i) {
        const place& p = places[i];
        if (p.word.load(std::memory_order_acquire) != nullptr && p.take != nullptr && which(p.words, word))
            return i;
    }
    return -1;
}

}  // namespace

bool watch(const block_words& words, taker& take)
{
    const std::unique_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        place& p = places[i];
        int32_t* const at = p.word.load(std::memory_order_relaxed);
        // Where the scan meets the same command word, its taker is replaced and the count stays; a
        // free place is claimed and counted.
        if (at == words.command || at == nullptr) {
            if (at == nullptr)
                watching.fetch_add(1, std::memory_order_relaxed);
            p.take = &take;
            p.words = words;
            p.word.store(words.command, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void unwatch(int32_t* command)
{
    const std::unique_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        place& p = places[i];
        if (p.word.load(std::memory_order_relaxed) == command) {
            p.word.store(nullptr, std::memory_order_release);
            p.take = nullptr;
            p.words = {};
            watching.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

bool watched(const void* word)
{
    if (watching.load(std::memory_order_relaxed) == 0)
        return false;
    for (int i = 0; i < max_watched; ++i)
        if (places[i].word.load(std::memory_order_acquire) == word)
            return true;
    return false;
}

void write(int32_t* word, int32_t value)
{
    if (watching.load(std::memory_order_relaxed) != 0) {
        const std::shared_lock<std::shared_mutex> hold(places_mu);
        const int i = place_of(word, [](const block_words& w, const void* at) { return w.command == at; });
        if (i >= 0) {
            origin from;
            if (current != nullptr) {
                from.requester = current->requester;
                from.has_number = current->has_number[i];
                from.number = current->number[i];
                from.has_buffer = current->has_buffer[i];
                from.buffer = current->buffer[i];
            }
            // The taker stores the value itself. It runs with places_mu held shared, so it must
            // not call watch or unwatch, which lock it exclusively.
            places[i].take->take(value, from);
            return;
        }
    }
    *word = value;
}

void forget(int32_t requester)
{
    if (watching.load(std::memory_order_relaxed) == 0)
        return;
    const std::shared_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        const place& p = places[i];
        if (p.word.load(std::memory_order_acquire) != nullptr && p.take != nullptr)
            p.take->forget(requester);
    }
}

packet::packet(int32_t requester) : outer_(current)
{
    notes_.requester = requester;
    current = &notes_;
}

packet::~packet() { current = outer_; }

bool in_packet() { return current != nullptr; }

void note(const void* word, int32_t value)
{
    if (current == nullptr || watching.load(std::memory_order_relaxed) == 0)
        return;
    const std::shared_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        const place& p = places[i];
        if (p.word.load(std::memory_order_acquire) == nullptr)
            continue;
        if (p.words.number == word) {
            // A later write in the same packet replaces the earlier one: number 3, then 7, leaves
            // 7.
            current->has_number[i] = true;
            current->number[i] = value;
        } else if (p.words.buffer != nullptr && p.words.buffer == word) {
            current->has_buffer[i] = true;
            current->buffer[i] = value;
        }
    }
}

int32_t seen(const void* word, int32_t raw)
{
    // Outside a packet, or for the unit, the raw value stands and no taker is asked.
    if (current == nullptr || current->requester == requester::unit || watching.load(std::memory_order_relaxed) == 0)
        return raw;
    const std::shared_lock<std::shared_mutex> hold(places_mu);
    const int i = place_of(
        word, [](const block_words& w, const void* at) { return w.command == at || w.busy == at || w.result == at; });
    if (i < 0)
        return raw;
    return places[i].take->seen(current->requester, static_cast<const int32_t*>(word), raw);
}

}  // namespace command_words

#include "state/command_words.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace command_words {

namespace {

struct place {
    std::atomic<int32_t*> word{nullptr};
    taker take = nullptr;
    void* context = nullptr;
};

// Never destroyed: drivers of static lifetime unwatch at the program's end.
place* const places = new place[max_watched];
// Held shared by a write in a taker, exclusively to change a place: a taker
// is never called after unwatch has returned.
std::shared_mutex& places_mu = *new std::shared_mutex;
std::atomic<int> watching{0};

}  // namespace

bool watch(int32_t* word, taker take, void* context)
{
    const std::unique_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        place& p = places[i];
        if (p.word.load(std::memory_order_relaxed) == word || p.word.load(std::memory_order_relaxed) == nullptr) {
            if (p.word.load(std::memory_order_relaxed) == nullptr)
                watching.fetch_add(1, std::memory_order_relaxed);
            p.take = take;
            p.context = context;
            p.word.store(word, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void unwatch(int32_t* word)
{
    const std::unique_lock<std::shared_mutex> hold(places_mu);
    for (int i = 0; i < max_watched; ++i) {
        place& p = places[i];
        if (p.word.load(std::memory_order_relaxed) == word) {
            p.word.store(nullptr, std::memory_order_release);
            p.take = nullptr;
            p.context = nullptr;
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
        for (int i = 0; i < max_watched; ++i) {
            const place& p = places[i];
            if (p.word.load(std::memory_order_acquire) == word && p.take != nullptr) {
                p.take(p.context, word, value);
                return;
            }
        }
    }
    *word = value;
}

}  // namespace command_words

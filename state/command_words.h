// The command words of the record's command blocks (the memory block and
// the four media blocks) have a taker: the store that serves the block.
// Every requester's write of such a word (a panel's value, the serial
// line's, the menu's control) goes to the taker instead of straight into
// the word, so that the taker takes the request whole, with the number and
// buffer the block holds at that moment, even when the value written is the
// one the word already holds. A word without a taker is written as any
// other.
#pragma once

#include <cstdint>

namespace command_words {

// Stores value into word (or, for a withdrawal, may leave it), after taking
// the request. Runs on the writer's thread; it must not wait on file I/O.
using taker = void (*)(void* context, int32_t* word, int32_t value);

inline constexpr int max_watched = 8;

// Gives word its taker; false when every place is taken.
bool watch(int32_t* word, taker take, void* context);
// The word is written as any other again; returns once no write is in its
// taker.
void unwatch(int32_t* word);
// A write of value into word, through its taker when it has one.
void write(int32_t* word, int32_t value);
// True when word has a taker now.
bool watched(const void* word);

}  // namespace command_words

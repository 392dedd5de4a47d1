// The command words of the record's command blocks (the memory block and
// the four media blocks) have a taker: the store that serves the block.
// Every requester's write of such a word (a panel's value, the serial
// line's, the menu's control) goes to the taker instead of straight into
// the word, so that the taker takes the request whole: with the number and
// buffer the same packet wrote before it, else those the block holds at
// that moment, even when the value written is the one the word already
// holds. A word without a taker is written as any other.
//
// A thread that serves a requester opens a packet for each request it
// takes (a command link's packet, a real-time exchange, a serial frame, a
// menu action): the block words written in it are noted for the command
// written after them, and what the requester reads of a block's command,
// busy and result words is what the taker says that requester sees.
#pragma once

#include <cstdint>

namespace command_words {

// Who writes: the unit itself (and any writer that opened no packet) reads
// and writes the block words as they are.
namespace requester {
inline constexpr int32_t unit = 0;
inline constexpr int32_t serial_line = 1;
inline constexpr int32_t menu = 2;
inline constexpr int32_t first_panel = 3;
inline constexpr int32_t count = 16;
// A panel slot's two links share one requester.
inline constexpr int32_t panel(int slot) { return slot >= 0 && slot < count - first_panel ? first_panel + slot : unit; }
}  // namespace requester

// A write of a command word: its requester and the block's number and
// buffer as its packet wrote them before it (when it did).
struct origin {
    int32_t requester = requester::unit;
    bool has_number = false;
    int32_t number = 0;
    bool has_buffer = false;
    int32_t buffer = 0;
};

// The words of one block; buffer is null for the memory block.
struct block_words {
    int32_t* number = nullptr;
    int32_t* buffer = nullptr;
    int32_t* command = nullptr;
    int32_t* busy = nullptr;
    int32_t* result = nullptr;
};

class taker {
public:
    // Stores value into the command word (or, for a withdrawal, may leave
    // it), after taking the request. Runs on the writer's thread; it must
    // not wait on file I/O.
    virtual void take(int32_t value, const origin& from) = 0;
    // What requester reads of word (the block's command, busy or result
    // word) whose value is raw.
    virtual int32_t seen(int32_t requester, const int32_t* word, int32_t raw) const = 0;
    // Another requester now goes by this one's name (a new panel on a
    // slot): it has written no command, and the commands its predecessor
    // left answer no one's view.
    virtual void forget(int32_t requester) = 0;

protected:
    ~taker() = default;
};

inline constexpr int max_watched = 8;

// Gives the block's command word its taker; false when every place is
// taken.
bool watch(const block_words& words, taker& take);
// The word is written as any other again; returns once no call is in its
// taker.
void unwatch(int32_t* command);
// A write of value into word, through its taker when it has one, from the
// thread's packet.
void write(int32_t* word, int32_t value);
// True when word has a taker now.
bool watched(const void* word);
// Every block forgets the requester (taker::forget).
void forget(int32_t requester);

// The request a thread takes from its requester, from construction to
// destruction; packets do not nest across requesters (the inner one wins
// until it ends).
class packet {
public:
    explicit packet(int32_t requester);
    ~packet();
    packet(const packet&) = delete;
    packet& operator=(const packet&) = delete;

    // The block words this packet wrote, by the place of their block.
    struct notes {
        int32_t requester = requester::unit;
        bool has_number[max_watched] = {};
        int32_t number[max_watched] = {};
        bool has_buffer[max_watched] = {};
        int32_t buffer[max_watched] = {};
    };

private:
    notes notes_;
    notes* outer_;
};

// A packet is open on this thread.
bool in_packet();
// A word of the record written within the thread's packet (a block's
// number or buffer is noted for the command after it).
void note(const void* word, int32_t value);
// What the thread's requester reads of word, whose value is raw.
int32_t seen(const void* word, int32_t raw);

}  // namespace command_words

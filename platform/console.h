// The unit's console. Once started, standard output and standard error are
// streams of the process's own that put each whole line into one bounded
// queue in memory and return at once; one console thread writes the lines,
// in the order they were printed, to the real descriptors 1 and 2. A
// printing thread never waits for the console, however slow it is or
// whether it is read at all.
//
// When the queue is full a new line is dropped whole, never a part of one,
// and counted; the console gets the count where the lines were left out
// (the caller's text around the number) before the next line kept.
//
// The end of the process writes what is queued before its last line
// (finish), waiting while the console takes lines and giving up once it
// has taken none for a second; the last line is still tried.
#pragma once

#include <cstddef>

namespace console {

// Bytes of queued lines, with 8 bytes each for its record, and the longest
// line kept in one piece (a longer one goes out in pieces of this size, all
// queued together or all dropped).
inline constexpr std::size_t queue_bytes = 64 * 1024;
inline constexpr std::size_t line_bytes = 4096;

// Installs the queue as stdout and stderr and starts the console thread.
// For the programs only, as early as they can (before anything prints):
// the dropped-lines line reads "<dropped_prefix>N<dropped_suffix>", or
// "<dropped_prefix>1<dropped_one_suffix>".
void start(const char* dropped_prefix, const char* dropped_suffix, const char* dropped_one_suffix);

// Writes out what is queued (what stdout and stderr hold first), then
// nothing more is written by the console thread: the caller's last line
// follows. Bounded as above; does nothing when the console was never
// started. from_signal: only async-signal-safe calls (no stdio flush).
void finish(bool from_signal = false);

// The process's last line, on standard error, after finish(): tried for up
// to a second when the console does not take it.
void last_line(const char* text, std::size_t n, bool from_signal = false);

// Lines dropped since the start, lines queued, and the bytes the queue
// holds now (tests, benchmarks).
unsigned long dropped_lines();
unsigned long queued_lines();
std::size_t queued_bytes();

}  // namespace console

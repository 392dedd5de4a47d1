// The framing of every TCP panel link, and the real-time packet.
//
// A packet opens with its u32 length (the length word included, at least 8).
// These helpers serve the unit's servers and the panel client alike.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "state/switcher_state.h"

// A wait of these helpers that only the peer's data, its close, a failure
// of the connection or the stop flag ends.
inline constexpr int no_time_limit = -1;

// Receives one packet into buf. The length is read only from a whole header
// and must lie between 8 and size; the first byte may take idle_ms
// (no_time_limit: as long as the connection lives), every later one
// stall_ms. False (the link is to be dropped) otherwise, or when *stop is
// set.
[[nodiscard]] bool recv_packet_from_host(int fd, uint8_t* buf, std::size_t size, std::size_t& length, int idle_ms,
                                         int stall_ms, const std::atomic<bool>* stop = nullptr);

// Sends n bytes whole; false when the peer is gone, takes none for stall_ms
// (no_time_limit: as long as the connection lives), or *stop is set.
[[nodiscard]] bool send_packet_to_host(int fd, const uint8_t* buf, std::size_t n, int stall_ms,
                                       const std::atomic<bool>* stop = nullptr);

// The unit's real-time packet into tx (at least 4,000 bytes): during a full
// refresh every present entry from refresh_index on, else the entries whose
// word differs from the link's copy, scanning on from scan_index so that no
// part of the enumeration waits behind another. At most 499 pairs. Returns
// the packet's length.
std::size_t build_realtime_packet(const switcher_state& state, uint32_t* copy, bool& full_refresh, int& refresh_index,
                                  int& scan_index, uint8_t* tx);

// Writes the pairs of a panel's real-time packet (length already checked
// against the buffer) into the record and the link's copy; ids that do not
// resolve are skipped. Returns the number of pairs applied.
int apply_realtime_packet(switcher_state& state, uint32_t* copy, const uint8_t* rx, std::size_t length);

// The one pause of the firmware's fixed waits (reset pulses, PLL steps,
// polls). Always the whole time: nothing cuts it short.
#pragma once

#include <chrono>
#include <thread>

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

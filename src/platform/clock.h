// Time for an export that waits on frames other exports hold or measures its own work: clocks
// that only go forward, and a sleep. Win32 calls in the module, POSIX natively.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns milliseconds since an arbitrary moment before the first call; never goes back.
uint64_t MonotonicMilliseconds();

// Returns microseconds since an arbitrary moment before the first call; never goes back.
uint64_t MonotonicMicroseconds();

// Sleeps the calling thread for about milliseconds. Returns nothing.
void SleepMilliseconds(uint32_t milliseconds);

// POSIX side of the clock: CLOCK_MONOTONIC and nanosleep, resumed after a signal.
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

// Whole seconds scaled to milliseconds plus the nanoseconds truncated down: 5 s and 2,999,999 ns
// give 5002.
uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void SleepMilliseconds(uint32_t milliseconds) {
    // Splits the request into seconds and nanoseconds: 2500 gives 2 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // nanosleep leaves the unslept rest in left, so a signal resumes only what is left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

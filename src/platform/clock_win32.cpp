// Win32 side of the clock: GetTickCount64, QueryPerformanceCounter and Sleep.
#include "platform/clock.h"

#include <windows.h>

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

uint64_t MonotonicMicroseconds() {
    // Both calls succeed on every system since Windows XP.
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const uint64_t ticksPerSecond = static_cast<uint64_t>(frequency.QuadPart);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / ticksPerSecond * 1000000u + ticks % ticksPerSecond * 1000000u / ticksPerSecond;
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

// Win32 side of the clock: GetTickCount64 and Sleep.
#include "platform/clock.h"

#include <windows.h>

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

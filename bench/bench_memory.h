// The cost of fresh memory, printed beside the benchmarks' times: every buffer an export
// allocates is written for the first time once, and on a loaded virtual machine a first write to a
// page can cost more than copying it.
#pragma once
#include <chrono>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "bench_stats.h"

// Returns the microseconds of a first write to a fresh 4 KiB page: 16 MiB taken from the system,
// written once and given back, the median of three.
inline double FirstTouchMicroseconds() {
    constexpr size_t kBytes = 16 << 20;
    std::vector<double> perPage;
    for (int i = 0; i < 3; ++i) {
#if defined(_WIN32)
        void* memory = VirtualAlloc(nullptr, kBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (memory == nullptr) return 0;
#else
        void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return 0;
#endif
        const auto start = std::chrono::steady_clock::now();
        std::memset(memory, 1, kBytes);
        asm volatile("" : : "r"(memory) : "memory");  // the writes are kept
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        perPage.push_back(1e6 * seconds / (kBytes / 4096));
#if defined(_WIN32)
        VirtualFree(memory, 0, MEM_RELEASE);
#else
        munmap(memory, kBytes);
#endif
    }
    return Median(perPage);
}

// The cost of fresh memory, printed beside the benchmarks' times: every buffer an export
// allocates is written for the first time once, and on a loaded virtual machine a first write to a
// page can cost more than copying it.
#pragma once
#include <chrono>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#include <string>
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

#if defined(_WIN32)
// Returns the minor page faults (field 10 of a /proc/<pid>/stat) of path, 0 when it cannot be read.
inline uint64_t MinorFaultsOf(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return 0;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const char* at = std::strrchr(text, ')');
    if (length == 0 || at == nullptr) return 0;
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags, then minflt.
    unsigned long long value = 0;
    if (std::sscanf(at + 1, " %*s %*s %*s %*s %*s %*s %*s %llu", &value) != 1) return 0;
    return value;
}

// The process's minor page faults so far: each is a page touched for the first time. Wine opens
// files through its server, so /proc/self is the server's: this process's Linux stat file is
// found once among those of processes whose command line holds program, as the one whose faults
// rise when 16 MiB are touched. Returns 0 when none is found.
inline uint64_t WineMinorFaults(const char* program) {
    static std::wstring own;
    static bool searched = false;
    if (!searched) {
        searched = true;
        std::vector<std::wstring> candidates;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9') continue;
                const std::wstring directory = std::wstring(L"Z:\\proc\\") + found.cFileName;
                FILE* file = _wfopen((directory + L"\\cmdline").c_str(), L"rb");
                if (file == nullptr) continue;
                char text[512] = {};
                const size_t length = std::fread(text, 1, sizeof text - 1, file);
                std::fclose(file);
                for (size_t i = 0; i < length; ++i) text[i] = text[i] == 0 ? ' ' : text[i];
                if (std::strstr(text, program) != nullptr) candidates.push_back(directory + L"\\stat");
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        std::vector<uint64_t> before;
        for (const std::wstring& path : candidates) before.push_back(MinorFaultsOf(path));
        constexpr size_t kBytes = 16 << 20;
        void* memory = VirtualAlloc(nullptr, kBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (memory != nullptr) {
            std::memset(memory, 1, kBytes);
            asm volatile("" : : "r"(memory) : "memory");
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (MinorFaultsOf(candidates[i]) - before[i] >= kBytes / 4096 / 2) own = candidates[i];
            }
            VirtualFree(memory, 0, MEM_RELEASE);
        }
    }
    return own.empty() ? 0 : MinorFaultsOf(own);
}
#endif

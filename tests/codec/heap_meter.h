// A counting allocator for native test and benchmark programs: malloc and its kin (which C++'s
// new, libdeflate, OpenEXR and zlib all come down to) are replaced by glibc's own behind a count of
// the live heap bytes and their peak. Include it in one source file of a program; sanitizer builds
// keep their own allocator, and the meter is then unavailable.
#pragma once
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVELIN_HEAP_METER 0
#else
#define TAVELIN_HEAP_METER 1
#endif

namespace heap_meter {

inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

// Returns whether allocations are counted in this build.
inline bool Available() { return TAVELIN_HEAP_METER != 0; }

// Returns the bytes of the live heap blocks (as malloc_usable_size counts them).
inline int64_t LiveBytes() { return live.load(); }

// Returns the most bytes live since the last ResetPeak.
inline int64_t PeakBytes() { return peak.load(); }

// Returns the bytes the meter counts for a live block of malloc's.
inline int64_t BlockBytes(const void* block) { return static_cast<int64_t>(malloc_usable_size(const_cast<void*>(block))); }

// Starts a new peak from the bytes live now.
inline void ResetPeak() { peak.store(live.load()); }

inline void Count(void* block) {
    if (block == nullptr) return;
    const int64_t now = live += static_cast<int64_t>(malloc_usable_size(block));
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

inline void Uncount(void* block) {
    if (block != nullptr) live -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace heap_meter

#if TAVELIN_HEAP_METER
extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void* __libc_valloc(size_t bytes);
void* __libc_pvalloc(size_t bytes);
void __libc_free(void* block);

void* malloc(size_t bytes) noexcept {
    void* block = __libc_malloc(bytes);
    heap_meter::Count(block);
    return block;
}
void* calloc(size_t count, size_t bytes) noexcept {
    void* block = __libc_calloc(count, bytes);
    heap_meter::Count(block);
    return block;
}
void* realloc(void* old, size_t bytes) noexcept {
    const int64_t oldBytes = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
    void* block = __libc_realloc(old, bytes);
    if (block != nullptr || bytes == 0) {
        heap_meter::live -= oldBytes;
        heap_meter::Count(block);
    }
    return block;
}
void* memalign(size_t alignment, size_t bytes) noexcept {
    void* block = __libc_memalign(alignment, bytes);
    heap_meter::Count(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t bytes) noexcept { return memalign(alignment, bytes); }
void* valloc(size_t bytes) noexcept {
    void* block = __libc_valloc(bytes);
    heap_meter::Count(block);
    return block;
}
void* pvalloc(size_t bytes) noexcept {
    void* block = __libc_pvalloc(bytes);
    heap_meter::Count(block);
    return block;
}
int posix_memalign(void** result, size_t alignment, size_t bytes) noexcept {
    void* block = memalign(alignment, bytes);
    if (block == nullptr) return 12;  // ENOMEM
    *result = block;
    return 0;
}
void free(void* block) noexcept {
    heap_meter::Uncount(block);
    __libc_free(block);
}
}
#endif

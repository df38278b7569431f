// Little-endian integers in byte buffers, as the file stores its sizes, offsets and line numbers.
#pragma once
#include <cstdint>

// Returns the 32-bit value stored at at (4 bytes, any alignment).
inline uint32_t LoadUint32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Returns the 64-bit value stored at at (8 bytes, any alignment).
inline uint64_t LoadUint64(const uint8_t* at) {
    return static_cast<uint64_t>(LoadUint32(at)) | static_cast<uint64_t>(LoadUint32(at + 4)) << 32;
}

// Stores value at at (4 bytes, any alignment).
inline void StoreUint32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

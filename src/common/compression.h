// The compressions a frame's file may use, numbered as the file stores them, and the quality
// level the DWA pair takes.
#pragma once
#include <cstdint>

// How a frame's pixel data is compressed, numbered as the file's `compression` attribute stores it.
enum ExrCompression : int32_t {
    kCompressionNone = 0,
    kCompressionRle = 1,
    kCompressionZips = 2,  // deflate, one line per chunk
    kCompressionZip = 3,   // deflate, 16 lines per chunk
    kCompressionPiz = 4,
    kCompressionPxr24 = 5,
    kCompressionB44 = 6,
    kCompressionB44a = 7,
    kCompressionDwaa = 8,
    kCompressionDwab = 9,
    kCompressionCount = 10,
};

// Returns whether compression is one of the DWA pair, which alone take a quality level.
constexpr bool IsDwaFamily(int32_t compression) {
    return compression == kCompressionDwaa || compression == kCompressionDwab;
}

// DWAA/DWAB quality levels, both ends included, and the level of every other compression.
constexpr int32_t kDwaLevelMin = 0;
constexpr int32_t kDwaLevelMax = 1000;
constexpr int32_t kDwaLevelDefault = 45;

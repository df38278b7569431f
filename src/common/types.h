// Records and constants shared by the rooms: text units, the compressions and the layout of a
// frame's pixels.
#pragma once
#include <cstddef>
#include <cstdint>

// One UTF-16 code unit. Paths and every text the user sees are made of these.
typedef char16_t TextUnit;

// Capacity, in units with the terminator, of the sequence format setting.
constexpr size_t kSequenceFormatCapacity = 260;

// Capacity, in units with the terminator, of a frame file's base name, extension and number text.
constexpr size_t kNameCapacity = 260;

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

// A frame in the host's "HF64" layout: width × height pixels of four half-float samples
// R, G, B, A (8 bytes per pixel), rows packed 8 × width bytes apart, row 0 at the top.
constexpr int kSamplesPerPixel = 4;
constexpr int kBytesPerSample = 2;
constexpr int kBytesPerPixel = kSamplesPerPixel * kBytesPerSample;
static_assert(kBytesPerPixel == 8, "HF64 pixels are 8 bytes");
static_assert(kBytesPerSample == sizeof(uint16_t), "a sample is one half-float, in the frame and in the file");

// Most channels a file or one of its chunks carries: one per sample of the host's pixel.
constexpr int kMaxChannels = kSamplesPerPixel;

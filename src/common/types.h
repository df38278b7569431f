// Records and constants shared by the rooms: text units, the compressions, the settings record
// and the host's frame layout.
#pragma once
#include <cstddef>
#include <cstdint>

// The calling convention of every entry the host calls.
#if defined(_WIN32)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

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

// Limits of the numeric settings, both ends included.
constexpr int32_t kDwaLevelMin = 0;
constexpr int32_t kDwaLevelMax = 1000;
constexpr int32_t kDwaLevelDefault = 45;
constexpr int32_t kFirstNumberMin = 0;
constexpr int32_t kFirstNumberMax = 999999999;

struct PluginSettings {
    TextUnit sequenceFormat[kSequenceFormatCapacity];  // printf-style text applied to the frame's number
    int32_t divideByAlpha;                              // 0 or 1: colour samples divided by alpha
    int32_t compression;                                // an ExrCompression
    int32_t dwaLevel;                                   // DWAA/DWAB quality level, kDwaLevelMin..kDwaLevelMax
    int32_t firstNumber;                                // number of frame index 0, kFirstNumberMin..kFirstNumberMax
    int32_t writeAlpha;                                 // 1: channels A, B, G, R; 0: B, G, R only
    int32_t skipExisting;                               // 0 or 1: frames whose files are already done are not fetched
};

// A frame in the host's "HF64" layout: width × height pixels of four half-float samples
// R, G, B, A (8 bytes per pixel), rows packed 8 × width bytes apart, row 0 at the top.
constexpr uint32_t kFrameFormatHF64 = 0x34364648;  // "HF64" in memory order
constexpr int kSamplesPerPixel = 4;
constexpr int kBytesPerSample = 2;
constexpr int kBytesPerPixel = kSamplesPerPixel * kBytesPerSample;
static_assert(kBytesPerPixel == 8, "HF64 pixels are 8 bytes");
static_assert(kBytesPerSample == sizeof(uint16_t), "a sample is one half-float, in the frame and in the file");

// Most channels a file or one of its chunks carries: one per sample of the host's pixel.
constexpr int kMaxChannels = kSamplesPerPixel;

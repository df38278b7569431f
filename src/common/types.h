// Records shared by the subsystems: the two process-wide settings and the host's frame layout.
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

struct PluginSettings {
    TextUnit sequenceFormat[kSequenceFormatCapacity];  // printf-style text applied to the frame index
    int32_t divideByAlpha;                              // 0 or 1: colour samples divided by alpha
};

// A frame in the host's "HF64" layout: width × height pixels of four half-float samples
// R, G, B, A (8 bytes per pixel), rows packed 8 × width bytes apart, row 0 at the top.
constexpr uint32_t kFrameFormatHF64 = 0x34364648;  // "HF64" in memory order
constexpr int kSamplesPerPixel = 4;
constexpr int kBytesPerSample = 2;
constexpr int kBytesPerPixel = kSamplesPerPixel * kBytesPerSample;
static_assert(kBytesPerPixel == 8, "HF64 pixels are 8 bytes");

// The layout of a frame as the host hands it over, which also sizes a file's samples: half-floats
// of four channels at most.
#pragma once
#include <cstdint>

// A frame in the host's "HF64" layout: width × height pixels of four half-float samples
// R, G, B, A (8 bytes per pixel), rows packed 8 × width bytes apart, row 0 at the top.
constexpr int kSamplesPerPixel = 4;
constexpr int kBytesPerSample = 2;
constexpr int kBytesPerPixel = kSamplesPerPixel * kBytesPerSample;
static_assert(kBytesPerPixel == 8, "HF64 pixels are 8 bytes");
static_assert(kBytesPerSample == sizeof(uint16_t), "a sample is one half-float, in the frame and in the file");

// Most channels a file or one of its chunks carries: one per sample of the host's pixel.
constexpr int kMaxChannels = kSamplesPerPixel;

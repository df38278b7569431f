// The three kinds of frame the compressed benchmarks export: the sample clip's graphics with
// alpha, a frame derived from 8-bit video and noisy float data (both opaque), as HF64 pixels.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec_images.h"
#include "sample_clip.h"

enum BenchKind { kSampleClipKind, kVideoKind, kNoisyKind, kBenchKindCount };
constexpr const char* kBenchKindNames[kBenchKindCount] = {"sample clip", "8-bit video", "noisy float"};
constexpr const char* kBenchKindKeys[kBenchKindCount] = {"sample", "video", "noisy"};

// Returns frame `index` of a kind at width × height: the sample clip's own frames; footage and
// renders with alpha 1.0.
inline std::vector<uint16_t> MakeKindFrame(int kind, int32_t width, int32_t height, int index) {
    const size_t pixelCount = static_cast<size_t>(width) * height;
    std::vector<uint16_t> pixels(pixelCount * 4);
    if (kind == kSampleClipKind) {
        FillClipFrame(kClipSample, width, height, 20 + index, pixels.data());
        return pixels;
    }
    const codec_images::Content content = kind == kVideoKind ? codec_images::kVideo8Bit : codec_images::kNoisyFloat;
    const codec_images::PlanarImage image = codec_images::MakeImage(
        content, width, height, "BGR", static_cast<uint32_t>(kind == kVideoKind ? 7 : 11) + index);
    // Planes B, G, R into R, G, B, A per pixel.
    for (int32_t plane = 0; plane < 3; ++plane) {
        const uint16_t* samples = image.Plane(plane);
        for (size_t i = 0; i < pixelCount; ++i) pixels[i * 4 + 2 - plane] = samples[i];
    }
    for (size_t i = 0; i < pixelCount; ++i) pixels[i * 4 + 3] = 0x3C00;
    return pixels;
}

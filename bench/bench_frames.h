// Frames for the benchmarks: deterministic pixels whose every alpha divides (neither 1.0 nor
// ±0), and the sizes the benchmarks cover.
#pragma once
#include <cstdint>
#include <vector>

struct BenchSize {
    int32_t width, height;
    const char* name;
};

constexpr BenchSize kBenchSizes[] = {
    {640, 360, "640x360"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}, {7680, 4320, "7680x4320"}};

// Returns width × height HF64 pixels: colours spread over the normal half range, alphas in (0, 1).
inline std::vector<uint16_t> MakeBenchFrame(int32_t width, int32_t height) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    uint32_t state = 0x12345678;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (int s = 0; s < 3; ++s) {
            state = state * 1664525u + 1013904223u;
            pixels[i + s] = static_cast<uint16_t>(0x0400 + (state >> 16) % (0x7800 - 0x0400));  // positive normals
        }
        state = state * 1664525u + 1013904223u;
        pixels[i + 3] = static_cast<uint16_t>(0x1000 + (state >> 16) % (0x3C00 - 0x1000));  // alpha below 1.0
    }
    return pixels;
}

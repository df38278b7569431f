// Frames with the content users export, for the codec's benchmarks and its byte checks: a
// display-referred photo, a linear photo with film grain and a title over transparency, made
// from one deterministic scene (no image file is needed), as planes A, B, G, R.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codec_images.h"

namespace scene_frames {

enum SceneKind { kDisplayPhoto, kGrainPhoto, kTitle, kSceneKindCount };
constexpr const char* kSceneKindNames[kSceneKindCount] = {"display-referred photo", "linear photo with grain",
                                                          "title over transparency"};
constexpr const char* kSceneKindKeys[kSceneKindCount] = {"display", "grain", "title"};

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// Smooth value noise in [0, 1) at lattice spacing `cell` pixels.
inline float ValueNoise(float x, float y, float cell, uint32_t seed) {
    const float u = x / cell, v = y / cell;
    const float fu = std::floor(u), fv = std::floor(v);
    const uint32_t ix = static_cast<uint32_t>(static_cast<int32_t>(fu)), iy = static_cast<uint32_t>(static_cast<int32_t>(fv));
    float tu = u - fu, tv = v - fv;
    tu = tu * tu * (3 - 2 * tu);
    tv = tv * tv * (3 - 2 * tv);
    auto corner = [&](uint32_t dx, uint32_t dy) { return codec_images::Fraction(Hash(ix + dx, iy + dy, seed)); };
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tu;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tu;
    return top + (bottom - top) * tv;
}

// Up to six octaves, from a third of the frame's height down to 4 pixels: the 1/f texture of a photo.
inline float Fractal(float x, float y, float height, uint32_t seed) {
    float sum = 0, weight = 0.5f, cell = height / 3;
    for (int octave = 0; octave < 6 && cell >= 4; ++octave, weight *= 0.55f, cell *= 0.4f) {
        sum += weight * (ValueNoise(x, y, cell, seed + static_cast<uint32_t>(octave)) - 0.5f);
    }
    return sum;
}

// The scene's display-referred colour of channel c (0 blue, 1 green, 2 red) at a pixel: sky
// above a horizon, hills of fractal texture, a bright sun, in [0, 1].
inline float SceneColour(int32_t c, float x, float y, float width, float height, uint32_t seed) {
    const float horizon = height * (0.45f + 0.12f * Fractal(x, 0, height, seed + 40));
    float value;
    if (y < horizon) {
        const float sky = y / horizon;
        const float tint[3] = {0.85f, 0.62f, 0.45f};
        value = tint[c] * (0.55f + 0.45f * sky) + 0.08f * Fractal(x, y, height * 0.5f, seed + 10);
        const float dx = x - 0.7f * width, dy = y - 0.2f * height;
        value += 0.9f * std::exp(-(dx * dx + dy * dy) / (0.002f * width * width));
    } else {
        const float ground = (y - horizon) / (height - horizon);
        const float tint[3] = {0.18f, 0.35f, 0.30f};
        value = tint[c] * (0.6f + 0.6f * ground) + 0.35f * Fractal(x, y, height, seed + 20 + static_cast<uint32_t>(c)) +
                0.12f * Fractal(x * 3, y * 3, height, seed + 30);
    }
    return std::min(1.0f, std::max(0.0f, value));
}

inline float LinearFromDisplay(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// One glyph cell of the title's 5 × 7 letters, row by row from the top, a bit per column.
constexpr uint8_t kTitleGlyphs[][7] = {
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // N
};

// Coverage in [0, 1] of the title's letters at a pixel, each letter's cells boxes with soft
// edges: a line of large letters and a smaller one below it.
inline float TitleCoverage(float x, float y, float width, float height) {
    float coverage = 0;
    const struct {
        float top, cell;
    } lines[] = {{0.38f * height, height / 40}, {0.62f * height, height / 90}};
    for (const auto& line : lines) {
        const float letterWidth = 6 * line.cell;
        const int letters = 7;
        const float left = 0.5f * width - 0.5f * letters * letterWidth;
        const float col = (x - left) / line.cell, row = (y - line.top) / line.cell;
        if (col < -1 || row < -1 || row > 8 || col > letters * 6 + 1) continue;
        // The nearest cells around the pixel, each a box whose edge ramps over one pixel.
        for (int cy = static_cast<int>(std::floor(row)) - 1; cy <= static_cast<int>(std::floor(row)) + 1; ++cy) {
            for (int cx = static_cast<int>(std::floor(col)) - 1; cx <= static_cast<int>(std::floor(col)) + 1; ++cx) {
                if (cy < 0 || cy >= 7 || cx < 0) continue;
                const int letter = cx / 6, column = cx % 6;
                if (letter >= letters || column >= 5) continue;
                if (((kTitleGlyphs[letter][cy] >> (4 - column)) & 1) == 0) continue;
                const float x0 = left + cx * line.cell, y0 = line.top + cy * line.cell;
                const float ox = std::min(x + 1, x0 + line.cell) - std::max(x, x0);
                const float oy = std::min(y + 1, y0 + line.cell) - std::max(y, y0);
                if (ox > 0 && oy > 0) coverage += ox * oy;
            }
        }
    }
    return std::min(1.0f, coverage);
}

// Returns a frame of the kind as planes A, B, G, R; `index` varies the scene and the grain.
inline codec_images::PlanarImage MakeSceneFrame(SceneKind kind, int32_t width, int32_t height, int index) {
    codec_images::PlanarImage image;
    image.width = width;
    image.height = height;
    image.channels = "ABGR";
    image.samples.assign(static_cast<size_t>(width) * height * 4, 0);
    const uint32_t seed = 101 + 7 * static_cast<uint32_t>(index);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            if (kind == kTitle) {
                // Premultiplied: a warm white fading to gold down each letter, under a soft shadow.
                const float cover = TitleCoverage(fx, fy, w, h);
                const float shadow = 0.5f * TitleCoverage(fx - 0.004f * w, fy - 0.004f * w, w, h);
                const float alpha = cover + shadow * (1 - cover);
                const float gold = 0.5f + 0.5f * std::sin(fy / h * 40);
                const float colour[3] = {0.55f + 0.3f * gold, 0.85f + 0.1f * gold, 1.0f};
                image.At(0, x, y) = HalfFromFloat(alpha);
                for (int32_t c = 0; c < 3; ++c) image.At(1 + c, x, y) = HalfFromFloat(cover * colour[c]);
                continue;
            }
            image.At(0, x, y) = 0x3C00;  // photos are opaque
            for (int32_t c = 0; c < 3; ++c) {
                const float display = SceneColour(c, fx, fy, w, h, seed);
                if (kind == kDisplayPhoto) {
                    // As decoded from 8-bit footage.
                    image.At(1 + c, x, y) = HalfFromFloat(std::round(display * 255) / 255);
                    continue;
                }
                // Scene-linear light two stops over, and grain whose size grows with the light.
                const float linear = 4 * LinearFromDisplay(display);
                const uint32_t h1 = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed * 3 + static_cast<uint32_t>(c));
                const uint32_t h2 = Hash(static_cast<uint32_t>(y), static_cast<uint32_t>(x), seed * 5 + static_cast<uint32_t>(c));
                const float grain = codec_images::Fraction(h1) + codec_images::Fraction(h2) - 1;  // triangular, −1 to 1
                const float grainy = linear + grain * (0.04f * std::sqrt(linear) + 0.002f);
                image.At(1 + c, x, y) = HalfFromFloat(std::max(0.0f, grainy));
            }
        }
    }
    return image;
}

}  // namespace scene_frames

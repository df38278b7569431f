// The reference host's frame generators. Only +, −, ×, ÷ and comparisons on floats, so the
// Windows and the native build compute the same patterns bit for bit.
#include "sample_clip.h"

#include <cstring>

namespace {

struct Rgba {
    float r, g, b, a;  // colour premultiplied by a
};

// Premultiplied "over": top in front of bottom.
Rgba Over(Rgba top, Rgba bottom) {
    const float rest = 1.0f - top.a;
    return Rgba{top.r + bottom.r * rest, top.g + bottom.g * rest, top.b + bottom.b * rest, top.a + bottom.a * rest};
}

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Rises from 0 to 1 and falls back over one period of t in [0, 1).
float Triangle(float t) { return t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t; }

// The sample clip at pixel (x, y) of frame frameIndex, in units of the frame's height so that
// smaller frames show the same picture. The clip loops every kSampleClipFrames frames.
Rgba SamplePixel(int32_t width, int32_t height, int32_t frameIndex, int32_t x, int32_t y) {
    const float h = static_cast<float>(height);
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);  // 0 … 1 across
    const float v = (static_cast<float>(y) + 0.5f) / h;                            // 0 … 1 down
    const float px = (static_cast<float>(x) + 0.5f) / h;                           // square units
    const float aspect = static_cast<float>(width) / h;
    const int32_t step = frameIndex % kSampleClipFrames;
    const float t = static_cast<float>(step) / static_cast<float>(kSampleClipFrames - 1);

    // Backdrop: fully transparent on the left quarter, alpha rising to 1 over the next quarter,
    // opaque on the right half; a blue-to-amber ramp from top to bottom.
    const float backdropAlpha = Clamp01((u - 0.25f) * 4.0f);
    Rgba pixel{(0.1f + 0.7f * v) * backdropAlpha, (0.2f + 0.3f * v) * backdropAlpha,
               (0.8f - 0.6f * v) * backdropAlpha, backdropAlpha};

    // A white bar at 1.5 (above display white), half transparent, sweeping right to left.
    const float barCentre = (0.9f - 0.8f * t) * aspect;
    const float barDistance = px > barCentre ? px - barCentre : barCentre - px;
    if (barDistance < 0.05f) pixel = Over(Rgba{0.75f, 0.75f, 0.75f, 0.5f}, pixel);

    // A glowing disc, 4.0 at its centre and 1.0 at its rim, with a soft semi-transparent edge,
    // crossing left to right and bouncing once.
    const float discX = (0.1f + 0.8f * t) * aspect;
    const float discY = 0.3f + 0.4f * Triangle(t);
    const float radius = 0.15f;
    const float dx = px - discX;
    const float dy = v - discY;
    const float reach = (dx * dx + dy * dy) / (radius * radius);  // 0 at the centre, 1 at the rim
    if (reach < 1.0f) {
        const float alpha = reach < 0.64f ? 1.0f : (1.0f - reach) / 0.36f;
        const float glow = 1.0f + 3.0f * (1.0f - reach);
        pixel = Over(Rgba{glow * alpha, 0.55f * glow * alpha, 0.15f * glow * alpha, alpha}, pixel);
    }

    // A frame counter along the top edge: opaque green, one step longer each frame.
    if (v < 0.03f && u < static_cast<float>(step + 1) / static_cast<float>(kSampleClipFrames)) {
        pixel = Rgba{0.1f, 0.9f, 0.2f, 1.0f};
    }
    return pixel;
}

uint16_t DistinctSample(int32_t width, int32_t x, int32_t y, int32_t sample, int32_t frameIndex) {
    const int64_t index = (static_cast<int64_t>(y) * width + x) * 4 + sample;
    const int64_t start = 0x3C00 + static_cast<int64_t>(frameIndex % kDistinctPatternCount) * 1009;
    const int32_t pattern = static_cast<int32_t>((index + start) % kDistinctPatternCount);
    return static_cast<uint16_t>(pattern < 0x7C00 ? pattern : 0x8000 + (pattern - 0x7C00));
}

}  // namespace

bool ParseClipKind(const char* name, ClipKind* kind) {
    if (std::strcmp(name, "sample") == 0) {
        *kind = kClipSample;
        return true;
    }
    if (std::strcmp(name, "distinct") == 0) {
        *kind = kClipDistinct;
        return true;
    }
    return false;
}

const char* ClipKindName(ClipKind kind) { return kind == kClipSample ? "sample" : "distinct"; }

void FillClipFrame(ClipKind kind, int32_t width, int32_t height, int32_t frameIndex, uint16_t* pixels) {
    if (width <= 0 || height <= 0) return;
    uint16_t* out = pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, out += 4) {
            if (kind == kClipDistinct) {
                for (int32_t sample = 0; sample < 4; ++sample) out[sample] = DistinctSample(width, x, y, sample, frameIndex);
                continue;
            }
            const Rgba pixel = SamplePixel(width, height, frameIndex, x, y);
            out[0] = HalfFromFloat(pixel.r);
            out[1] = HalfFromFloat(pixel.g);
            out[2] = HalfFromFloat(pixel.b);
            out[3] = HalfFromFloat(pixel.a);
        }
    }
}

uint16_t HalfFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) return static_cast<uint16_t>(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
    const int32_t halfExponent = exponent - 127 + 15;
    if (halfExponent >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    uint32_t half;
    uint32_t rest;
    uint32_t halfway;
    if (halfExponent <= 0) {
        // Subnormal half: the value in units of 2^-24.
        const int32_t shift = 126 - exponent;
        if (shift > 24) return sign;
        mantissa |= 0x800000;
        half = mantissa >> shift;
        rest = mantissa & ((1u << shift) - 1);
        halfway = 1u << (shift - 1);
    } else {
        half = static_cast<uint32_t>(halfExponent) << 10 | mantissa >> 13;
        rest = mantissa & 0x1FFF;
        halfway = 0x1000;
    }
    if (rest > halfway || (rest == halfway && (half & 1) != 0)) ++half;  // may carry into infinity
    return static_cast<uint16_t>(sign | half);
}

float FloatFromHalf(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | mantissa << 13;
    } else if (exponent != 0) {
        bits = sign | static_cast<uint32_t>(exponent - 15 + 127) << 23 | mantissa << 13;
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        int32_t normalised = 127 - 15 + 1;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --normalised;
        }
        bits = sign | static_cast<uint32_t>(normalised) << 23 | (mantissa & 0x3FF) << 13;
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

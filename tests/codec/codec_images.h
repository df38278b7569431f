// Half-float images for the codec's tests and benchmarks: channel planes of chosen content,
// and the raw chunk bytes they make in a file.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "sample_clip.h"

namespace codec_images {

// Samples as channel planes: sample (c, x, y) at samples[(c × height + y) × width + x].
struct PlanarImage {
    int32_t width = 0;
    int32_t height = 0;
    std::string channels;  // one letter per channel, in file order
    std::vector<uint16_t> samples;

    uint16_t& At(int32_t c, int32_t x, int32_t y) {
        return samples[(static_cast<size_t>(c) * height + y) * width + x];
    }
    uint16_t At(int32_t c, int32_t x, int32_t y) const {
        return samples[(static_cast<size_t>(c) * height + y) * width + x];
    }
    uint16_t* Plane(int32_t c) { return samples.data() + static_cast<size_t>(c) * height * width; }
    const uint16_t* Plane(int32_t c) const { return samples.data() + static_cast<size_t>(c) * height * width; }
};

enum Content {
    kNoiseBits,      // every 16-bit pattern: NaNs, infinities, subnormals among them
    kNoisyFloat,     // finite values in [0, 4) with full-precision noise
    kSmooth,         // gradients
    kVideo8Bit,      // gradients with texture, quantised to 8 bits as decoded video is
    kConstant,       // 1.0 everywhere
    kSpecialValues,  // NaNs, infinities, subnormals, zeros and the extremes, in runs and mixed
    kRuns,           // stretches of 1 to 300 equal samples, then as many random ones, in turn
};

inline float Fraction(uint32_t bits) { return static_cast<float>(bits >> 8) / static_cast<float>(1u << 24); }

inline PlanarImage MakeImage(Content content, int32_t width, int32_t height, const std::string& channels,
                             uint32_t seed = 1) {
    PlanarImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.samples.resize(static_cast<size_t>(width) * height * channels.size());
    std::mt19937 random(seed);
    static const uint16_t kSpecials[] = {0x7E00, 0x7C01, 0xFE00, 0x7FFF, 0x7C00, 0xFC00, 0x0001, 0x03FF,
                                         0x8001, 0x83FF, 0x0000, 0x8000, 0x7BFF, 0xFBFF, 0x0400, 0x3C00};
    uint16_t runValue = 0;
    uint32_t runLeft = 0;
    bool equalRun = false;
    for (int32_t c = 0; c < static_cast<int32_t>(channels.size()); ++c) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float u = width > 1 ? static_cast<float>(x) / (width - 1) : 0.0f;
                const float v = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
                uint16_t sample = 0;
                switch (content) {
                    case kNoiseBits:
                        sample = static_cast<uint16_t>(random());
                        break;
                    case kNoisyFloat:
                        sample = HalfFromFloat(4.0f * Fraction(random()));
                        break;
                    case kSmooth:
                        sample = HalfFromFloat(0.1f + u * (1.0f + c) + 0.5f * v);
                        break;
                    case kVideo8Bit: {
                        const float texture = 0.04f * std::sin(0.9f * x + 0.4f * c) * std::cos(0.35f * y) +
                                              0.01f * (Fraction(random()) - 0.5f);
                        float level = 0.15f + 0.6f * u * v + 0.2f * v + texture;
                        level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
                        sample = HalfFromFloat(std::round(level * 255.0f) / 255.0f);
                        break;
                    }
                    case kConstant:
                        sample = 0x3C00;
                        break;
                    case kSpecialValues:
                        sample = kSpecials[(random() >> 5) % 16];
                        if ((x / 7 + y) % 3 == 0) sample = kSpecials[(x / 7 + y) % 16];
                        break;
                    case kRuns:
                        if (runLeft == 0) {
                            runLeft = 1 + random() % 300;
                            runValue = static_cast<uint16_t>(random());
                            equalRun = !equalRun;
                        }
                        --runLeft;
                        sample = equalRun ? runValue : static_cast<uint16_t>(random());
                        break;
                }
                image.At(c, x, y) = sample;
            }
        }
    }
    return image;
}

// Planes A, B, G, R (or B, G, R) of width × height HF64 pixels (R, G, B, A per pixel).
inline PlanarImage FromHostPixels(const uint16_t* pixels, int32_t width, int32_t height, bool withAlpha) {
    PlanarImage image;
    image.width = width;
    image.height = height;
    image.channels = withAlpha ? "ABGR" : "BGR";
    image.samples.resize(static_cast<size_t>(width) * height * image.channels.size());
    const int sampleOf[4] = {withAlpha ? 3 : 2, withAlpha ? 2 : 1, withAlpha ? 1 : 0, 0};
    for (int32_t c = 0; c < static_cast<int32_t>(image.channels.size()); ++c) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                image.At(c, x, y) = pixels[(static_cast<size_t>(y) * width + x) * 4 + sampleOf[c]];
            }
        }
    }
    return image;
}

// The uncompressed bytes of the chunk of lines firstLine .. firstLine + lineCount − 1: for each
// line, for each channel, the line's samples as little-endian halves.
inline std::vector<uint8_t> ChunkBytes(const PlanarImage& image, int32_t firstLine, int32_t lineCount) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(lineCount) * image.channels.size() * image.width * 2);
    for (int32_t y = firstLine; y < firstLine + lineCount; ++y) {
        for (int32_t c = 0; c < static_cast<int32_t>(image.channels.size()); ++c) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint16_t sample = image.At(c, x, y);
                bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
                bytes.push_back(static_cast<uint8_t>(sample >> 8));
            }
        }
    }
    return bytes;
}

// The request for that chunk, its samples in bytes (which must outlive the request).
inline ChunkRequest MakeRequest(const PlanarImage& image, int32_t compression, float dwaLevel, int32_t firstLine,
                                int32_t lineCount, const std::vector<uint8_t>& bytes) {
    ChunkRequest request;
    request.compression = compression;
    request.dwaLevel = dwaLevel;
    request.width = image.width;
    request.firstLine = firstLine;
    request.lineCount = lineCount;
    request.channelNames = image.channels.c_str();
    request.samples = bytes.data();
    return request;
}

}  // namespace codec_images

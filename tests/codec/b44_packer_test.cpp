// B44 and B44A's own packer against OpenEXR's C core, byte for byte: a table of blocks whose
// bytes are known, then every block of whole frames (photos, grain, titles, graphics, noise) and
// of random and extreme half values (NaN, infinities, subnormals, zeros, the largest values).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec/codec_families.h"
#include "codec_images.h"
#include "scene_frames.h"

namespace {

using codec_images::PlanarImage;

// The chunk's bytes by our packer and by the core, each kept in full (0 bytes: stored raw).
struct BothPackers {
    std::vector<uint8_t> ours, core;
};

BothPackers PackBoth(CoreCodec** core, const ChunkRequest& request) {
    const size_t rawBytes = ChunkRawBytes(request);
    BothPackers result;
    result.ours.resize(rawBytes);
    result.core.resize(rawBytes);
    result.ours.resize(CompressB44(request, rawBytes, result.ours.data(), rawBytes - 1));
    result.core.resize(CompressWithCore(core, request, rawBytes, result.core.data(), rawBytes - 1));
    return result;
}

// Index of the first differing byte, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

// Every chunk of the image through both packers, for B44 and B44A.
void ExpectEveryChunkAlike(const PlanarImage& image, const std::string& what) {
    for (int32_t compression : {kCompressionB44, kCompressionB44a}) {
        CoreCodec* core = nullptr;
        const int32_t lines = ChunkLines(compression);
        for (int32_t y = 0; y < image.height; y += lines) {
            const int32_t count = std::min(lines, image.height - y);
            const std::vector<uint8_t> raw = codec_images::ChunkBytes(image, y, count);
            const ChunkRequest request = codec_images::MakeRequest(image, compression, 45, y, count, raw);
            const BothPackers packed = PackBoth(&core, request);
            const long at = FirstDifference(packed.ours, packed.core);
            ASSERT_EQ(at, -1) << what << (compression == kCompressionB44 ? ", B44" : ", B44A") << ", chunk at line " << y
                              << ": sizes " << packed.ours.size() << " and " << packed.core.size() << ", first difference in block "
                              << at / static_cast<long>(kB44BlockBytes) << " or later";
        }
        CloseCoreCodec(core);
    }
}

// One 4 × 4 block of one channel as a chunk.
struct Block {
    const char* name;
    uint16_t samples[16];
    uint8_t first[2];  // the stored first sample, high byte first
    int shift;         // -1: a flat block of B44A
};

constexpr uint16_t kOne = 0x3C00, kNan = 0x7E00, kInf = 0x7C00, kMinusInf = 0xFC00, kMinusZero = 0x8000;
constexpr uint16_t kHalfMax = 0x7BFF, kMinusHalfMax = 0xFBFF;

const Block kBlocks[] = {
    {"1.0 everywhere", {kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne},
     {0xBC, 0x00}, -1},
    {"NaN, infinities and +0 pack as +0",
     {kNan, kInf, kMinusInf, 0, 0x7FFF, 0xFFFF, 0x7C01, kNan, kInf, 0, 0, 0, kMinusInf, kNan, 0, kInf},
     {0x80, 0x00}, -1},
    {"-0 everywhere",
     {kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero,
      kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero, kMinusZero},
     {0x7F, 0xFF}, -1},
    {"subnormals 0 to 15: shift 0, the smallest stored exactly",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0x80, 0x00}, 0},
    {"+0 beside -0: one apart in the order",
     {0, kMinusZero, 0, kMinusZero, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0x00}, 0},
    {"largest and most negative values side by side: the largest shift",
     {kHalfMax, kMinusHalfMax, kHalfMax, kMinusHalfMax, kMinusHalfMax, kHalfMax, kMinusHalfMax, kHalfMax, kHalfMax,
      kMinusHalfMax, kHalfMax, kMinusHalfMax, kMinusHalfMax, kHalfMax, kMinusHalfMax, kHalfMax},
     {0xFB, 0xFF}, 11},
    {"one step of 33 ulps needs shift 1", {0x3C00, 0x3C21, 0x3C21, 0x3C21, 0x3C00, 0x3C21, 0x3C21, 0x3C21, 0x3C00, 0x3C21,
                                             0x3C21, 0x3C21, 0x3C00, 0x3C21, 0x3C21, 0x3C21},
     {0xBC, 0x01}, 1},
    {"steps of 31 ulps fit at shift 0", {0x3C00, 0x3C1F, 0x3C1F, 0x3C1F, 0x3C00, 0x3C1F, 0x3C1F, 0x3C1F, 0x3C00, 0x3C1F,
                                           0x3C1F, 0x3C1F, 0x3C00, 0x3C1F, 0x3C1F, 0x3C1F},
     {0xBC, 0x00}, 0},
};

TEST(B44Packer, KnownBlocks) {
    for (const Block& block : kBlocks) {
        for (bool flatFields : {false, true}) {
            uint8_t packed[kB44BlockBytes] = {};
            const size_t size = PackB44Block(block.samples, flatFields, packed);
            const bool flat = block.shift < 0;
            EXPECT_EQ(size, flat && flatFields ? kB44FlatBlockBytes : kB44BlockBytes) << block.name;
            EXPECT_EQ(packed[0], block.first[0]) << block.name;
            EXPECT_EQ(packed[1], block.first[1]) << block.name;
            if (size == kB44FlatBlockBytes) {
                EXPECT_EQ(packed[2], 0xFC) << block.name;
            } else {
                EXPECT_EQ(packed[2] >> 2, flat ? 0 : block.shift) << block.name;
            }

            // The same block as a chunk of one channel, against the core.
            PlanarImage image;
            image.width = 4;
            image.height = 4;
            image.channels = "R";
            image.samples.assign(block.samples, block.samples + 16);
            const std::vector<uint8_t> raw = codec_images::ChunkBytes(image, 0, 4);
            const ChunkRequest request =
                codec_images::MakeRequest(image, flatFields ? kCompressionB44a : kCompressionB44, 45, 0, 4, raw);
            CoreCodec* core = nullptr;
            const BothPackers both = PackBoth(&core, request);
            CloseCoreCodec(core);
            EXPECT_EQ(both.ours, both.core) << block.name;
            EXPECT_EQ(both.ours, std::vector<uint8_t>(packed, packed + size)) << block.name;
        }
    }
}

TEST(B44Packer, OrderOfSamples) {
    const struct {
        uint16_t sample, ordered;
    } cases[] = {{0x7FFF, 0x8000}, {0x7C01, 0x8000}, {kInf, 0x8000}, {kHalfMax, 0xFBFF}, {0x0001, 0x8001}, {0, 0x8000},
                 {kMinusZero, 0x7FFF}, {0x8001, 0x7FFE}, {kMinusHalfMax, 0x0400}, {kMinusInf, 0x8000}, {0xFFFF, 0x8000}};
    for (const auto& c : cases) EXPECT_EQ(B44OrderedSample(c.sample), c.ordered) << std::hex << c.sample;
}

// Whole frames of every kind the benchmarks export, each block of each channel.
TEST(B44Packer, EveryBlockOfTheBenchFramesAsTheCore) {
    for (int kind = 0; kind < scene_frames::kSceneKindCount; ++kind) {
        const PlanarImage image = scene_frames::MakeSceneFrame(static_cast<scene_frames::SceneKind>(kind), 1920, 1080, 0);
        ExpectEveryChunkAlike(image, scene_frames::kSceneKindNames[kind]);
    }
    std::vector<uint16_t> pixels(size_t{1920} * 1080 * 4);
    FillClipFrame(kClipSample, 1920, 1080, 20, pixels.data());
    ExpectEveryChunkAlike(codec_images::FromHostPixels(pixels.data(), 1920, 1080, true), "sample clip");
    ExpectEveryChunkAlike(codec_images::MakeImage(codec_images::kVideo8Bit, 1920, 1080, "BGR", 7), "8-bit video");
    ExpectEveryChunkAlike(codec_images::MakeImage(codec_images::kNoisyFloat, 1920, 1080, "ABGR", 11), "noisy float");
}

// Random blocks: every bit pattern, the special values mixed and in runs, and blocks whose samples
// spread 2^0 to 2^15 around a random one (every shift, rounding ties, signs crossing), at widths
// and heights that are not multiples of 4 (the edges repeat the last column and line).
TEST(B44Packer, RandomAndExtremeBlocksAsTheCore) {
    const struct {
        const char* name;
        codec_images::Content content;
        int32_t width, height;
    } images[] = {{"every bit pattern", codec_images::kNoiseBits, 4096, 96},
                  {"special values", codec_images::kSpecialValues, 1027, 67},
                  {"runs and noise", codec_images::kRuns, 2050, 35}};
    for (const auto& c : images) {
        ExpectEveryChunkAlike(codec_images::MakeImage(c.content, c.width, c.height, "ABGR", 5), c.name);
    }
    std::mt19937 random(32);
    PlanarImage spread;
    spread.width = 4093;
    spread.height = 64 * 4 + 2;
    spread.channels = "BGR";
    spread.samples.resize(size_t{3} * spread.width * spread.height);
    // Each 4 × 4 block around its own centre and spread.
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t by = 0; by < spread.height; by += 4) {
            for (int32_t bx = 0; bx < spread.width; bx += 4) {
                const uint32_t centre = random() & 0xFFFF;
                const uint32_t reach = 1u << (random() % 16);
                for (int32_t y = by; y < std::min(by + 4, spread.height); ++y) {
                    for (int32_t x = bx; x < std::min(bx + 4, spread.width); ++x) {
                        spread.At(c, x, y) = static_cast<uint16_t>(centre + random() % (2 * reach + 1) - reach);
                    }
                }
            }
        }
    }
    ExpectEveryChunkAlike(spread, "spread blocks");
}

// A block of one repeated sample is packed once and its bytes given again for the next blocks of
// that sample: a block that differs from it in any one sample, or repeats another sample, must be
// packed anew. Runs of flat blocks of a few values (1.0, +0, -0, a NaN, the largest half), each
// broken by blocks that differ in one sample at each of the 16 places, by a little or in sign;
// rows of 4 and, below them, a shorter last row whose blocks repeat the last line.
TEST(B44Packer, RepeatedFlatBlocksAsTheCore) {
    const uint16_t values[] = {0x3C00, 0x0000, 0x8000, 0x7E00, 0x7BFF};
    std::vector<std::vector<uint16_t>> blocks;  // 16 samples each, row by row
    for (uint16_t value : values) {
        const std::vector<uint16_t> flat(16, value);
        blocks.push_back(flat);
        for (int place = 0; place < 16; ++place) {
            for (uint16_t change : {uint16_t{1}, uint16_t{0x8000}}) {
                std::vector<uint16_t> broken = flat;
                broken[place] = static_cast<uint16_t>(value ^ change);
                blocks.push_back(broken);
                blocks.push_back(flat);
            }
        }
        blocks.push_back(flat);
    }
    PlanarImage image;
    image.width = static_cast<int32_t>(4 * blocks.size());
    image.height = 7;
    image.channels = "ABGR";
    image.samples.resize(size_t{4} * image.width * image.height);
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                // Each channel starts the blocks at another place, so that channels meet other values.
                const std::vector<uint16_t>& block = blocks[(static_cast<size_t>(x / 4) + 7 * c) % blocks.size()];
                image.At(c, x, y) = block[4 * (y % 4) + x % 4];
            }
        }
    }
    ExpectEveryChunkAlike(image, "repeated flat blocks");
}

// Near the end of the room a flat block still fits where a whole one would not; the chunk is
// stored raw exactly when the core's would be.
TEST(B44Packer, SmallChunksStoredRawAsTheCoreDoes) {
    for (int32_t width : {1, 2, 3, 4, 5, 8, 9}) {
        for (int32_t height : {1, 2, 4, 5}) {
            for (codec_images::Content content : {codec_images::kConstant, codec_images::kNoiseBits}) {
                const PlanarImage image = codec_images::MakeImage(content, width, height, "ABGR", 9);
                ExpectEveryChunkAlike(image, std::to_string(width) + "x" + std::to_string(height));
            }
        }
    }
}

}  // namespace

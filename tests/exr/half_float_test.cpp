// The half-float rules case by case: the conversions, the table of edge cases of the division,
// and every row path on the same cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "exr/half_float.h"
#include "exr/pixel_rows.h"

namespace {

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(HalfExponentScale, HoldsTwoToTheExponentMinus25) {
    EXPECT_EQ(halfExponentScale[0], std::ldexp(1.0f, -24));
    for (int e = 1; e < kHalfExponentCount; ++e) EXPECT_EQ(halfExponentScale[e], std::ldexp(1.0f, e - 25)) << e;
    EXPECT_EQ(halfExponentScale[25], 1.0f);
    EXPECT_EQ(halfExponentScale[31], 64.0f);
}

TEST(HalfToFloat, GivesExactValuesAndKeepsNanPayloads) {
    const struct {
        uint16_t half;
        uint32_t bits;
    } cases[] = {
        {0x0000, 0x00000000}, {0x8000, 0x80000000},  // −0 stays negative
        {0x0001, 0x33800000}, {0x8001, 0xB3800000},  // 2^−24
        {0x03FF, 0x387FC000},                        // largest subnormal
        {0x0400, 0x38800000}, {0x3C00, 0x3F800000}, {0xC000, 0xC0000000}, {0x7BFF, 0x477FE000},
        {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000},
        {0x7C01, 0x7F802000},  // a signalling NaN stays signalling here
        {0x7E00, 0x7FC00000}, {0xFFFF, 0xFFFFE000},
    };
    for (const auto& c : cases) EXPECT_EQ(Bits(HalfToFloat(c.half)), c.bits) << std::hex << c.half;
}

TEST(FloatToHalf, TruncatesSaturatesAndFloors) {
    const struct {
        uint32_t bits;
        uint16_t half;
    } cases[] = {
        {0x3F800000, 0x3C00},
        {0x3F801FFF, 0x3C00},  // just below the next half: truncated, not rounded
        {0x3F802000, 0x3C01},
        {0x477FE000, 0x7BFF}, {0x477FFFFF, 0x7BFF},  // 65504 … 65535.99: truncated to 65504
        {0x47800000, 0x7BFF}, {0xC7800000, 0xFBFF},  // 65536 saturates and never becomes infinity
        {0x7F7FFFFF, 0x7BFF},
        {0x7F800000, 0x7C00}, {0xFF800000, 0xFC00},
        {0x7FC00000, 0x7E00}, {0x7F802000, 0x7C01},
        {0x7F800001, 0x7C01}, {0xFF801FFF, 0xFC01},  // a payload below the kept bits stays a NaN
        {0x38800000, 0x0400},                        // 2^−14, the smallest normal
        {0x387FFFFF, 0x03FF},                        // just below: the largest subnormal
        {0x33800000, 0x0001}, {0x33FFFFFF, 0x0001},  // 2^−24 and just below 2^−23
        {0x337FFFFF, 0x0001},                        // below 2^−24: the floor
        {0x00000000, 0x0001}, {0x80000000, 0x8001},  // zero too
        {0x00000001, 0x0001}, {0x807FFFFF, 0x8001},  // binary32 subnormals
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToHalf(FromBits(c.bits)), c.half) << std::hex << c.bits;
}

struct DivisionCase {
    uint16_t colour, alpha, written;
};

// Every edge case of the rules, with a few patterns standing for "any colour".
const DivisionCase kDivisionCases[] = {
    {0x1234, 0x3C00, 0x1234}, {0x7C01, 0x3C00, 0x7C01}, {0xFFFF, 0x3C00, 0xFFFF},  // alpha 1.0
    {0x3800, 0x0000, 0x3800}, {0x7C01, 0x0000, 0x7C01}, {0x0000, 0x8000, 0x0000},  // alpha ±0
    {0xFBFF, 0x8000, 0xFBFF},
    {0x3800, 0x3800, 0x3C00},  // 0.5 / 0.5
    {0x0000, 0x3800, 0x0001},  // zero is floored
    {0x8000, 0x3800, 0x8001},
    {0x3800, 0xB800, 0xBC00},  // negative alpha
    {0x7BFF, 0x3800, 0x7BFF},  // 131008 saturates
    {0x7C00, 0x3800, 0x7C00},  // infinity stays
    {0x3C00, 0x7E00, 0x7E00},  // NaN alpha: its NaN comes out
    {0x3C00, 0x7C00, 0x0001},  // infinite alpha: 1 × 0, floored
    {0x0001, 0x0001, 0x3C00},
    {0x3555, 0x3C01, 0x3553},  // truncated, not rounded
    {0x3468, 0x3468, 0x3BFF},  // reciprocal then truncation
    {0x7C01, 0x3800, 0x7E01},  // a signalling NaN comes out quiet
    {0x7C01, 0x7E00, 0x7E01},  // both NaN: the colour's
    {0xFE05, 0x7D00, 0xFE05},
    {0x7D00, 0xFC01, 0x7F00},
    {0x7C00, 0x7C00, 0xFE00},  // ∞ × 0: the processor's default NaN
    {0xFC00, 0xFC00, 0xFE00},
    {0x3C00, 0xFC00, 0x8001},  // 1 × −0
};

TEST(DivideByAlpha, FollowsTheRulesOnEveryEdgeCase) {
    for (const DivisionCase& c : kDivisionCases) {
        EXPECT_EQ(DivideByAlpha(c.colour, c.alpha), c.written) << std::hex << c.colour << " / " << c.alpha;
    }
}

// Each case fills a whole row so that it passes through the vector steps as well as the tail.
TEST(SplitPixelsIntoChannels, EveryPathGivesTheEdgeCasesAndKeepsAlpha) {
    for (int path = 0; path < kRowPathCount; ++path) {
        if (!IsRowPathSupported(static_cast<RowPath>(path))) continue;
        for (const DivisionCase& c : kDivisionCases) {
            const size_t count = 37;
            std::vector<uint16_t> pixels;
            for (size_t x = 0; x < count; ++x) pixels.insert(pixels.end(), {c.colour, c.colour, c.colour, c.alpha});
            std::vector<uint16_t> runs(4 * count);
            uint8_t* at = reinterpret_cast<uint8_t*>(runs.data());
            SplitPixelsIntoChannels(static_cast<RowPath>(path), pixels.data(), count, 1,
                                    ChannelRuns{at, at + 2 * count, at + 4 * count, at + 6 * count});
            for (size_t x = 0; x < count; ++x) {
                ASSERT_EQ(runs[x], c.alpha) << RowPathName(static_cast<RowPath>(path));
                for (int channel = 1; channel < 4; ++channel) {
                    ASSERT_EQ(runs[channel * count + x], c.written)
                        << RowPathName(static_cast<RowPath>(path)) << std::hex << " " << c.colour << " / " << c.alpha
                        << " pixel " << x;
                }
            }
        }
    }
}

TEST(SplitPixelsIntoChannels, WithoutDivisionEveryPathOnlyRegroups) {
    for (int path = 0; path < kRowPathCount; ++path) {
        if (!IsRowPathSupported(static_cast<RowPath>(path))) continue;
        for (size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100}) {
            std::vector<uint16_t> pixels(4 * count);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(0x9E37 * i + 0x7C01);
            std::vector<uint16_t> runs(4 * count + 1, 0xAAAA);  // one guard sample past the end
            uint8_t* at = reinterpret_cast<uint8_t*>(runs.data());
            SplitPixelsIntoChannels(static_cast<RowPath>(path), pixels.data(), count, 0,
                                    ChannelRuns{at, at + 2 * count, at + 4 * count, at + 6 * count});
            for (size_t x = 0; x < count; ++x) {
                for (int channel = 0; channel < 4; ++channel) {
                    ASSERT_EQ(runs[channel * count + x], pixels[4 * x + 3 - channel])
                        << RowPathName(static_cast<RowPath>(path)) << " count " << count << " x " << x;
                }
            }
            EXPECT_EQ(runs[4 * count], 0xAAAA);
        }
    }
}

TEST(RowPaths, TheFastestIsSupportedAndScalarAlwaysIs) {
    EXPECT_TRUE(IsRowPathSupported(kRowPathScalar));
    EXPECT_TRUE(IsRowPathSupported(FastestRowPath()));
    EXPECT_FALSE(IsRowPathSupported(kRowPathCount));
}

}  // namespace

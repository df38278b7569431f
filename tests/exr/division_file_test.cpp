// Whole files with the division on: special colours and alphas written byte for byte on every
// row path (through the Win32 file layer when run under Wine), alpha untouched, and the
// caller's floating-point mode neither used nor disturbed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exr/exr_writer.h"
#include "exr/exr_writer_path.h"
#include "exr/half_float.h"
#include "test_files.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

struct PixelCase {
    uint16_t r, g, b, a;
    uint16_t writtenR, writtenG, writtenB;
};

// Expected values worked out by hand from the rules.
const PixelCase kPixelCases[] = {
    {0x1234, 0xFBFF, 0x7E05, 0x3C00, 0x1234, 0xFBFF, 0x7E05},  // alpha 1.0 keeps everything, NaN too
    {0x5555, 0x7C01, 0x0001, 0x0000, 0x5555, 0x7C01, 0x0001},  // alpha 0
    {0x3800, 0xC000, 0x0000, 0x8000, 0x3800, 0xC000, 0x0000},  // alpha −0
    {0x3800, 0x0000, 0x8000, 0x3800, 0x3C00, 0x0001, 0x8001},  // 0.5: zeros floored
    {0x3800, 0x7BFF, 0x7C00, 0xB800, 0xBC00, 0xFBFF, 0xFC00},  // −0.5: signs flip, saturation
    {0x7BFF, 0x7C00, 0xFC00, 0x3800, 0x7BFF, 0x7C00, 0xFC00},
    {0x3C00, 0x7C01, 0xFE00, 0x7E00, 0x7E00, 0x7E01, 0xFE00},  // NaN alpha; both NaN: the colour's
    {0x3C00, 0x7C00, 0x0000, 0x7C00, 0x0001, 0xFE00, 0x0001},  // infinite alpha: zeros, ∞ × 0
    {0x0001, 0x8001, 0x03FF, 0x0001, 0x3C00, 0xBC00, 0x63FE},  // smallest subnormal alpha
    {0x3555, 0x3555, 0x3555, 0x3C01, 0x3553, 0x3553, 0x3553},  // truncated, not rounded
    {0x3468, 0x3468, 0x3468, 0x3468, 0x3BFF, 0x3BFF, 0x3BFF},
    {0x7C01, 0xFC01, 0x7D00, 0x3800, 0x7E01, 0xFE01, 0x7F00},  // signalling NaNs come out quiet
    {0x0400, 0x0200, 0x7A00, 0x3800, 0x0800, 0x0400, 0x7BFF},  // subnormal to normal, saturation
    {0x0001, 0x0003, 0x0400, 0x4000, 0x0001, 0x0001, 0x0200},  // below 2^−24: the floor
    {0x3C00, 0xBC00, 0x7BFF, 0x7BFF, 0x0100, 0x8100, 0x3C00},  // alpha 65504
    {0x3C00, 0xFC00, 0x7E00, 0xFE00, 0xFE00, 0xFE00, 0x7E00},  // negative NaN alpha
    {0x3C00, 0xBC00, 0xFC00, 0xFC00, 0x8001, 0x0001, 0xFE00},  // −∞ alpha
};
constexpr int kCaseCount = sizeof kPixelCases / sizeof kPixelCases[0];

// Row 0 holds the cases in order, row 1 reversed, so that each meets the vector steps and the tail.
const PixelCase& CaseAt(int x, int y) { return kPixelCases[y == 0 ? x : kCaseCount - 1 - x]; }

std::vector<uint16_t> CasePixels() {
    std::vector<uint16_t> pixels;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseCount; ++x) {
            const PixelCase& c = CaseAt(x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return pixels;
}

void Append(std::vector<uint8_t>& bytes, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The whole expected file: the header as any 17 × 2 file has it, then the table and blocks.
std::vector<uint8_t> ExpectedFile(const std::vector<uint8_t>& header) {
    std::vector<uint8_t> bytes(header.begin(), header.begin() + kExrHeaderBytes);
    const uint32_t blockBytes = 8 + 8 * kCaseCount;
    for (uint32_t y = 0; y < 2; ++y) Append(bytes, static_cast<uint32_t>(kExrHeaderBytes) + 16 + y * blockBytes, 8);
    for (int y = 0; y < 2; ++y) {
        Append(bytes, y, 4);
        Append(bytes, 8 * kCaseCount, 4);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, CaseAt(x, y).a, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, CaseAt(x, y).writtenB, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, CaseAt(x, y).writtenG, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, CaseAt(x, y).writtenR, 2);
    }
    return bytes;
}

TEST(DivisionFile, SpecialColoursAndAlphasByteForByteOnEveryPath) {
    ScratchDirectory directory;
    const std::vector<uint16_t> pixels = CasePixels();
    const std::string plainPath = directory.File("plain.exr");
    ASSERT_EQ(WriteExrFrame(pixels.data(), kCaseCount, 2, Text(plainPath).c_str(), 0), 1);
    const std::vector<uint8_t> plain = ReadBytes(plainPath);
    const std::vector<uint8_t> expected = ExpectedFile(plain);
    ASSERT_EQ(plain.size(), expected.size());

    const std::string dividedPath = directory.File("divided.exr");
    ASSERT_EQ(WriteExrFrame(pixels.data(), kCaseCount, 2, Text(dividedPath).c_str(), 1), 1);
    EXPECT_TRUE(ReadBytes(dividedPath) == expected) << "the fastest path, " << RowPathName(FastestRowPath());

    for (int path = 0; path < kRowPathCount; ++path) {
        const RowPath rowPath = static_cast<RowPath>(path);
        if (!IsRowPathSupported(rowPath)) continue;
        ASSERT_EQ(WriteExrFrameOnPath(pixels.data(), kCaseCount, 2, Text(dividedPath).c_str(), 1, rowPath), 1);
        const std::vector<uint8_t> divided = ReadBytes(dividedPath);
        ASSERT_EQ(divided.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(divided[i], expected[i]) << RowPathName(rowPath) << " byte " << i;
        }
        // Everything but the colour runs (header, table, block prefixes, A) equals the plain file.
        const size_t tableEnd = kExrHeaderBytes + 16;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + tableEnd, divided.begin()));
        for (int y = 0; y < 2; ++y) {
            const size_t block = tableEnd + y * (8 + 8 * kCaseCount);
            EXPECT_TRUE(std::equal(plain.begin() + block, plain.begin() + block + 8 + 2 * kCaseCount,
                                   divided.begin() + block)) << RowPathName(rowPath) << " row " << y;
        }
    }
}

TEST(DivisionFile, WideRowsThroughTheTileGiveTheSameSamples) {
    // A row too wide for the 1 MiB write buffer goes channel by channel; its samples must not change.
    ScratchDirectory directory;
    const int width = 140000;
    std::vector<uint16_t> pixels(4 * static_cast<size_t>(width));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(0x9E37 * i ^ i >> 3);
    for (int divide : {0, 1}) {
        const std::string path = directory.File("wide.exr");
        ASSERT_EQ(WriteExrFrame(pixels.data(), width, 1, Text(path).c_str(), divide), 1);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), ExrFileBytes(width, 1));
        const size_t data = kExrHeaderBytes + 8 + 8;
        for (int x = 0; x < width; ++x) {
            const uint16_t* p = &pixels[4 * static_cast<size_t>(x)];
            const uint16_t expected[4] = {p[3], divide ? DivideByAlpha(p[2], p[3]) : p[2],
                                          divide ? DivideByAlpha(p[1], p[3]) : p[1],
                                          divide ? DivideByAlpha(p[0], p[3]) : p[0]};
            for (int channel = 0; channel < 4; ++channel) {
                const size_t at = data + 2 * (static_cast<size_t>(channel) * width + x);
                ASSERT_EQ(bytes[at] | bytes[at + 1] << 8, expected[channel]) << "x " << x << " channel " << channel;
            }
        }
    }
}

#if defined(__x86_64__)
TEST(DivisionFile, HostFloatModeNeitherChangesTheBytesNorIsLost) {
    ScratchDirectory directory;
    const std::vector<uint16_t> pixels = CasePixels();
    const std::string path = directory.File("mode.exr");
    ASSERT_EQ(WriteExrFrame(pixels.data(), kCaseCount, 2, Text(path).c_str(), 1), 1);
    const std::vector<uint8_t> expected = ReadBytes(path);

    // Round toward zero, flush-to-zero, denormals-are-zero and invalid/divide-by-zero unmasked:
    // the division would trap or round differently if it ran in this mode.
    const unsigned hostMode = 0x6000 | 0x8000 | 0x0040 | (0x1F80 & ~0x0280u);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(hostMode);
    const int32_t result = WriteExrFrame(pixels.data(), kCaseCount, 2, Text(path).c_str(), 1);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(after, hostMode);
    EXPECT_TRUE(ReadBytes(path) == expected);
}
#endif

}  // namespace

// Whole files with the division on: special colours and alphas written byte for byte on every
// row path (through the Win32 file layer when run under Wine), alpha untouched, and the
// caller's floating-point mode neither used nor disturbed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_writer.h"
#include "exr/half_float.h"
#include "division_cases.h"
#include "test_files.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

using division_cases::AllCasesFrame;
using division_cases::CaseFrame;
using division_cases::CasePixels;
using division_cases::ExpectedFile;
using division_cases::kCaseCount;

// The colours as worked out by hand, in the fixed layout: a divided file differs from the plain
// one only in its colour runs.
TEST(DivisionFile, SpecialColoursAndAlphasByteForByteOnEveryPath) {
    ScratchDirectory directory;
    const CaseFrame frame = AllCasesFrame();
    const std::string plainPath = directory.File("plain.exr");
    ASSERT_EQ(WriteExrFrame(frame.host.data(), kCaseCount, 2, Text(plainPath).c_str(), 0), 1);
    const std::vector<uint8_t> plain = ReadBytes(plainPath);
    EXPECT_TRUE(plain == ExpectedFile(frame, false));
    const std::vector<uint8_t> expected = ExpectedFile(frame, true);
    ASSERT_EQ(expected.size(), plain.size());

    const std::string dividedPath = directory.File("divided.exr");
    ASSERT_EQ(WriteExrFrame(frame.host.data(), kCaseCount, 2, Text(dividedPath).c_str(), 1), 1);
    EXPECT_TRUE(ReadBytes(dividedPath) == expected) << "the fastest path, " << RowPathName(FastestRowPath());

    for (int path = 0; path < kRowPathCount; ++path) {
        const RowPath rowPath = static_cast<RowPath>(path);
        if (!IsRowPathSupported(rowPath)) continue;
        ASSERT_EQ(WriteExrFrameWithRowPath(frame.host.data(), UncompressedFormat(kCaseCount, 2), Text(dividedPath).c_str(), 1,
                                           rowPath),
                  1);
        const std::vector<uint8_t> divided = ReadBytes(dividedPath);
        ASSERT_EQ(divided.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(divided[i], expected[i]) << RowPathName(rowPath) << " byte " << i;
        }
        // Header, offset table, and each block's prefix and A run: the plain file's bytes.
        const size_t tableEnd = kExrHeaderBytes + 16;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + tableEnd, divided.begin())) << RowPathName(rowPath);
        for (int y = 0; y < 2; ++y) {
            const size_t block = tableEnd + y * (8 + 8 * kCaseCount);
            EXPECT_TRUE(std::equal(plain.begin() + block, plain.begin() + block + 8 + 2 * kCaseCount, divided.begin() + block))
                << RowPathName(rowPath) << " row " << y;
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

// Pixels whose colours and alphas cover the special cases of the division, with the values
// worked out by hand from the rules, and the whole file expected for them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace division_cases {

constexpr size_t kHeaderBytes = 331;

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
inline const PixelCase& CaseAt(int x, int y) { return kPixelCases[y == 0 ? x : kCaseCount - 1 - x]; }

inline std::vector<uint16_t> CasePixels() {
    std::vector<uint16_t> pixels;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseCount; ++x) {
            const PixelCase& c = CaseAt(x, y);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return pixels;
}

inline void Append(std::vector<uint8_t>& bytes, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The attribute a divided file's header holds right before lineOrder: its name, its type, its
// size (3) and its value, with no terminator.
constexpr char kDivisionAttribute[] = "dividedByAlpha\0string\0\3\0\0\0RGB";
constexpr size_t kDivisionAttributeBytes = sizeof kDivisionAttribute - 1;
static_assert(kDivisionAttributeBytes == 29, "name 15, type 7, size 4, value 3");

// Returns the header of a file of 17 × 2 (the first kHeaderBytes of plainFile, any such file
// written with the division off), with the division's attribute when divided.
inline std::vector<uint8_t> ExpectedHeader(const std::vector<uint8_t>& plainFile, bool divided) {
    std::vector<uint8_t> bytes(plainFile.begin(), plainFile.begin() + kHeaderBytes);
    if (!divided) return bytes;
    static const char kLineOrder[] = "lineOrder";
    const auto at = std::search(bytes.begin(), bytes.end(), kLineOrder, kLineOrder + sizeof kLineOrder);
    bytes.insert(at, kDivisionAttribute, kDivisionAttribute + kDivisionAttributeBytes);
    return bytes;
}

// Returns the file expected for CasePixels, its header from ExpectedHeader; with divided false,
// the colours as the host delivered them.
inline std::vector<uint8_t> ExpectedFile(const std::vector<uint8_t>& plainFile, bool divided = true) {
    std::vector<uint8_t> bytes = ExpectedHeader(plainFile, divided);
    const uint32_t headerBytes = static_cast<uint32_t>(bytes.size());
    const uint32_t blockBytes = 8 + 8 * kCaseCount;
    for (uint32_t y = 0; y < 2; ++y) Append(bytes, headerBytes + 16 + y * blockBytes, 8);
    for (int y = 0; y < 2; ++y) {
        Append(bytes, y, 4);
        Append(bytes, 8 * kCaseCount, 4);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, CaseAt(x, y).a, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, divided ? CaseAt(x, y).writtenB : CaseAt(x, y).b, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, divided ? CaseAt(x, y).writtenG : CaseAt(x, y).g, 2);
        for (int x = 0; x < kCaseCount; ++x) Append(bytes, divided ? CaseAt(x, y).writtenR : CaseAt(x, y).r, 2);
    }
    return bytes;
}

}  // namespace division_cases

// Pixels whose colours and alphas cover the special cases of the division, with the values
// worked out by hand from the rules, and the whole files expected for them.
#pragma once
#include <cstdint>
#include <vector>

#include "fixed_layout_file.h"

namespace division_cases {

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

// A frame of cases: its host pixels (HF64), and the same pixels as written with the division on.
struct CaseFrame {
    int32_t width;
    int32_t height;
    std::vector<uint16_t> host;
    std::vector<uint16_t> divided;
};

inline void AddCase(CaseFrame& frame, const PixelCase& c) {
    frame.host.insert(frame.host.end(), {c.r, c.g, c.b, c.a});
    frame.divided.insert(frame.divided.end(), {c.writtenR, c.writtenG, c.writtenB, c.a});
}

// Returns every case in one kCaseCount × 2 frame, placed by CaseAt.
inline CaseFrame AllCasesFrame() {
    CaseFrame frame{kCaseCount, 2, {}, {}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseCount; ++x) AddCase(frame, CaseAt(x, y));
    }
    return frame;
}

// Returns the case alone, as a 1 × 1 frame.
inline CaseFrame SingleCaseFrame(const PixelCase& c) {
    CaseFrame frame{1, 1, {}, {}};
    AddCase(frame, c);
    return frame;
}

inline std::vector<uint16_t> CasePixels() { return AllCasesFrame().host; }

// Returns the whole file expected for frame: the fixed layout, whose header is the same divided or
// not, with the colours worked out by hand when divided and as the host delivered them otherwise.
inline std::vector<uint8_t> ExpectedFile(const CaseFrame& frame, bool divided) {
    return fixed_layout::File((divided ? frame.divided : frame.host).data(), frame.width, frame.height);
}

}  // namespace division_cases

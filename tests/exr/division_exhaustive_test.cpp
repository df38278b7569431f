// Every (colour, alpha) pair: the scalar division against a reference built another way, and
// every row path this processor runs against the scalar division.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exr/half_float.h"
#include "exr/pixel_rows.h"

namespace {

// The reference works in double precision on decoded values and rounds to binary32 only where
// the rules do, then builds the half pattern from the value's binary exponent. Double rounding
// through 53 bits gives the correctly rounded binary32 quotient and product (53 ≥ 2 × 24 + 2).
double HalfValue(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const double magnitude = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

bool IsNanHalf(uint16_t half) { return (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0; }
bool IsInfiniteHalf(uint16_t half) { return (half & 0x7FFF) == 0x7C00; }

// The largest half not above the magnitude (truncation), at most 65504, at least 2^−24.
uint16_t HalfOfValue(double value) {
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    if (magnitude >= 65504.0) return sign | 0x7BFF;
    if (magnitude < 0x1p-14) {
        const int subnormal = static_cast<int>(magnitude * 0x1p24);  // truncates
        return static_cast<uint16_t>(sign | (subnormal == 0 ? 1 : subnormal));
    }
    const int exponent = std::ilogb(magnitude);  // magnitude in [2^exponent, 2^(exponent + 1))
    const int mantissa = static_cast<int>((std::scalbn(magnitude, -exponent) - 1.0) * 1024.0);
    return static_cast<uint16_t>(sign | (exponent + 15) << 10 | mantissa);
}

// Every half's value, decoded once.
struct HalfValues {
    double value[65536];
    HalfValues() {
        for (uint32_t half = 0; half < 65536; ++half) value[half] = HalfValue(static_cast<uint16_t>(half));
    }
};
const HalfValues& DecodedHalves() {
    static const HalfValues values;
    return values;
}

uint16_t ReferenceDivision(uint16_t colour, uint16_t alpha) {
    if (alpha == 0x3C00 || (alpha & 0x7FFF) == 0) return colour;
    if (IsNanHalf(colour)) return colour | 0x0200;  // the colour's NaN, quiet
    if (IsNanHalf(alpha)) return alpha | 0x0200;    // 1 / NaN is that NaN, quiet
    if (IsInfiniteHalf(alpha)) {
        // The reciprocal is a zero of alpha's sign. Infinity × 0 is invalid: x86 then gives its
        // default NaN, negative and quiet. Everything else becomes a signed zero, then the floor.
        if (IsInfiniteHalf(colour)) return 0xFE00;
        return ((colour ^ alpha) & 0x8000) | 0x0001;
    }
    if (IsInfiniteHalf(colour)) return ((colour ^ alpha) & 0x8000) | 0x7C00;
    const HalfValues& halves = DecodedHalves();
    const float reciprocal = static_cast<float>(1.0 / halves.value[alpha]);
    const float product = static_cast<float>(halves.value[colour] * static_cast<double>(reciprocal));
    return HalfOfValue(product);
}

constexpr uint32_t kHalfPatterns = 65536;
#if defined(__SANITIZE_ADDRESS__)
#define TAVELIN_INSTRUMENTED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVELIN_INSTRUMENTED_BUILD 1
#endif
#endif
#if defined(TAVELIN_INSTRUMENTED_BUILD)
// Instrumented builds take every 31st alpha (a prime step: every exponent and sign, and the low
// mantissa bits in every pattern) with all colours; the uninstrumented builds check all pairs.
constexpr uint32_t kAlphaStride = 31;
#else
constexpr uint32_t kAlphaStride = 1;
#endif
// Three colours per pixel, padded to whole 16-pixel steps so that every colour goes through
// the vector code of every path (the last pixels repeat the first colours).
constexpr size_t kRowPixels = (kHalfPatterns / 3 + 16) / 16 * 16;

struct Mismatches {
    std::mutex lock;
    std::vector<std::string> first;
    std::atomic<uint64_t> count{0};

    void Note(const char* what, uint32_t colour, uint32_t alpha, uint32_t got, uint32_t expected) {
        if (count.fetch_add(1) >= 10) return;
        char line[160];
        std::snprintf(line, sizeof line, "%s: colour %04X alpha %04X gave %04X, expected %04X", what, colour, alpha, got,
                      expected);
        std::lock_guard<std::mutex> guard(lock);
        first.push_back(line);
    }
};

void CheckAlpha(uint16_t alpha, const std::vector<RowPath>& paths, Mismatches& mismatches,
                std::vector<uint16_t>& pixels, std::vector<uint16_t>& runs, std::vector<uint16_t>& expected) {
    for (uint32_t colour = 0; colour < kHalfPatterns; ++colour) {
        expected[colour] = DivideByAlpha(static_cast<uint16_t>(colour), alpha);
        const uint16_t reference = ReferenceDivision(static_cast<uint16_t>(colour), alpha);
        if (expected[colour] != reference) mismatches.Note("scalar vs reference", colour, alpha, expected[colour], reference);
    }
    for (size_t x = 0; x < kRowPixels; ++x) pixels[4 * x + 3] = alpha;
    uint8_t* at = reinterpret_cast<uint8_t*>(runs.data());
    const ChannelRuns channelRuns{at, at + 2 * kRowPixels, at + 4 * kRowPixels, at + 6 * kRowPixels};
    for (RowPath path : paths) {
        SplitPixelsIntoChannels(path, pixels.data(), kRowPixels, 1, channelRuns);
        for (size_t x = 0; x < kRowPixels; ++x) {
            if (runs[x] != alpha) mismatches.Note(RowPathName(path), 0, alpha, runs[x], alpha);
            for (int sample = 0; sample < 3; ++sample) {
                const uint16_t colour = pixels[4 * x + sample];
                const uint16_t got = runs[(3 - sample) * kRowPixels + x];
                if (got != expected[colour]) mismatches.Note(RowPathName(path), colour, alpha, got, expected[colour]);
            }
        }
    }
}

TEST(DivisionExhaustive, EveryPairOnEveryPathMatchesTheRules) {
    std::vector<RowPath> paths;
    for (int path = kRowPathScalar + 1; path < kRowPathCount; ++path) {
        if (IsRowPathSupported(static_cast<RowPath>(path))) paths.push_back(static_cast<RowPath>(path));
    }
    std::string checked = "scalar";
    for (RowPath path : paths) checked += std::string(" ") + RowPathName(path);
    RecordProperty("paths", checked);
    std::printf("every colour, alphas in steps of %u, on: %s\n", kAlphaStride, checked.c_str());

    DecodedHalves();
    Mismatches mismatches;
    std::atomic<uint32_t> nextAlpha{0};
    auto work = [&] {
        std::vector<uint16_t> pixels(4 * kRowPixels), runs(4 * kRowPixels), expected(kHalfPatterns);
        for (size_t x = 0; x < kRowPixels; ++x) {
            for (int sample = 0; sample < 3; ++sample) pixels[4 * x + sample] = static_cast<uint16_t>(3 * x + sample);
        }
        for (uint32_t alpha; (alpha = nextAlpha.fetch_add(kAlphaStride)) < kHalfPatterns;) {
            CheckAlpha(static_cast<uint16_t>(alpha), paths, mismatches, pixels, runs, expected);
        }
    };
    const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();

    for (const std::string& line : mismatches.first) ADD_FAILURE() << line;
    EXPECT_EQ(mismatches.count.load(), 0u);
}

}  // namespace

// The x86 row paths: SSE2 for every 64-bit processor, F16C and AVX2 where the processor has
// them. Each gives the bits of the scalar rules in half_float.cpp for every input.
#include "exr/pixel_rows_x86.h"

#if defined(TAVELIN_X86_ROW_PATHS)
#include <immintrin.h>

#include "common/host_pixels.h"

#define TAVELIN_TARGET_F16C __attribute__((target("avx,f16c,sse4.1")))
#define TAVELIN_TARGET_AVX2 __attribute__((target("avx2,f16c")))

namespace {

constexpr size_t kPixelsPerStep128 = 8;   // four 16-byte loads
constexpr size_t kPixelsPerStep256 = 16;  // four 32-byte loads
constexpr int kFloatQuietBit = 0x00400000;
constexpr float kTwoToThe24 = 16777216.0f;
constexpr float kTwoToTheMinus14 = 1.0f / 16384.0f;

struct ChannelVectors {
    __m128i a, b, g, r;
};

// Regroups four vectors of two RGBA pixels each into one vector per channel.
inline ChannelVectors Regroup128(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    const __m128i t0 = _mm_unpacklo_epi16(p0, p1);  // R0 R2 G0 G2 B0 B2 A0 A2
    const __m128i t1 = _mm_unpackhi_epi16(p0, p1);  // R1 R3 G1 G3 B1 B3 A1 A3
    const __m128i t2 = _mm_unpacklo_epi16(p2, p3);
    const __m128i t3 = _mm_unpackhi_epi16(p2, p3);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1);  // R0 R1 R2 R3 G0 G1 G2 G3
    const __m128i u1 = _mm_unpackhi_epi16(t0, t1);  // B0 B1 B2 B3 A0 A1 A2 A3
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi16(t2, t3);
    return {_mm_unpackhi_epi64(u1, u3), _mm_unpacklo_epi64(u1, u3), _mm_unpackhi_epi64(u0, u2),
            _mm_unpacklo_epi64(u0, u2)};
}

inline ChannelVectors LoadEightPixels(const uint16_t* pixels) {
    const __m128i* from = reinterpret_cast<const __m128i*>(pixels);
    return Regroup128(_mm_loadu_si128(from), _mm_loadu_si128(from + 1), _mm_loadu_si128(from + 2),
                      _mm_loadu_si128(from + 3));
}

inline void Store128(uint8_t* at, __m128i samples) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), samples); }

inline __m128i Select(__m128i whenClear, __m128i whenSet, __m128i mask) {
    return _mm_or_si128(_mm_andnot_si128(mask, whenClear), _mm_and_si128(mask, whenSet));
}

// Alpha of 1.0 or ±0 leaves the colour as it is; these are the only patterns that compare so.
inline __m128i KeepsColour(__m128i alpha) {
    return _mm_or_si128(_mm_cmpeq_epi16(alpha, _mm_set1_epi16(0x3C00)),
                        _mm_cmpeq_epi16(_mm_and_si128(alpha, _mm_set1_epi16(0x7FFF)), _mm_setzero_si128()));
}

// HalfToFloat of four halves held in the low 16 bits of each 32-bit lane. A subnormal m is
// first built as (1 + m / 1024) × 2^−14 and then 2^−14 is taken away, which is exact; no
// binary32 subnormal (and so no denormals-are-zero mode) is involved.
inline __m128 HalfToFloatSse2(__m128i half) {
    const __m128i magnitude = _mm_and_si128(half, _mm_set1_epi32(0x7FFF));
    const __m128i sign = _mm_slli_epi32(_mm_xor_si128(half, magnitude), 16);
    const __m128i rebias = _mm_set1_epi32(112 << 23);
    __m128i bits = _mm_add_epi32(_mm_slli_epi32(magnitude, 13), rebias);
    const __m128i infinityOrNan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF));
    bits = _mm_add_epi32(bits, _mm_and_si128(infinityOrNan, rebias));  // exponent 31 becomes 255
    const __m128i subnormal = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x0400));
    bits = _mm_add_epi32(bits, _mm_and_si128(subnormal, _mm_set1_epi32(1 << 23)));  // exponent 0 acts as 1
    const __m128 value =
        _mm_sub_ps(_mm_castsi128_ps(bits), _mm_and_ps(_mm_castsi128_ps(subnormal), _mm_set1_ps(kTwoToTheMinus14)));
    return _mm_or_ps(value, _mm_castsi128_ps(sign));
}

// FloatToHalf of four quotients; each 32-bit lane holds the pattern sign-extended, ready for a
// signed pack. Every NaN that the division produces is quiet, so its kept payload is never
// zero and needs no guard against turning into infinity.
inline __m128i QuotientToHalfSse2(__m128 value) {
    const __m128i bits = _mm_castps_si128(value);
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
    const __m128i sign = _mm_and_si128(_mm_srai_epi32(bits, 16), _mm_set1_epi32(static_cast<int>(0xFFFF8000u)));
    const __m128i shifted = _mm_srli_epi32(magnitude, 13);
    // Rebias the exponent from 127 to 15; infinity and NaN (255) go twice as far, to 31.
    const __m128i rebias = _mm_set1_epi32(112 << 10);
    const __m128i infinityOrNan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F7FFFFF));
    __m128i half = _mm_sub_epi32(_mm_sub_epi32(shifted, rebias), _mm_and_si128(infinityOrNan, rebias));
    const __m128i saturated = _mm_andnot_si128(infinityOrNan, _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x477FFFFF)));
    half = Select(half, _mm_set1_epi32(0x7BFF), saturated);
    __m128i small = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_set1_ps(kTwoToThe24)));
    small = _mm_sub_epi32(small, _mm_cmpeq_epi32(small, _mm_setzero_si128()));  // the floor: never a zero
    half = Select(half, small, _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x38800000)));
    return _mm_or_si128(half, sign);
}

// colour × reciprocal, except that a NaN colour comes out as itself made quiet: x86 would
// otherwise give whichever NaN operand the compiler happened to put first.
inline __m128 ProductSse2(__m128 colour, __m128 reciprocal) {
    const __m128 product = _mm_mul_ps(colour, reciprocal);
    const __m128 quietColour = _mm_or_ps(colour, _mm_castsi128_ps(_mm_set1_epi32(kFloatQuietBit)));
    const __m128 colourIsNan = _mm_cmpunord_ps(colour, colour);
    return _mm_or_ps(_mm_andnot_ps(colourIsNan, product), _mm_and_ps(colourIsNan, quietColour));
}

inline __m128i DivideEightSse2(__m128i colour, __m128 reciprocalLow, __m128 reciprocalHigh, __m128i keep) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = QuotientToHalfSse2(ProductSse2(HalfToFloatSse2(_mm_unpacklo_epi16(colour, zero)), reciprocalLow));
    const __m128i high = QuotientToHalfSse2(ProductSse2(HalfToFloatSse2(_mm_unpackhi_epi16(colour, zero)), reciprocalHigh));
    return Select(_mm_packs_epi32(low, high), colour, keep);
}

void DivideEightPixelsSse2(ChannelVectors& pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 reciprocalLow = _mm_div_ps(one, HalfToFloatSse2(_mm_unpacklo_epi16(pixels.a, zero)));
    const __m128 reciprocalHigh = _mm_div_ps(one, HalfToFloatSse2(_mm_unpackhi_epi16(pixels.a, zero)));
    const __m128i keep = KeepsColour(pixels.a);
    pixels.b = DivideEightSse2(pixels.b, reciprocalLow, reciprocalHigh, keep);
    pixels.g = DivideEightSse2(pixels.g, reciprocalLow, reciprocalHigh, keep);
    pixels.r = DivideEightSse2(pixels.r, reciprocalLow, reciprocalHigh, keep);
}

inline void StoreEight(const ChannelVectors& channels, ChannelRuns runs, size_t x) {
    Store128(runs.a + 2 * x, channels.a);
    Store128(runs.b + 2 * x, channels.b);
    Store128(runs.g + 2 * x, channels.g);
    Store128(runs.r + 2 * x, channels.r);
}

// The F16C conversions are exact for every pattern but make a signalling NaN quiet, and round
// toward zero saturates at 65504 and truncates as the rules do; only the floor is added here.
TAVELIN_TARGET_F16C inline __m128i DivideEightF16c(__m128i colour, __m256 reciprocal, __m128i keep) {
    const __m256 value = _mm256_cvtph_ps(colour);
    const __m256 product = _mm256_mul_ps(value, reciprocal);
    const __m256 quietColour = _mm256_or_ps(value, _mm256_castsi256_ps(_mm256_set1_epi32(kFloatQuietBit)));
    const __m256 colourIsNan = _mm256_cmp_ps(value, value, _CMP_UNORD_Q);
    // Plain bit operations rather than a blend: GCC turns a blend under a compare mask into
    // per-lane branches when the target is given per function.
    const __m256 chosen = _mm256_or_ps(_mm256_andnot_ps(colourIsNan, product), _mm256_and_ps(colourIsNan, quietColour));
    const __m128i half = _mm256_cvtps_ph(chosen, _MM_FROUND_TO_ZERO);
    const __m128i isZero = _mm_cmpeq_epi16(_mm_and_si128(half, _mm_set1_epi16(0x7FFF)), _mm_setzero_si128());
    const __m128i floored = _mm_sub_epi16(half, isZero);  // the floor: ±0 becomes the smallest subnormal
    return _mm_blendv_epi8(floored, colour, keep);
}

TAVELIN_TARGET_F16C inline void DivideEightPixelsF16c(ChannelVectors& pixels) {
    const __m256 reciprocal = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtph_ps(pixels.a));
    const __m128i keep = KeepsColour(pixels.a);
    pixels.b = DivideEightF16c(pixels.b, reciprocal, keep);
    pixels.g = DivideEightF16c(pixels.g, reciprocal, keep);
    pixels.r = DivideEightF16c(pixels.r, reciprocal, keep);
}

struct WideChannelVectors {
    __m256i a, b, g, r;
};

// Sixteen pixels: the low half of every vector takes pixels 0 to 7, the high half 8 to 15, so
// that the in-lane unpacks of Regroup128 leave each channel in order.
TAVELIN_TARGET_AVX2 inline WideChannelVectors LoadSixteenPixels(const uint16_t* pixels) {
    const __m128i* from = reinterpret_cast<const __m128i*>(pixels);
    const __m256i p0 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(from)), _mm_loadu_si128(from + 4), 1);
    const __m256i p1 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(from + 1)), _mm_loadu_si128(from + 5), 1);
    const __m256i p2 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(from + 2)), _mm_loadu_si128(from + 6), 1);
    const __m256i p3 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(from + 3)), _mm_loadu_si128(from + 7), 1);
    const __m256i t0 = _mm256_unpacklo_epi16(p0, p1);
    const __m256i t1 = _mm256_unpackhi_epi16(p0, p1);
    const __m256i t2 = _mm256_unpacklo_epi16(p2, p3);
    const __m256i t3 = _mm256_unpackhi_epi16(p2, p3);
    const __m256i u0 = _mm256_unpacklo_epi16(t0, t1);
    const __m256i u1 = _mm256_unpackhi_epi16(t0, t1);
    const __m256i u2 = _mm256_unpacklo_epi16(t2, t3);
    const __m256i u3 = _mm256_unpackhi_epi16(t2, t3);
    return {_mm256_unpackhi_epi64(u1, u3), _mm256_unpacklo_epi64(u1, u3), _mm256_unpackhi_epi64(u0, u2),
            _mm256_unpacklo_epi64(u0, u2)};
}

TAVELIN_TARGET_AVX2 inline __m256i DivideSixteenAvx2(__m256i colour, __m256 reciprocalLow, __m256 reciprocalHigh,
                                                    __m256i keep) {
    const __m128i low = DivideEightF16c(_mm256_castsi256_si128(colour), reciprocalLow, _mm256_castsi256_si128(keep));
    const __m128i high =
        DivideEightF16c(_mm256_extracti128_si256(colour, 1), reciprocalHigh, _mm256_extracti128_si256(keep, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

TAVELIN_TARGET_AVX2 inline void DivideSixteenPixelsAvx2(WideChannelVectors& pixels) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 reciprocalLow = _mm256_div_ps(one, _mm256_cvtph_ps(_mm256_castsi256_si128(pixels.a)));
    const __m256 reciprocalHigh = _mm256_div_ps(one, _mm256_cvtph_ps(_mm256_extracti128_si256(pixels.a, 1)));
    const __m256i keep = _mm256_or_si256(
        _mm256_cmpeq_epi16(pixels.a, _mm256_set1_epi16(0x3C00)),
        _mm256_cmpeq_epi16(_mm256_and_si256(pixels.a, _mm256_set1_epi16(0x7FFF)), _mm256_setzero_si256()));
    pixels.b = DivideSixteenAvx2(pixels.b, reciprocalLow, reciprocalHigh, keep);
    pixels.g = DivideSixteenAvx2(pixels.g, reciprocalLow, reciprocalHigh, keep);
    pixels.r = DivideSixteenAvx2(pixels.r, reciprocalLow, reciprocalHigh, keep);
}

TAVELIN_TARGET_AVX2 inline void Store256(uint8_t* at, __m256i samples) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), samples);
}

TAVELIN_TARGET_AVX2 inline void StoreSixteen(const WideChannelVectors& channels, ChannelRuns runs, size_t x) {
    Store256(runs.a + 2 * x, channels.a);
    Store256(runs.b + 2 * x, channels.b);
    Store256(runs.g + 2 * x, channels.g);
    Store256(runs.r + 2 * x, channels.r);
}

}  // namespace

size_t SplitPixelsSse2(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs) {
    const size_t whole = count - count % kPixelsPerStep128;
    for (size_t x = 0; x < whole; x += kPixelsPerStep128) {
        ChannelVectors channels = LoadEightPixels(pixels + x * kSamplesPerPixel);
        if (divideByAlpha != 0) DivideEightPixelsSse2(channels);
        StoreEight(channels, runs, x);
    }
    return whole;
}

TAVELIN_TARGET_F16C size_t SplitPixelsF16c(const uint16_t* pixels, size_t count, int32_t divideByAlpha,
                                         ChannelRuns runs) {
    const size_t whole = count - count % kPixelsPerStep128;
    for (size_t x = 0; x < whole; x += kPixelsPerStep128) {
        ChannelVectors channels = LoadEightPixels(pixels + x * kSamplesPerPixel);
        if (divideByAlpha != 0) DivideEightPixelsF16c(channels);
        StoreEight(channels, runs, x);
    }
    return whole;
}

TAVELIN_TARGET_AVX2 size_t SplitPixelsAvx2(const uint16_t* pixels, size_t count, int32_t divideByAlpha,
                                         ChannelRuns runs) {
    const size_t whole = count - count % kPixelsPerStep256;
    for (size_t x = 0; x < whole; x += kPixelsPerStep256) {
        WideChannelVectors channels = LoadSixteenPixels(pixels + x * kSamplesPerPixel);
        if (divideByAlpha != 0) DivideSixteenPixelsAvx2(channels);
        StoreSixteen(channels, runs, x);
    }
    return whole + SplitPixelsF16c(pixels + whole * kSamplesPerPixel, count - whole, divideByAlpha, AdvanceRuns(runs, whole));
}

#endif

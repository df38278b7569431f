// The readable definition of the division rules; the row paths in pixel_rows_*.cpp must give
// the same bits for every input.
#include "exr/half_float.h"

#include <string.h>

namespace {

// Copies through memcpy to read a float's bits without breaking aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatFromBits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Each step multiplies by 2 or 0.5, which is exact in binary32 over this range, so the table holds
// exact powers.
constexpr float PowerOfTwo(int exponent) {
    float value = 1.0f;
    for (; exponent > 0; --exponent) value *= 2.0f;
    for (; exponent < 0; ++exponent) value *= 0.5f;
    return value;
}

constexpr uint32_t kFloatExponentAllOnes = 255;
constexpr uint32_t kFloatQuietBit = 0x00400000;
// Float exponent 142 is 2^15 (127 + 15), so a value with a larger exponent is at least 65536.
constexpr uint32_t kSaturationExponent = 142;  // 2^15: anything above saturates
constexpr uint32_t kSubnormalExponent = 113;   // 2^−14: anything below is a half subnormal
constexpr uint32_t kHalfBiasDifference = 112;  // 127 − 15

}  // namespace

// Entry e times (mantissa + 1024) gives (1 + m/1024) × 2^(e − 15). For 0x3C00 that is 1024 × 2^−10
// = 1.
const float halfExponentScale[kHalfExponentCount] = {
    PowerOfTwo(-24), PowerOfTwo(-24), PowerOfTwo(-23), PowerOfTwo(-22), PowerOfTwo(-21), PowerOfTwo(-20),
    PowerOfTwo(-19), PowerOfTwo(-18), PowerOfTwo(-17), PowerOfTwo(-16), PowerOfTwo(-15), PowerOfTwo(-14),
    PowerOfTwo(-13), PowerOfTwo(-12), PowerOfTwo(-11), PowerOfTwo(-10), PowerOfTwo(-9),  PowerOfTwo(-8),
    PowerOfTwo(-7),  PowerOfTwo(-6),  PowerOfTwo(-5),  PowerOfTwo(-4),  PowerOfTwo(-3),  PowerOfTwo(-2),
    PowerOfTwo(-1),  PowerOfTwo(0),   PowerOfTwo(1),   PowerOfTwo(2),   PowerOfTwo(3),   PowerOfTwo(4),
    PowerOfTwo(5),   PowerOfTwo(6),
};
static_assert(PowerOfTwo(31 - 25) == 64.0f, "the top exponent scales by 64");

// Half 0x8000 takes the subnormal branch and yields −0.0, because only +0 returns early. Exponent
// 31 is rebuilt bit by bit, so 0x7E00 becomes 0x7FC00000.
float HalfToFloat(uint16_t half) {
    const uint32_t sign = half & kHalfSignBit;
    const uint32_t exponent = (half & kHalfExponentBits) >> 10;
    const uint32_t mantissa = half & kHalfMantissaBits;
    if (half == 0) return 0.0f;
    if (exponent == 0) return ((sign != 0 ? -1.0f : 1.0f) * halfExponentScale[0]) * static_cast<float>(mantissa);
    if (exponent == 31) return FloatFromBits(sign << 16 | kFloatExponentAllOnes << 23 | mantissa << 13);
    const float magnitude = static_cast<float>(mantissa + 1024) * halfExponentScale[exponent];
    return sign != 0 ? -magnitude : magnitude;
}

uint16_t FloatToHalf(float value) {
    const uint32_t bits = FloatBits(value);
    const uint32_t sign = (bits & 0x80000000u) != 0 ? kHalfSignBit : 0;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x007FFFFF;
    if (exponent == kFloatExponentAllOnes) {
        uint32_t payload = 0;
        if (mantissa != 0) {
            payload = mantissa >> 13;
            // A payload held only in the low 13 bits would shift to zero and turn into infinity.
            if (payload == 0) payload = 1;  // a NaN must not turn into infinity
        }
        return static_cast<uint16_t>(sign | kHalfExponentBits | payload);
    }
    if (exponent > kSaturationExponent) return static_cast<uint16_t>(sign | kHalfLargest);
    if (exponent < kSubnormalExponent) {
        // Float 2^−15 (exponent 112) shifts by 14, giving 0x200, which is 512 × 2^−24. A float
        // exponent of 0 shifts by 126 and lands on the floor.
        const uint32_t shift = 126 - exponent;
        uint32_t subnormal = shift >= 32 ? 0 : (mantissa | 0x00800000) >> shift;
        if (subnormal == 0) subnormal = 1;  // the floor: never a zero
        return static_cast<uint16_t>(sign | subnormal);
    }
    // Rebiases the exponent and truncates the mantissa: 1.0f (exponent 127) becomes 15 << 10 =
    // 0x3C00.
    return static_cast<uint16_t>(sign | (exponent - kHalfBiasDifference) << 10 | mantissa >> 13);
}

// A NaN alpha is neither 1 nor 0, so it makes the product NaN. The colour is multiplied by the
// rounded reciprocal rather than divided, so alpha 2.0 and colour 1.0 give 0.5, or 0x3800.
uint16_t DivideByAlpha(uint16_t colour, uint16_t alpha) {
    const float a = HalfToFloat(alpha);
    if (a == 1.0f || a == 0.0f) return colour;
    const float r = 1.0f / a;
    const float c = HalfToFloat(colour);
    // x86 multiplies two NaNs into the NaN of whichever operand the compiler put first; the
    // colour's NaN is meant, so it is taken explicitly.
    const float v = c != c ? FloatFromBits(FloatBits(c) | kFloatQuietBit) : c * r;
    return FloatToHalf(v);
}

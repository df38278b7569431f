// The half-float rules of the colour division: binary16 to binary32 and back with truncation,
// saturation and an underflow floor, and the division of a colour sample by its alpha.
#pragma once
#include <cstddef>
#include <cstdint>

// Half-float layout: sign bit 15, exponent bits 14 to 10 (bias 15), mantissa bits 9 to 0.
constexpr uint16_t kHalfSignBit = 0x8000;
constexpr uint16_t kHalfExponentBits = 0x7C00;
constexpr uint16_t kHalfMantissaBits = 0x03FF;
constexpr uint16_t kHalfQuietBit = 0x0200;
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint16_t kHalfLargest = 0x7BFF;  // 65504, where conversions saturate
constexpr int kHalfExponentCount = 32;

// The scale of each half exponent: entry e is 2^(e − 25) for e ≥ 1, entry 0 is 2^−24 like
// entry 1. Constant for the life of the process.
extern const float halfExponentScale[kHalfExponentCount];

// Returns the exact binary32 value of a half-float pattern; a NaN keeps its payload bits.
float HalfToFloat(uint16_t half);

// Returns the half-float pattern of value: mantissa truncated, magnitudes of 65536 and above
// saturated to ±65504, and magnitudes below 2^−24 (zero too) raised to the smallest subnormal.
uint16_t FloatToHalf(float value);

// Returns the pattern written in place of colour when its pixel's alpha is alpha: the colour
// unchanged when alpha is 1.0 or ±0, otherwise colour × (1 / alpha) through the rules above.
// When both are NaN the colour's NaN comes out, made quiet.
uint16_t DivideByAlpha(uint16_t colour, uint16_t alpha);

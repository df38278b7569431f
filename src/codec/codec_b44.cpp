// B44 and B44A: every 4 × 4 block of a channel packed into 14 bytes (3 for a flat block in B44A),
// read straight from the chunk's lines. The bytes are those of OpenEXR's packer for channels that
// are not linear, as the files declare them; the shift search starts where it can first succeed.
#include <cstring>

#include "codec/codec_families.h"
#include "common/compression.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kRunningBias = 0x20;       // a running difference is stored plus this, in 6 bits
constexpr int kLargestRunning = 0x3F;
constexpr uint8_t kFlatBlockMark = 0xFC;  // B44A: the third byte of a flat block, never a shift's
constexpr size_t kBlockSamples = 16;
static_assert(kB44BlockBytes == 14 && kB44FlatBlockBytes == 3, "the format's block sizes");

// The block's samples in an order in which a larger integer is a larger number; NaN and the
// infinities as zero.
inline uint16_t OrderedSample(uint16_t sample) {
    if ((sample & 0x7C00) == 0x7C00) return 0x8000;
    return (sample & 0x8000) != 0 ? static_cast<uint16_t>(~sample) : static_cast<uint16_t>(sample | 0x8000);
}

// The scalar path (processors without SSE2) alone uses these three.
// Returns x × 2^-shift rounded to the nearest integer, ties to even.
[[maybe_unused]] inline int ShiftAndRound(int x, int shift) {
    x <<= 1;
    const int a = (1 << shift) - 1;
    shift += 1;
    const int b = (x >> shift) & 1;
    return (x + a + b) >> shift;
}

// The running differences' pairs, in the order they are stored: down the first column, then
// along each row, column by column.
constexpr int kRunningFrom[15] = {0, 4, 8, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
constexpr int kRunningTo[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// Converts the block and returns its largest ordered sample.
[[maybe_unused]] inline uint16_t OrderBlock(const uint16_t s[16], uint16_t t[16]) {
    uint16_t largest = 0;
    for (size_t i = 0; i < kBlockSamples; ++i) {
        t[i] = OrderedSample(s[i]);
        if (t[i] > largest) largest = t[i];
    }
    return largest;
}

// Returns the smallest shift at which the running differences may fit: each one, rounded, moves
// by less than one from its exact value over 2^shift, so a pair further apart than 33 × 2^shift
// can fit at no smaller shift.
[[maybe_unused]] inline int SmallestPossibleShift(const uint16_t t[16]) {
    int widest = 0;
    for (size_t i = 0; i < 15; ++i) {
        const int difference = t[kRunningFrom[i]] - t[kRunningTo[i]];
        const int size = difference < 0 ? -difference : difference;
        widest = size > widest ? size : widest;
    }
    int shift = 0;
    while (widest > (kRunningBias + 1) << shift) ++shift;
    return shift;
}

}  // namespace

uint16_t B44OrderedSample(uint16_t sample) { return OrderedSample(sample); }

namespace {

// Writes t[0] (high byte first), then the shift and the fifteen biased running differences as
// 6-bit fields, 96 bits in four groups of three bytes.
inline void StoreBlock(uint8_t* b, uint16_t first, int shift, const int r[15]) {
    b[0] = static_cast<uint8_t>(first >> 8);
    b[1] = static_cast<uint8_t>(first);
    const uint32_t groups[4] = {static_cast<uint32_t>(shift << 18 | r[0] << 12 | r[1] << 6 | r[2]),
                                static_cast<uint32_t>(r[3] << 18 | r[4] << 12 | r[5] << 6 | r[6]),
                                static_cast<uint32_t>(r[7] << 18 | r[8] << 12 | r[9] << 6 | r[10]),
                                static_cast<uint32_t>(r[11] << 18 | r[12] << 12 | r[13] << 6 | r[14])};
    for (int g = 0; g < 4; ++g) {
        b[2 + 3 * g] = static_cast<uint8_t>(groups[g] >> 16);
        b[3 + 3 * g] = static_cast<uint8_t>(groups[g] >> 8);
        b[4 + 3 * g] = static_cast<uint8_t>(groups[g]);
    }
}

inline size_t StoreFlatBlock(uint8_t* b, uint16_t first) {
    b[0] = static_cast<uint8_t>(first >> 8);
    b[1] = static_cast<uint8_t>(first);
    b[2] = kFlatBlockMark;
    return kB44FlatBlockBytes;
}

}  // namespace

#if defined(__SSE2__)

namespace {

// t ^ 0x8000 for a vector of samples: s for a positive s, s ^ 0x7FFF for a negative one, 0 for
// NaN and the infinities. As signed lanes it orders as t does unsigned.
inline __m128i SignedOrder(__m128i s) {
    const __m128i exponent = _mm_set1_epi16(0x7C00);
    const __m128i special = _mm_cmpeq_epi16(_mm_and_si128(s, exponent), exponent);
    const __m128i flip = _mm_srli_epi16(_mm_srai_epi16(s, 15), 1);  // 0x7FFF for a negative sample
    return _mm_andnot_si128(special, _mm_xor_si128(s, flip));
}

// Packs the block whose rows 0 and 1 are s01's lanes and rows 2 and 3 s23's.
size_t PackRows(__m128i s01, __m128i s23, bool flatFields, uint8_t* b) {
    const __m128i o01 = SignedOrder(s01);
    const __m128i o23 = SignedOrder(s23);
    __m128i largest = _mm_max_epi16(o01, o23);
    largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(1, 0, 3, 2)));
    largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(2, 3, 0, 1)));
    largest = _mm_max_epi16(largest, _mm_shufflelo_epi16(_mm_shufflehi_epi16(largest, _MM_SHUFFLE(2, 3, 0, 1)),
                                                         _MM_SHUFFLE(2, 3, 0, 1)));
    const uint16_t tMax = static_cast<uint16_t>(_mm_cvtsi128_si32(largest) ^ 0x8000);
    const uint16_t t0 = static_cast<uint16_t>(_mm_cvtsi128_si32(o01) ^ 0x8000);
    // x = tMax - t, rows 0 and 1 in one vector, rows 2 and 3 in the other; every x fits 16 bits
    // unsigned (at most 0xFBFF - 0x0400).
    const __m128i x01 = _mm_sub_epi16(largest, o01);
    const __m128i x23 = _mm_sub_epi16(largest, o23);
    // The running differences' lanes: along rows, d[i] - d[i + 1] in lanes 0-2 and 4-6 of
    // v - (v moved down a lane); down the first column d0 - d4 and d8 - d12 in lane 0 of
    // v - (v moved down four lanes), d4 - d8 in lane 4 of v01 - (v23 moved up four lanes).
    const __m128i alongRows = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i firstLane = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
    const __m128i fifthLane = _mm_setr_epi16(0, 0, 0, 0, -1, 0, 0, 0);
    // The pairs' two sides; lanes outside the pairs hold 0 on both.
    auto pairs = [&](__m128i d01, __m128i d23, __m128i from[5], __m128i to[5]) {
        from[0] = _mm_and_si128(d01, alongRows);
        to[0] = _mm_and_si128(_mm_srli_si128(d01, 2), alongRows);
        from[1] = _mm_and_si128(d23, alongRows);
        to[1] = _mm_and_si128(_mm_srli_si128(d23, 2), alongRows);
        from[2] = _mm_and_si128(d01, firstLane);
        to[2] = _mm_and_si128(_mm_srli_si128(d01, 8), firstLane);
        from[3] = _mm_and_si128(d23, firstLane);
        to[3] = _mm_and_si128(_mm_srli_si128(d23, 8), firstLane);
        from[4] = _mm_and_si128(d01, fifthLane);
        to[4] = _mm_and_si128(_mm_slli_si128(d23, 8), fifthLane);
    };
    __m128i from[5], to[5];

    // The smallest shift worth a try: a pair further apart than 33 × 2^shift cannot fit at it,
    // since each rounded difference moves by less than one from the exact one.
    pairs(x01, x23, from, to);
    const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i widest = top;  // unsigned distances, ordered as signed lanes
    for (int i = 0; i < 5; ++i) {
        const __m128i distance = _mm_or_si128(_mm_subs_epu16(from[i], to[i]), _mm_subs_epu16(to[i], from[i]));
        widest = _mm_max_epi16(widest, _mm_xor_si128(distance, top));
    }
    widest = _mm_max_epi16(widest, _mm_srli_si128(widest, 8));
    widest = _mm_max_epi16(widest, _mm_srli_si128(widest, 4));
    widest = _mm_max_epi16(widest, _mm_srli_si128(widest, 2));
    const uint32_t steps = ((static_cast<uint32_t>(_mm_cvtsi128_si32(widest)) ^ 0x8000u) & 0xFFFFu) + kRunningBias;
    const uint32_t neededScale = steps / (kRunningBias + 1);  // 2^shift must reach it
    int shift = neededScale <= 1 ? 0 : 32 - __builtin_clz(neededScale - 1);

    const __m128i bias = _mm_set1_epi16(kRunningBias);
    const __m128i outOfRange = _mm_set1_epi16(static_cast<short>(~kLargestRunning));
    const __m128i one = _mm_set1_epi16(1);
    __m128i r[5];
    __m128i d01 = x01, d23 = x23;
    for (;; ++shift) {
        if (shift > 0) {
            // Rounded to nearest, ties to even: (x + 2^(shift-1) - 1 + (x >> shift & 1)) >> shift.
            const __m128i count = _mm_cvtsi32_si128(shift);
            const __m128i half = _mm_set1_epi16(static_cast<short>((1 << (shift - 1)) - 1));
            d01 = _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(x01, half), _mm_and_si128(_mm_srl_epi16(x01, count), one)), count);
            d23 = _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(x23, half), _mm_and_si128(_mm_srl_epi16(x23, count), one)), count);
        }
        pairs(d01, d23, from, to);
        // A difference fits when difference + 32 lies in 0..63; lanes outside the pairs hold 0.
        __m128i misfit = _mm_setzero_si128();
        __m128i uneven = _mm_setzero_si128();
        for (int i = 0; i < 5; ++i) {
            r[i] = _mm_sub_epi16(from[i], to[i]);
            misfit = _mm_or_si128(misfit, _mm_and_si128(_mm_add_epi16(r[i], bias), outOfRange));
            uneven = _mm_or_si128(uneven, r[i]);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(misfit, _mm_setzero_si128())) != 0xFFFF) continue;
        if (flatFields && _mm_movemask_epi8(_mm_cmpeq_epi16(uneven, _mm_setzero_si128())) == 0xFFFF) {
            return StoreFlatBlock(b, t0);
        }
        break;
    }
    int16_t rows01[8], rows23[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows01), _mm_add_epi16(r[0], bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows23), _mm_add_epi16(r[1], bias));
    const int running[15] = {static_cast<int16_t>(_mm_cvtsi128_si32(r[2])) + kRunningBias,
                             static_cast<int16_t>(_mm_extract_epi16(r[4], 4)) + kRunningBias,
                             static_cast<int16_t>(_mm_cvtsi128_si32(r[3])) + kRunningBias,
                             rows01[0], rows01[4], rows23[0], rows23[4],
                             rows01[1], rows01[5], rows23[1], rows23[5],
                             rows01[2], rows01[6], rows23[2], rows23[6]};
    // The first sample so that the largest one comes back exactly.
    const uint16_t first = static_cast<uint16_t>(tMax - (_mm_cvtsi128_si32(d01) & 0xFFFF) * (1 << shift));
    StoreBlock(b, first, shift, running);
    return kB44BlockBytes;
}

}  // namespace

size_t PackB44Block(const uint16_t s[16], bool flatFields, uint8_t* b) {
    return PackRows(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), flatFields, b);
}

#else

size_t PackB44Block(const uint16_t s[16], bool flatFields, uint8_t* b) {
    uint16_t t[kBlockSamples];
    const uint16_t tMax = OrderBlock(s, t);
    int d[kBlockSamples];
    int r[15];
    for (int shift = SmallestPossibleShift(t);; ++shift) {
        for (size_t i = 0; i < kBlockSamples; ++i) d[i] = ShiftAndRound(tMax - t[i], shift);
        int rMin = kLargestRunning;
        int rMax = 0;
        for (size_t i = 0; i < 15; ++i) {
            r[i] = d[kRunningFrom[i]] - d[kRunningTo[i]] + kRunningBias;
            rMin = r[i] < rMin ? r[i] : rMin;
            rMax = r[i] > rMax ? r[i] : rMax;
        }
        if (rMin < 0 || rMax > kLargestRunning) continue;
        if (flatFields && rMin == kRunningBias && rMax == kRunningBias) return StoreFlatBlock(b, t[0]);
        // The first sample so that the largest one comes back exactly.
        StoreBlock(b, static_cast<uint16_t>(tMax - (d[0] << shift)), shift, r);
        return kB44BlockBytes;
    }
}

#endif

namespace {

// Packs the block of four samples from x on in each of the four rows.
inline size_t PackWholeBlock(const uint8_t* const rows[4], size_t x, bool flatFields, uint8_t* b) {
#if defined(__SSE2__)
    auto row = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[i] + 2 * x)); };
    return PackRows(_mm_unpacklo_epi64(row(0), row(1)), _mm_unpacklo_epi64(row(2), row(3)), flatFields, b);
#else
    uint16_t s[kBlockSamples];
    for (size_t i = 0; i < 4; ++i) std::memcpy(s + 4 * i, rows[i] + 2 * x, 8);
    return PackB44Block(s, flatFields, b);
#endif
}

// Packs the block from x on past the right edge, which repeats the last column.
inline size_t PackEdgeBlock(const uint8_t* const rows[4], size_t x, size_t width, bool flatFields, uint8_t* b) {
    uint16_t s[kBlockSamples];
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            const size_t column = x + j < width ? x + j : width - 1;
            std::memcpy(s + 4 * i + j, rows[i] + 2 * column, 2);
        }
    }
    return PackB44Block(s, flatFields, b);
}

// A block of one repeated sample and what it packed to. Flat areas (an alpha channel of 1.0, the
// empty part of a title) repeat it block after block; the same samples pack to the same bytes.
struct FlatBlock {
    uint64_t rowSamples;  // one row of the block: the sample four times
    size_t packedBytes;   // 0: none kept yet
    uint8_t packed[kB44BlockBytes];
};

// Returns whether the block from x on holds rowSamples in each of the four rows.
inline bool RowsRepeat(const uint8_t* const rows[4], size_t x, uint64_t rowSamples) {
    for (size_t i = 0; i < 4; ++i) {
        uint64_t row;
        std::memcpy(&row, rows[i] + 2 * x, sizeof row);
        if (row != rowSamples) return false;
    }
    return true;
}

// Packs the whole block from x on, from the flat block kept when it repeats that one's sample,
// and keeps it when it is one of a single sample.
inline size_t PackOrRepeat(const uint8_t* const rows[4], size_t x, bool flatFields, FlatBlock* flat, uint8_t* b) {
    uint16_t first;
    std::memcpy(&first, rows[0] + 2 * x, sizeof first);
    const uint64_t rowSamples = first * uint64_t{0x0001000100010001};
    if (flat->packedBytes != 0 && flat->rowSamples == rowSamples && RowsRepeat(rows, x, rowSamples)) {
        std::memcpy(b, flat->packed, flat->packedBytes);
        return flat->packedBytes;
    }
    const size_t packed = PackWholeBlock(rows, x, flatFields, b);
    if (RowsRepeat(rows, x, rowSamples)) {
        flat->rowSamples = rowSamples;
        flat->packedBytes = packed;
        std::memcpy(flat->packed, b, packed);
    }
    return packed;
}

}  // namespace

size_t CompressB44(const ChunkRequest& request, size_t rawBytes, uint8_t* out, size_t outLimit) {
    const size_t width = static_cast<size_t>(request.width);
    const size_t lines = static_cast<size_t>(request.lineCount);
    const size_t channels = rawBytes / (2 * width * lines);
    const bool flatFields = request.compression == kCompressionB44a;
    size_t written = 0;
    FlatBlock flat{};
    // Channel by channel, blocks row by row; a block past the bottom edge repeats the last line.
    for (size_t c = 0; c < channels; ++c) {
        for (size_t y = 0; y < lines; y += 4) {
            const uint8_t* rows[4];
            for (size_t i = 0; i < 4; ++i) {
                const size_t line = y + i < lines ? y + i : lines - 1;
                rows[i] = request.samples + 2 * width * (line * channels + c);
            }
            for (size_t x = 0; x < width; x += 4) {
                // Near the limit a block goes to the side first: a flat one may still fit where a
                // whole one would not.
                uint8_t spare[kB44BlockBytes];
                uint8_t* target = outLimit - written >= kB44BlockBytes ? out + written : spare;
                const size_t packed = x + 4 <= width ? PackOrRepeat(rows, x, flatFields, &flat, target)
                                                     : PackEdgeBlock(rows, x, width, flatFields, target);
                if (target == spare) {
                    if (outLimit - written < packed) return 0;
                    std::memcpy(out + written, spare, packed);
                }
                written += packed;
            }
        }
    }
    return written;
}

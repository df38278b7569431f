// RLE, ZIPS, ZIP and PXR24: the format's byte filter or PXR24's predictor, then its run-length
// code or libdeflate's deflate.
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

#include "codec/codec_families.h"
#include "common/compression.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kMinRun = 3;
constexpr size_t kMaxRun = 128;     // stored as 127
constexpr size_t kMaxLiteral = 127; // stored as -127
constexpr uint8_t kFilterBias = 128;

}  // namespace

void FilterChunkBytes(const uint8_t* raw, size_t rawBytes, uint8_t* filtered) {
    if (rawBytes < 2) return;
    // Whole samples: the even bytes are the samples' low bytes, the odd ones their high bytes.
    const size_t samples = rawBytes / 2;
    uint8_t* low = filtered;
    uint8_t* high = filtered + samples;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i bias = _mm_set1_epi8(static_cast<char>(kFilterBias));
    __m128i lastLow = _mm_setzero_si128();
    __m128i lastHigh = _mm_setzero_si128();
    for (; k + 16 <= samples; k += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * k));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * k + 16));
        const __m128i lows = _mm_packus_epi16(_mm_and_si128(first, lowByte), _mm_and_si128(second, lowByte));
        const __m128i highs = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
        // Each byte's predecessor: the vector moved up one byte, the previous vector's last byte first.
        const __m128i lowsBefore = _mm_or_si128(_mm_slli_si128(lows, 1), _mm_srli_si128(lastLow, 15));
        const __m128i highsBefore = _mm_or_si128(_mm_slli_si128(highs, 1), _mm_srli_si128(lastHigh, 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + k), _mm_add_epi8(_mm_sub_epi8(lows, lowsBefore), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + k), _mm_add_epi8(_mm_sub_epi8(highs, highsBefore), bias));
        lastLow = lows;
        lastHigh = highs;
    }
#endif
    for (k = k > 0 ? k : 1; k < samples; ++k) {
        low[k] = static_cast<uint8_t>(raw[2 * k] - raw[2 * k - 2] + kFilterBias);
        high[k] = static_cast<uint8_t>(raw[2 * k + 1] - raw[2 * k - 1] + kFilterBias);
    }
    low[0] = raw[0];
    // The high half continues the difference chain from the last low byte.
    high[0] = static_cast<uint8_t>(raw[1] - raw[rawBytes - 2] + kFilterBias);
}

namespace {

// Returns how many bytes from data[read] on equal it, at most kMaxRun.
size_t RunLength(const uint8_t* data, size_t read, size_t bytes) {
    const size_t limit = bytes - read < kMaxRun ? bytes - read : kMaxRun;
    size_t run = 1;
#if defined(__SSE2__)
    const __m128i value = _mm_set1_epi8(static_cast<char>(data[read]));
    for (; run + 16 <= limit; run += 16) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + read + run));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, value))) & 0xFFFFu;
        if (differ != 0) return run + static_cast<size_t>(__builtin_ctz(differ));
    }
#endif
    while (run < limit && data[read + run] == data[read]) ++run;
    return run;
}

// Returns where the other bytes from data[read] on end: at the first later byte that starts a
// run of kMinRun, or kMaxLiteral bytes on, or at the end.
size_t LiteralEnd(const uint8_t* data, size_t read, size_t bytes) {
    const size_t cap = bytes - read < kMaxLiteral ? bytes : read + kMaxLiteral;
    size_t end = read + 1;
#if defined(__SSE2__)
    // Sixteen candidate starts at once; each needs its two following bytes inside the data.
    for (; end + 16 <= cap && end + 18 <= bytes; end += 16) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end + 1));
        const __m128i afterNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end + 2));
        const unsigned starts = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at, next), _mm_cmpeq_epi8(next, afterNext))));
        if (starts != 0) return end + static_cast<size_t>(__builtin_ctz(starts));
    }
#endif
    while (end < cap && !(end + 2 < bytes && data[end] == data[end + 1] && data[end] == data[end + 2])) ++end;
    return end;
}

}  // namespace

size_t RunLengthEncode(const uint8_t* data, size_t bytes, uint8_t* out, size_t outLimit) {
    size_t read = 0;
    size_t written = 0;
    while (read < bytes) {
        const size_t run = RunLength(data, read, bytes);
        if (run >= kMinRun) {
            if (outLimit - written < 2) return 0;
            out[written++] = static_cast<uint8_t>(run - 1);
            out[written++] = data[read];
            read += run;
            continue;
        }
        const size_t count = LiteralEnd(data, read, bytes) - read;
        if (outLimit - written < count + 1) return 0;
        out[written++] = static_cast<uint8_t>(-static_cast<int>(count));
        std::memcpy(out + written, data + read, count);
        written += count;
        read += count;
    }
    return written;
}

size_t CompressRle(const ChunkRequest& request, size_t rawBytes, uint8_t* filtered, uint8_t* out, size_t outLimit) {
    FilterChunkBytes(request.samples, rawBytes, filtered);
    return RunLengthEncode(filtered, rawBytes, out, outLimit);
}

void PredictHalfRows(const uint8_t* raw, size_t rowCount, size_t width, uint8_t* predicted) {
    const size_t rowBytes = 2 * width;
    for (size_t row = 0; row < rowCount; ++row) {
        const uint8_t* in = raw + row * rowBytes;
        uint8_t* high = predicted + row * rowBytes;
        uint8_t* low = high + width;
        size_t k = 0;
#if defined(__SSE2__)
        // Lanes of 16 bits are the samples (little-endian bytes on a little-endian machine).
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        __m128i last = _mm_setzero_si128();  // the previous vector; its top lane precedes the next sample
        for (; k + 16 <= width; k += 16) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16));
            const __m128i firstBefore = _mm_or_si128(_mm_slli_si128(first, 2), _mm_srli_si128(last, 14));
            const __m128i secondBefore = _mm_or_si128(_mm_slli_si128(second, 2), _mm_srli_si128(first, 14));
            const __m128i firstDiff = _mm_sub_epi16(first, firstBefore);
            const __m128i secondDiff = _mm_sub_epi16(second, secondBefore);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(high + k),
                             _mm_packus_epi16(_mm_srli_epi16(firstDiff, 8), _mm_srli_epi16(secondDiff, 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(low + k),
                             _mm_packus_epi16(_mm_and_si128(firstDiff, lowByte), _mm_and_si128(secondDiff, lowByte)));
            last = second;
        }
#endif
        unsigned previous = k > 0 ? static_cast<unsigned>(in[2 * k - 2] | in[2 * k - 1] << 8) : 0u;
        for (; k < width; ++k) {
            const unsigned sample = static_cast<unsigned>(in[2 * k] | in[2 * k + 1] << 8);
            const unsigned difference = sample - previous;
            previous = sample;
            high[k] = static_cast<uint8_t>(difference >> 8);
            low[k] = static_cast<uint8_t>(difference);
        }
    }
}

namespace {

constexpr size_t kEntropySampleStride = 8;
constexpr size_t kEntropySampleMinBytes = 4096;  // below this every byte is counted
constexpr int kLog2Fraction = 16;              // fixed-point bits of IntegerLog2

// Returns log2(x) × 2^16 for x ≥ 1, its fraction linear between powers of two (at most 0.086 low).
uint64_t IntegerLog2(uint64_t x) {
    int top = 63;
    while ((x >> top) == 0) --top;
    const uint64_t fraction = ((x - (uint64_t{1} << top)) << kLog2Fraction) >> top;
    return (static_cast<uint64_t>(top) << kLog2Fraction) + fraction;
}

// The order-0 entropy of bytes (every byte of a short run, every kEntropySampleStride-th of a long
// one): the sampled bytes' total in 2^-16 bits, and their count.
struct EntropyEstimate {
    uint64_t totalBits;
    uint64_t sampled;
};

EntropyEstimate EstimateEntropy(const uint8_t* bytes, size_t count) {
    const size_t stride = count < kEntropySampleMinBytes ? 1 : kEntropySampleStride;
    // Four histograms in turn, summed after: in flat content most bytes fall in one bin, and one
    // histogram would wait for each increment of it before the next.
    uint32_t histograms[4][256] = {};
    uint64_t sampled = 0;
    size_t i = 0;
    for (; i + 3 * stride < count; i += 4 * stride) {
        ++histograms[0][bytes[i]];
        ++histograms[1][bytes[i + stride]];
        ++histograms[2][bytes[i + 2 * stride]];
        ++histograms[3][bytes[i + 3 * stride]];
        sampled += 4;
    }
    for (; i < count; i += stride) {
        ++histograms[0][bytes[i]];
        ++sampled;
    }
    if (sampled == 0) return EntropyEstimate{0, 0};
    uint32_t histogram[256];
    for (int value = 0; value < 256; ++value) {
        histogram[value] = histograms[0][value] + histograms[1][value] + histograms[2][value] + histograms[3][value];
    }
    // sampled × entropy = sampled × log2(sampled) − Σ c × log2(c), all in 2^-16 bits.
    uint64_t sumCLogC = 0;
    for (uint32_t c : histogram) {
        if (c > 1) sumCLogC += c * IntegerLog2(c);
    }
    return EntropyEstimate{sampled * IntegerLog2(sampled) - sumCLogC, sampled};
}

// Returns whether the estimate exceeds bitsPerByte on average (false for no bytes).
bool Exceeds(const EntropyEstimate& estimate, double bitsPerByte) {
    const uint64_t threshold = static_cast<uint64_t>(bitsPerByte * (uint64_t{1} << kLog2Fraction)) * estimate.sampled;
    return estimate.sampled > 0 && estimate.totalBits > threshold;
}

}  // namespace

int DeflateLevel(int32_t compression, const uint8_t* bytes, size_t count) {
    const DeflateLevelStep* steps = nullptr;
    size_t stepCount = 0;
    if (compression == kCompressionZip) {
        steps = kZipLevelSteps;
        stepCount = sizeof kZipLevelSteps / sizeof kZipLevelSteps[0];
    } else if (compression == kCompressionPxr24) {
        steps = kPxr24LevelSteps;
        stepCount = sizeof kPxr24LevelSteps / sizeof kPxr24LevelSteps[0];
    }
    // A short chunk takes little time at any level, and its size is the most at stake.
    if (stepCount == 0 || count < kEntropySampleMinBytes) return kDeflateBaseLevel;
    const EntropyEstimate estimate = EstimateEntropy(bytes, count);
    for (size_t i = 0; i < stepCount; ++i) {
        if (Exceeds(estimate, steps[i].aboveBitsPerByte)) return steps[i].level;
    }
    return kDeflateBaseLevel;
}

namespace {

constexpr int kLargestDeflateLevel = 12;  // libdeflate's
// Room for the deflated form of a chunk of one repeated sample: about 2 bits per 258 bytes, so
// 2 KiB for the largest 16-line chunk of 16,384 samples and 4 channels (2 MiB raw).
constexpr size_t kFlatChunkCapacity = 4096;

// Returns the sample every one of the chunk's samples equals, or -1 when they differ.
int32_t OneRepeatedSample(const uint8_t* raw, size_t rawBytes) {
    if (rawBytes < 2) return -1;
    size_t i = 2;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(raw[0] | raw[1] << 8));
    for (; i + 16 <= rawBytes; i += 16) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(next, first)) != 0xFFFF) return -1;
    }
#endif
    for (; i + 1 < rawBytes; i += 2) {
        if (raw[i] != raw[0] || raw[i + 1] != raw[1]) return -1;
    }
    return raw[0] | raw[1] << 8;
}

}  // namespace

struct DeflateCodec {
    libdeflate_compressor* byLevel[kLargestDeflateLevel + 1];  // each made when a chunk first needs it
    // The last chunk of one repeated sample and what it deflated to: an empty or flat area (a title
    // over transparency, a matte) repeats it chunk after chunk, and deflate spends on such a chunk
    // as long as on a busy one. The same bytes in give the same bytes out; the workspace drops this
    // with the compressors when the compression or width changes.
    size_t flatRawBytes;  // 0: none kept
    int32_t flatSample;
    size_t flatPackedBytes;
    uint8_t flatPacked[kFlatChunkCapacity];
};

size_t CompressWithDeflate(DeflateCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* transformed,
                           uint8_t* out, size_t outLimit) {
    if (*state == nullptr) *state = static_cast<DeflateCodec*>(std::calloc(1, sizeof(DeflateCodec)));
    DeflateCodec* codec = *state;
    if (codec == nullptr) return 0;
    const int32_t repeated = OneRepeatedSample(request.samples, rawBytes);
    if (repeated >= 0 && codec->flatRawBytes == rawBytes && codec->flatSample == repeated &&
        codec->flatPackedBytes <= outLimit) {
        std::memcpy(out, codec->flatPacked, codec->flatPackedBytes);
        return codec->flatPackedBytes;
    }
    if (request.compression == kCompressionPxr24) {
        // Every line holds one row per channel, each `width` samples long.
        const size_t rows = rawBytes / (2 * static_cast<size_t>(request.width));
        PredictHalfRows(request.samples, rows, static_cast<size_t>(request.width), transformed);
    } else {
        FilterChunkBytes(request.samples, rawBytes, transformed);
    }
    const int level = DeflateLevel(request.compression, transformed, rawBytes);
    libdeflate_compressor*& deflater = codec->byLevel[level];
    if (deflater == nullptr) deflater = libdeflate_alloc_compressor(level);
    if (deflater == nullptr) return 0;
    // libdeflate returns 0 when the result would not fit: the chunk is then stored raw.
    const size_t packed = libdeflate_zlib_compress(deflater, transformed, rawBytes, out, outLimit);
    if (repeated >= 0 && packed > 0 && packed <= kFlatChunkCapacity) {
        std::memcpy(codec->flatPacked, out, packed);
        codec->flatRawBytes = rawBytes;
        codec->flatSample = repeated;
        codec->flatPackedBytes = packed;
    }
    return packed;
}

void CloseDeflateCodec(DeflateCodec* state) {
    if (state == nullptr) return;
    for (libdeflate_compressor* deflater : state->byLevel) libdeflate_free_compressor(deflater);
    std::free(state);
}

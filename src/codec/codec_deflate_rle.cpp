// RLE, ZIPS and ZIP: the format's byte filter, then its run-length code or libdeflate's deflate.
#include <libdeflate.h>

#include <cstring>

#include "codec/codec_families.h"

namespace {

constexpr size_t kMinRun = 3;
constexpr size_t kMaxRun = 128;     // stored as 127
constexpr size_t kMaxLiteral = 127; // stored as -127
constexpr uint8_t kFilterBias = 128;

}  // namespace

void FilterChunkBytes(const uint8_t* raw, size_t rawBytes, uint8_t* filtered) {
    if (rawBytes == 0) return;
    // Halves are always whole samples here, but an odd count has one more even byte.
    const size_t evenCount = (rawBytes + 1) / 2;
    const size_t oddCount = rawBytes / 2;
    uint8_t* even = filtered;
    uint8_t* odd = filtered + evenCount;
    even[0] = raw[0];
    const size_t pairedCount = oddCount;  // indices 1.. with both an even and an odd byte
    for (size_t i = 1; i < pairedCount; ++i) {
        even[i] = static_cast<uint8_t>(raw[2 * i] - raw[2 * i - 2] + kFilterBias);
        odd[i] = static_cast<uint8_t>(raw[2 * i + 1] - raw[2 * i - 1] + kFilterBias);
    }
    if (evenCount > pairedCount && evenCount > 1) {
        even[evenCount - 1] = static_cast<uint8_t>(raw[2 * evenCount - 2] - raw[2 * evenCount - 4] + kFilterBias);
    }
    // The odd half continues the difference chain from the last even byte.
    if (oddCount > 0) odd[0] = static_cast<uint8_t>(raw[1] - raw[2 * evenCount - 2] + kFilterBias);
}

size_t RunLengthEncode(const uint8_t* data, size_t bytes, uint8_t* out, size_t outLimit) {
    size_t read = 0;
    size_t written = 0;
    while (read < bytes) {
        size_t run = 1;
        while (read + run < bytes && run < kMaxRun && data[read + run] == data[read]) ++run;
        if (run >= kMinRun) {
            if (outLimit - written < 2) return 0;
            out[written++] = static_cast<uint8_t>(run - 1);
            out[written++] = data[read];
            read += run;
            continue;
        }
        // Other bytes, up to where a run long enough to code begins.
        size_t end = read + 1;
        while (end < bytes && end - read < kMaxLiteral &&
               !(end + 2 < bytes && data[end] == data[end + 1] && data[end] == data[end + 2])) {
            ++end;
        }
        const size_t count = end - read;
        if (outLimit - written < count + 1) return 0;
        out[written++] = static_cast<uint8_t>(-static_cast<int>(count));
        std::memcpy(out + written, data + read, count);
        written += count;
        read = end;
    }
    return written;
}

size_t CompressRle(const ChunkRequest& request, size_t rawBytes, uint8_t* filtered, uint8_t* out, size_t outLimit) {
    FilterChunkBytes(request.samples, rawBytes, filtered);
    return RunLengthEncode(filtered, rawBytes, out, outLimit);
}

size_t CompressZip(libdeflate_compressor* deflater, const ChunkRequest& request, size_t rawBytes,
                   uint8_t* filtered, uint8_t* out, size_t outLimit) {
    FilterChunkBytes(request.samples, rawBytes, filtered);
    // libdeflate returns 0 when the result would not fit: the chunk is then stored raw.
    return libdeflate_zlib_compress(deflater, filtered, rawBytes, out, outLimit);
}

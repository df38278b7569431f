// Fuzzes WriteExrFrameAs with every compression on small frames of any samples, with and
// without alpha, divided by alpha or not: the file must pass OpenEXR's checks and the verifier's
// (layout, header), and read back bit for bit for the lossless compressions, as OpenEXR's own
// file of the same samples for the lossy ones; the check of whole files must take it, refuse it
// cut anywhere, and refuse it with one bit flipped in its header, in the prefix or the offset table
// entry of a chunk it reads or in the entry after one, or in the last chunk of a deflate-based
// compression, stored compressed, where it breaks the chunk's deflate stream, size or checksum.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exr/exr_whole_file.h"
#include "exr/frame_plan.h"
#include "frame_writer.h"
#include "exr_verify.h"
#include "fuzz_input.h"
#include "fuzz_scratch.h"

namespace {

using fuzz_scratch::Fail;

fuzz_scratch::Scratch scratch;

// Whether a zlib stream of stored bytes, with bit flipped in its byte at, still inflates whole:
// every byte read, to exactly raw bytes, with their checksum. Then no reader can tell the flip,
// whether it changes no sample (the padding bits after the stream's last block) or moves samples
// in a way Adler-32 misses (two pairs of bytes the same distance apart, swapped with opposite
// differences).
bool InflatesWholeFlipped(const uint8_t* stored, size_t storedBytes, size_t raw, size_t at, uint8_t bit) {
    std::vector<uint8_t> flipped(stored, stored + storedBytes);
    flipped[at] ^= bit;
    std::vector<uint8_t> inflated(raw + 1);
    uLongf inflatedBytes = static_cast<uLongf>(inflated.size());
    uLong readBytes = static_cast<uLong>(storedBytes);
    return uncompress2(inflated.data(), &inflatedBytes, flipped.data(), &readBytes) == Z_OK && readBytes == storedBytes &&
           inflatedBytes == raw;
}

}  // namespace

// Layout: compression (1 byte, 0..9), width − 1 (1, 1..48), height (1: 1..40, or with bit 7 set
// 250..259, across DWAB's 256-line chunk), options (1: bit 0 no alpha, bit 1 divide, bits 2-3
// unused), DWA level (2, 0..1000), then samples, repeated to fill the frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader input{data, size};
    const int32_t compression = static_cast<int32_t>(input.Bytes(1) % kCompressionCount);
    const int32_t width = 1 + static_cast<int32_t>(input.Bytes(1) % 48);
    const uint32_t heightByte = input.Bytes(1);
    const int32_t height = (heightByte & 0x80) != 0 ? 250 + static_cast<int32_t>(heightByte % 10)
                                                    : 1 + static_cast<int32_t>(heightByte % 40);
    const uint32_t options = input.Bytes(1);
    const int32_t dwaLevel = static_cast<int32_t>(input.Bytes(2) % (kDwaLevelMax + 1));
    const bool alpha = (options & 1) == 0;
    const bool divide = (options & 2) != 0;

    std::vector<uint16_t> source;
    while (input.size >= 2) source.push_back(static_cast<uint16_t>(input.Bytes(2)));
    // Exactly the frame's size, so that the address sanitizer sees any read past it.
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = source.empty() ? 0x3C00 : source[i % source.size()];

    const ExrFrameFormat format{width, height, compression, dwaLevel, alpha ? 1 : 0, divide ? 1 : 0};
    unlink(scratch.file.c_str());
    if (WriteExrFrameAs(pixels.data(), format, scratch.filePath.c_str(), divide ? 1 : 0) != 1) {
        Fail("the frame was not written");
    }
    const ExpectedFrame expected{scratch.file, kClipDistinct, width, height, 0, true, compression, dwaLevel, alpha, divide};
    const std::string problem = VerifyExrPixels(expected, pixels.data());
    if (!problem.empty()) {
        std::fprintf(stderr, "%dx%d compression %d level %d alpha %d divide %d: %s\n", width, height, compression,
                     dwaLevel, alpha, divide, problem.c_str());
        Fail("the file is not as written");
    }
    // The check of whole files takes every file the writer makes, and none cut short of it.
    if (scratch.EntryCount() != 1) Fail("a temporary file left behind");
    if (!IsWholeExrFile(scratch.filePath.c_str(), format)) Fail("a written file is not whole to the check");
    const uintmax_t fileBytes = std::filesystem::file_size(scratch.file);

    // One bit flipped where the check must see it, chosen by the samples.
    std::vector<uint8_t> bytes(fileBytes);
    std::ifstream(scratch.file, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(fileBytes));
    FramePlan plan;
    if (MakeFramePlan(format, &plan) != kFramePlanAccepted) Fail("no plan for a written format");
    const size_t flipped = (static_cast<size_t>(pixels[0]) << 16 | pixels.back()) % bytes.size();
    const uint8_t bit = static_cast<uint8_t>(1u << (pixels[0] % 8));
    bool seen = flipped < plan.headerBytes;  // the header, compared byte for byte
    for (int32_t chunk = 0; chunk < plan.chunkCount; ++chunk) {
        const size_t entry = plan.headerBytes + 8 * static_cast<size_t>(chunk);
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + entry, 8);
        uint32_t stored = 0;
        std::memcpy(&stored, bytes.data() + offset + 4, 4);
        const uint64_t raw = PlanChunkLines(plan, chunk) * plan.lineBytes;
        const bool deflated = compression == kCompressionZips || compression == kCompressionZip || compression == kCompressionPxr24;
        const bool lastDeflated = chunk == plan.chunkCount - 1 && deflated && stored < raw;
        const int32_t stride = (plan.chunkCount + kExrMaxCheckedChunks - 1) / kExrMaxCheckedChunks;
        const bool checked = chunk % stride == 0 || chunk == plan.chunkCount - 1;
        if (checked && flipped >= offset && flipped < offset + 8) seen = true;
        // The chunk's table entry is where a read chunk starts or where the read one before it
        // ends: an entry between two chunks not read shows only where it lies.
        const bool previousChecked = chunk > 0 && (chunk - 1) % stride == 0;
        if ((checked || previousChecked) && flipped >= entry && flipped < entry + 8) seen = true;
        if (lastDeflated && flipped >= offset + 8 && flipped < offset + 8 + stored) {
            if (!InflatesWholeFlipped(bytes.data() + offset + 8, stored, raw, flipped - offset - 8, bit)) seen = true;
        }
    }
    bytes[flipped] ^= bit;
    std::ofstream(scratch.file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (IsWholeExrFile(scratch.filePath.c_str(), format) && seen) Fail("a flipped bit where the check looks is whole to it");

    std::filesystem::resize_file(scratch.file, fileBytes - 1 - pixels[0] % fileBytes);
    if (IsWholeExrFile(scratch.filePath.c_str(), format)) Fail("a cut file is whole to the check");
    return 0;
}

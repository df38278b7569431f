// Fuzzes CompressChunk with every compression on small chunks of any samples: a compressed chunk
// must be smaller than raw, and the image it makes must read back through OpenEXR's C++ library,
// bit for bit for the lossless compressions and as the library's own file of the same pixels
// for the lossy ones. One workspace serves the whole run, as a worker thread's does.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec_images.h"
#include "exr_memory.h"
#include "fuzz_input.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

const char* const kChannelSets[] = {"ABGR", "BGR", "R", "AG"};

bool Lossless(int32_t compression) { return compression <= kCompressionPxr24; }

}  // namespace

// Layout: compression (1 byte, 1..9), channel set (1), width − 1 (1, 1..256), line count − 1
// (1, up to the compression's chunk), DWA level (2, 0..1000), then samples, repeated to fill.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader reader{data, size};
    const int32_t compression = 1 + static_cast<int32_t>(reader.Bytes(1) % 9);
    const char* channels = kChannelSets[reader.Bytes(1) % 4];
    const int32_t width = 1 + static_cast<int32_t>(reader.Bytes(1));
    const int32_t lineCount = 1 + static_cast<int32_t>(reader.Bytes(1) % static_cast<uint32_t>(ChunkLines(compression)));
    const float dwaLevel = static_cast<float>(reader.Bytes(2) % 1001);
    std::vector<uint16_t> given;
    while (reader.size >= 2) given.push_back(static_cast<uint16_t>(reader.Bytes(2)));

    codec_images::PlanarImage image = codec_images::MakeImage(codec_images::kConstant, width, lineCount, channels);
    for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = given.empty() ? 0 : given[i % given.size()];
    const std::vector<uint8_t> raw = codec_images::ChunkBytes(image, 0, lineCount);
    const ChunkRequest request = codec_images::MakeRequest(image, compression, dwaLevel, 0, lineCount, raw);

    static ChunkCodec* codec = OpenChunkCodec();
    if (codec == nullptr) Fail("no workspace");
    // Exactly the bound, so that the address sanitizer sees any write past it.
    std::vector<uint8_t> out(ChunkCompressBound(request));
    const size_t packed = CompressChunk(codec, request, out.data(), out.size());
    if (packed >= raw.size()) Fail("a compressed chunk not smaller than raw");
    if (packed == 0) return 0;
    out.resize(packed);

    try {
        const std::vector<uint8_t> file = exr_memory::WrapChunks(image, compression, {{0, out}});
        const codec_images::PlanarImage decoded = exr_memory::ReadImage(file, channels);
        if (Lossless(compression)) {
            if (decoded.samples != image.samples) Fail("lossless chunk decodes to other samples");
        } else {
            const codec_images::PlanarImage expected =
                exr_memory::ReadImage(exr_memory::WriteWithLibrary(image, compression, dwaLevel), channels);
            if (decoded.samples != expected.samples) Fail("lossy chunk decodes unlike OpenEXR's own file");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "OpenEXR: %s\n", error.what());
        Fail("OpenEXR cannot read the chunk");
    }
    return 0;
}

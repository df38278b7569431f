// DWAA and DWAB through OpenEXR's C++ compressor, the only one of the format's compressors its C
// core cannot encode in this release. The one file of the core built with exceptions: the
// library throws, and every exception stops here and stores the chunk raw.
#include <ImfChannelList.h>
#include <ImfCompressor.h>
#include <ImfHeader.h>

#include <cstring>
#include <memory>

#include "codec/codec_families.h"
#include "common/compression.h"
#include "common/host_pixels.h"

namespace {

// The image's bottom line as the compressor sees it for chunks that are not the last: far below
// any chunk, so that only a short last chunk is cut by the window.
constexpr int32_t kOpenBottomLine = INT32_MAX - 1;

}  // namespace

struct DwaCodec {
    // The compressor keeps a reference to its header: both live and die together.
    Imf::Header header;
    std::unique_ptr<Imf::Compressor> compressor;
    int32_t compression = 0;
    float level = 0;
    int32_t width = 0;
    int32_t bottomLine = 0;
    char channelNames[kMaxChannels + 1] = {};
};

namespace {

int32_t BottomLine(const ChunkRequest& request) {
    return request.lineCount < ChunkLines(request.compression) ? request.firstLine + request.lineCount - 1
                                                                : kOpenBottomLine;
}

// The compressor cuts each chunk at its image's bottom line and reads that line nowhere else: a
// whole chunk can go through any compressor whose bottom line is not above the chunk's last, a
// frame's shorter last chunk only through one made for its own. So a thread's compressor is
// remade once, at the first last chunk it meets, and then serves every chunk of that height of
// frame (remaking it per last chunk cost two fresh sets of whole-chunk buffers a frame).
bool Matches(const DwaCodec& codec, const ChunkRequest& request) {
    const int32_t lastLine = request.firstLine + request.lineCount - 1;
    const bool cutRight = request.lineCount < ChunkLines(request.compression) ? codec.bottomLine == lastLine
                                                                              : codec.bottomLine >= lastLine;
    return codec.compression == request.compression && codec.level == request.dwaLevel &&
           codec.width == request.width && cutRight && std::strcmp(codec.channelNames, request.channelNames) == 0;
}

// The header the compressor reads: channels (HALF, not linear, as the files carry them), the
// data window's x range and bottom line, and the level.
std::unique_ptr<DwaCodec> MakeDwaCodec(const ChunkRequest& request, size_t rawBytes) {
    std::unique_ptr<DwaCodec> codec(new DwaCodec);
    codec->compression = request.compression;
    codec->level = request.dwaLevel;
    codec->width = request.width;
    codec->bottomLine = BottomLine(request);
    std::strncpy(codec->channelNames, request.channelNames, kMaxChannels);

    Imf::Header& header = codec->header;
    header.dataWindow() = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(request.width - 1, codec->bottomLine));
    const Imf::Compression compression =
        request.compression == kCompressionDwaa ? Imf::DWAA_COMPRESSION : Imf::DWAB_COMPRESSION;
    header.compression() = compression;
    header.dwaCompressionLevel() = request.dwaLevel;
    for (const char* name = codec->channelNames; *name != '\0'; ++name) {
        const char channel[2] = {*name, '\0'};
        header.channels().insert(channel, Imf::Channel(Imf::HALF));
    }
    const size_t lineBytes = rawBytes / static_cast<size_t>(request.lineCount);
    codec->compressor.reset(Imf::newCompressor(compression, lineBytes, header));
    if (!codec->compressor) return nullptr;
    return codec;
}

}  // namespace

size_t CompressWithDwa(DwaCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                       size_t outLimit) {
    try {
        if (*state != nullptr && !Matches(**state, request)) {
            delete *state;
            *state = nullptr;
        }
        if (*state == nullptr) *state = MakeDwaCodec(request, rawBytes).release();
        if (*state == nullptr) return 0;
        const char* packed = nullptr;
        const int packedBytes = (*state)->compressor->compress(reinterpret_cast<const char*>(request.samples),
                                                               static_cast<int>(rawBytes), request.firstLine, packed);
        if (packedBytes <= 0 || static_cast<size_t>(packedBytes) > outLimit || packed == nullptr) return 0;
        std::memcpy(out, packed, static_cast<size_t>(packedBytes));
        return static_cast<size_t>(packedBytes);
    } catch (...) {
        // A compressor that threw may be half-way through its buffers: start afresh next time.
        delete *state;
        *state = nullptr;
        return 0;
    }
}

void CloseDwaCodec(DwaCodec* state) { delete state; }

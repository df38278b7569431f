// PIZ, B44 and B44A through OpenEXR's C core. The core compresses chunks inside an encode
// pipeline of a write context; here the context writes its header to a stream that drops every
// byte, and the pipeline's compress step is called on the caller's chunk, so no file is made.
#include <openexr.h>

#include <cstdlib>
#include <cstring>

#include "codec/codec_families.h"
#include "common/compression.h"

struct CoreCodec {
    exr_context_t context;
    exr_encode_pipeline_t pipeline;
};

namespace {

int64_t DropBytes(exr_const_context_t, void*, const void*, uint64_t bytes, uint64_t, exr_stream_error_func_ptr_t) {
    return static_cast<int64_t>(bytes);
}

// A custom end of stream also keeps the core from removing a file of the context's name.
void KeepStream(exr_const_context_t, void*, int) {}

// Failures come back as results; the core would otherwise print them.
void IgnoreError(exr_const_context_t, exr_result_t, const char*) {}

exr_compression_t CoreCompression(int32_t compression) {
    switch (compression) {
        case kCompressionPiz: return EXR_COMPRESSION_PIZ;
        case kCompressionB44: return EXR_COMPRESSION_B44;
        default: return EXR_COMPRESSION_B44A;
    }
}

exr_chunk_info_t ChunkInfo(const ChunkRequest& request, size_t rawBytes) {
    exr_chunk_info_t chunk;
    std::memset(&chunk, 0, sizeof chunk);
    chunk.start_y = request.firstLine;
    chunk.width = request.width;
    chunk.height = request.lineCount;
    chunk.type = EXR_STORAGE_SCANLINE;
    chunk.compression = static_cast<uint8_t>(CoreCompression(request.compression));
    chunk.unpacked_size = rawBytes;
    return chunk;
}

// A write context whose one part has the request's compression and HALF channels (not linear,
// as the files are written), with its header already written, and its encode pipeline.
CoreCodec* OpenCoreCodec(const ChunkRequest& request, size_t rawBytes) {
    CoreCodec* state = static_cast<CoreCodec*>(std::calloc(1, sizeof(CoreCodec)));
    if (state == nullptr) return nullptr;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = IgnoreError;
    init.write_fn = DropBytes;
    init.destroy_fn = KeepStream;
    int part = 0;
    exr_result_t result = exr_start_write(&state->context, "chunk", EXR_WRITE_FILE_DIRECTLY, &init);
    if (result == EXR_ERR_SUCCESS) result = exr_add_part(state->context, "", EXR_STORAGE_SCANLINE, &part);
    // The pipeline takes each chunk's geometry from its chunk record; the window only has to be valid.
    if (result == EXR_ERR_SUCCESS) {
        result = exr_initialize_required_attr_simple(state->context, part, 1, 1, CoreCompression(request.compression));
    }
    for (const char* name = request.channelNames; result == EXR_ERR_SUCCESS && *name != '\0'; ++name) {
        const char channel[2] = {*name, '\0'};
        result = exr_add_channel(state->context, part, channel, EXR_PIXEL_HALF, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1);
    }
    if (result == EXR_ERR_SUCCESS) result = exr_write_header(state->context);
    const exr_chunk_info_t chunk = ChunkInfo(request, rawBytes);
    if (result == EXR_ERR_SUCCESS) result = exr_encoding_initialize(state->context, part, &chunk, &state->pipeline);
    if (result == EXR_ERR_SUCCESS) result = exr_encoding_choose_default_routines(state->context, part, &state->pipeline);
    if (result != EXR_ERR_SUCCESS || state->pipeline.compress_fn == nullptr) {
        CloseCoreCodec(state);
        return nullptr;
    }
    return state;
}

}  // namespace

void CloseCoreCodec(CoreCodec* state) {
    if (state == nullptr) return;
    if (state->context != nullptr) {
        // The packed buffer is always the caller's chunk: never the core's to free.
        state->pipeline.packed_buffer = nullptr;
        state->pipeline.packed_alloc_size = 0;
        if (state->pipeline.context != nullptr) exr_encoding_destroy(state->context, &state->pipeline);
        exr_finish(&state->context);
    }
    std::free(state);
}

size_t CompressWithCore(CoreCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                        size_t outLimit) {
    CoreCodec* codec = *state;
    if (codec == nullptr) {
        codec = *state = OpenCoreCodec(request, rawBytes);
        if (codec == nullptr) return 0;
    }

    exr_encode_pipeline_t& pipeline = codec->pipeline;
    const exr_chunk_info_t chunk = ChunkInfo(request, rawBytes);
    if (exr_encoding_update(codec->context, 0, &chunk, &pipeline) != EXR_ERR_SUCCESS) return 0;
    // The compressors only read the packed buffer.
    pipeline.packed_buffer = const_cast<uint8_t*>(request.samples);
    pipeline.packed_bytes = rawBytes;
    const exr_result_t result = pipeline.compress_fn(&pipeline);
    pipeline.packed_buffer = nullptr;
    pipeline.packed_bytes = 0;
    if (result != EXR_ERR_SUCCESS || pipeline.compressed_bytes > outLimit || pipeline.compressed_buffer == nullptr) {
        return 0;
    }
    std::memcpy(out, pipeline.compressed_buffer, pipeline.compressed_bytes);
    return pipeline.compressed_bytes;
}

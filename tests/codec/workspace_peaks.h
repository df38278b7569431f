// A codec workspace's heap through the chunks of frames, counted by heap_meter.h (which this
// includes: one source file of a program may include it), for the memory test and codec_bench.
#pragma once
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "common/compression.h"
#include "heap_meter.h"

namespace workspace_peaks {

// A frame's geometry as a workspace meets it.
struct Geometry {
    int32_t compression;
    float dwaLevel;
    int32_t width;
    int32_t height;
    const char* channels;
};

inline std::string Describe(const Geometry& g) {
    return "compression " + std::to_string(g.compression) + " level " + std::to_string(static_cast<int>(g.dwaLevel)) +
           " " + std::to_string(g.width) + " x " + std::to_string(g.height) + " " + g.channels;
}

inline int32_t FirstChunkLines(const Geometry& g) { return std::min(ChunkLines(g.compression), g.height); }

inline size_t Bound(const Geometry& g) {
    return ChunkCodecWorkspaceBytes(g.compression, g.width, FirstChunkLines(g),
                                    static_cast<int32_t>(std::strlen(g.channels)));
}

// Chunk bytes of either kind the codecs treat differently: noise (every bit pattern; PXR24 takes
// its noise level for it) or a gentle ramp.
inline std::vector<uint8_t> ChunkSamples(size_t bytes, bool noise) {
    std::vector<uint8_t> samples(bytes);
    std::mt19937 random(7);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t half = noise ? static_cast<uint16_t>(random()) : static_cast<uint16_t>(0x3800 + (i / 2) % 1024);
        samples[i] = static_cast<uint8_t>(half);
        samples[i + 1] = static_cast<uint8_t>(half >> 8);
    }
    return samples;
}

struct Call {
    int32_t firstLine;
    int32_t lineCount;
    bool noise;
};

// A frame's first chunk, the next, its last (shorter when the height says so), and the next
// frame's first chunk again, in turn noise and ramp.
inline std::vector<Call> FrameCalls(const Geometry& g) {
    const int32_t lines = ChunkLines(g.compression);
    std::vector<Call> calls;
    bool noise = true;
    for (int32_t y = 0; y < g.height; y += lines) {
        calls.push_back({y, std::min(lines, g.height - y), noise});
        noise = !noise;
    }
    calls.push_back({0, std::min(lines, g.height), noise});
    return calls;
}

// Compresses one call's chunk; returns the heap's peak during the call above baseline, less the
// call's own samples and output.
inline int64_t PeakOfCall(ChunkCodec* codec, const Geometry& g, const Call& call, int64_t baseline) {
    const size_t bytes = std::strlen(g.channels) * 2 * static_cast<size_t>(g.width) * static_cast<size_t>(call.lineCount);
    const std::vector<uint8_t> samples = ChunkSamples(bytes, call.noise);
    std::vector<uint8_t> out(bytes);
    const ChunkRequest request{g.compression, g.dwaLevel, g.width, call.firstLine, call.lineCount, g.channels,
                               samples.data()};
    const int64_t callerBytes = heap_meter::BlockBytes(samples.data()) + heap_meter::BlockBytes(out.data());
    heap_meter::ResetPeak();
    CompressChunk(codec, request, out.data(), out.size());
    return heap_meter::PeakBytes() - baseline - callerBytes;
}

// OpenEXR's DWA compressor makes process-wide tables on its first use, no workspace's: call this
// before any count.
inline void MakeProcessWideTables() {
    ChunkCodec* codec = OpenChunkCodec();
    const Geometry first{kCompressionDwaa, 45, 8, 8, "ABGR"};
    PeakOfCall(codec, first, FrameCalls(first).front(), 0);
    CloseChunkCodec(codec);
}

// Returns the most heap bytes a new workspace held during any call of FrameCalls(g).
inline int64_t FramePeak(const Geometry& g) {
    const int64_t baseline = heap_meter::LiveBytes();
    ChunkCodec* codec = OpenChunkCodec();
    int64_t most = 0;
    for (const Call& call : FrameCalls(g)) most = std::max(most, PeakOfCall(codec, g, call, baseline));
    CloseChunkCodec(codec);
    return most;
}

}  // namespace workspace_peaks

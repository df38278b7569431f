// The header of a frame's OpenEXR file, built from one table of attributes for every channel
// set and compression the writer offers; the uncompressed RGBA header is the fixed 331 bytes.
#pragma once
#include "common/export_settings.h"
#include "common/host_pixels.h"

// What decides a frame file's header and layout.
struct ExrFrameFormat {
    int32_t width;
    int32_t height;
    int32_t compression;  // an ExrCompression
    int32_t dwaLevel;     // written as dwaCompressionLevel for DWAA and DWAB only
    int32_t writeAlpha;   // non-zero: channels A, B, G, R; zero: B, G, R
    int32_t divideByAlpha;  // non-zero: colour divided by alpha, which the header records unless the layout is fixed
};

// Returns the format settings ask for, for frames of width × height: a compression out of range
// writes uncompressed, the flags become 0 or 1.
ExrFrameFormat ExrFrameFormatOf(const ExportSettings& settings, int32_t width, int32_t height);

// Bytes of the header of the uncompressed four-channel format: magic, version, attributes, 0.
constexpr size_t kExrHeaderBytes = 331;

// The attribute a header of divided colour carries, and its value: R, G and B were divided by A.
// A standard string attribute, which readers show or pass over. The uncompressed four-channel
// file never carries it: its layout is fixed byte for byte, kExrHeaderBytes of header whatever the
// division, so nothing in such a file tells whether its colour was divided. Every other header
// (compressed, or RGB without alpha) carries it when the colour is divided.
constexpr char kExrDividedByAlphaName[] = "dividedByAlpha";
constexpr char kExrDividedByAlphaValue[] = "RGB";

// Room every header fits in, whatever its format.
constexpr size_t kExrHeaderCapacity = 512;

// The file's channels of a format, in their sorted order, and where each takes its sample from in
// an HF64 pixel.
struct ExrChannelList {
    int32_t count;
    char names[kMaxChannels];            // 'A', 'B', 'G', 'R' (or 'B', 'G', 'R')
    int32_t sourceSample[kMaxChannels];  // the HF64 sample (R 0, G 1, B 2, A 3) of each
};

// Returns the channels written for format: A, B, G, R, or B, G, R without alpha.
constexpr ExrChannelList ExrChannels(const ExrFrameFormat& format) {
    return format.writeAlpha != 0 ? ExrChannelList{4, {'A', 'B', 'G', 'R'}, {3, 2, 1, 0}}
                                  : ExrChannelList{3, {'B', 'G', 'R', 0}, {2, 1, 0, -1}};
}

// Returns the header's length in bytes for format (at most kExrHeaderCapacity).
size_t ExrHeaderBytes(const ExrFrameFormat& format);

// Writes the header of format into bytes (capacity ≥ kExrHeaderCapacity, owned by the caller).
// Returns its length, or 0 when capacity is too small or the compression is unknown.
size_t BuildExrHeader(const ExrFrameFormat& format, uint8_t* bytes, size_t capacity);

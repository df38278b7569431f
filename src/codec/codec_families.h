// The compressor families behind CompressChunk, one function each; internal to src/codec.
// Every function writes at most outLimit bytes (less than the raw chunk) and returns the
// compressed length, or 0 when the chunk is to be stored raw.
#pragma once
#include "codec/chunk_codec.h"

// Deflate levels, chosen per chunk from the order-0 entropy of its filtered (ZIP) or predicted
// (PXR24) bytes, so that every file stays within 1 % of OpenEXR 3.4's (libdeflate at level 4)
// and is written as fast as that allows. Measured on every 16-line chunk of the bench's frames
// (bench/codec_bench; photos, grain, titles, graphics, video, noise), each entropy band's size
// against level 4:
//   ZIP:   level 3 is 0.5-0.6 % larger on video (2.5-4 bits a byte) but 1.5-6.6 % on photos,
//          titles and graphics (below 1.5); level 2 is 0.4-0.7 % larger on grain and noise (4 bits
//          and more) but 1.25 % on video just below 4; level 1 is 1.2-1.5 % larger on grain.
//   PXR24: level 3 is 0.3 % larger on grain (4-5 bits) but 0.8-1.0 % on video (3-4) and 1.5-3.4 %
//          on photos; level 1 is 1.7 % smaller than level 4 on noise (above 5.5 bits: it takes no
//          3-byte match, which costs more there than the literals it replaces), 1.1 % larger on grain.
// ZIPS's 1-line chunks keep level 4: their time is mostly the filter's and the stream's own.
struct DeflateLevelStep {
    double aboveBitsPerByte;  // chunks whose estimate exceeds this ...
    int level;                // ... take this level; the first step that matches wins
};
constexpr int kDeflateBaseLevel = 4;  // ZIPS, and the chunks no step takes
constexpr DeflateLevelStep kZipLevelSteps[] = {{4.0, 2}, {2.5, 3}};
constexpr DeflateLevelStep kPxr24LevelSteps[] = {{5.5, 1}, {4.0, 3}};

// Writes the format's filtered form of raw into filtered (both rawBytes long, an even count: whole
// half samples): first the even bytes, then the odd ones, and each byte but the first replaced by
// its difference from the one before it, plus 128, modulo 256.
void FilterChunkBytes(const uint8_t* raw, size_t rawBytes, uint8_t* filtered);

// Returns the length of the format's run-length code of data in out: a run of 3 to 128 equal
// bytes as its length − 1 and the byte; 1 to 127 other bytes as minus their count and the bytes.
// Returns 0 when the code would not fit in outLimit bytes.
size_t RunLengthEncode(const uint8_t* data, size_t bytes, uint8_t* out, size_t outLimit);

// RLE: the byte filter into filtered (rawBytes of scratch), then the run-length code.
size_t CompressRle(const ChunkRequest& request, size_t rawBytes, uint8_t* filtered, uint8_t* out, size_t outLimit);

// Writes PXR24's predicted form of raw, rowCount rows of width half samples (a row is one channel
// of one line), into predicted (as long): for each row, each sample's difference from the one
// before it (from 0 for the first) modulo 2^16, the differences' high bytes, then their low bytes.
void PredictHalfRows(const uint8_t* raw, size_t rowCount, size_t width, uint8_t* predicted);

// Returns the deflate level of a chunk of this compression (ZIPS, ZIP or PXR24) whose filtered
// or predicted bytes are these: the first of its steps whose threshold the bytes' order-0 entropy
// exceeds, estimated on every eighth byte, else kDeflateBaseLevel (always for ZIPS and for chunks
// under 4 KiB, whose time is small at any level). Integer arithmetic only, so every build of the codec decides alike.
int DeflateLevel(int32_t compression, const uint8_t* bytes, size_t count);

// ZIPS, ZIP and PXR24: the byte filter (ZIPS, ZIP) or the predictor (PXR24) into transformed
// (rawBytes of scratch), then zlib-wrapped deflate by libdeflate. *state is this thread's
// compressors for one compression, each made on its first use, and the last chunk of one repeated
// sample with its deflated bytes, given again for the next such chunk of the same size and sample;
// the workspace closes it when the compression, width or channels change.
struct DeflateCodec;
size_t CompressWithDeflate(DeflateCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* transformed,
                           uint8_t* out, size_t outLimit);
void CloseDeflateCodec(DeflateCodec* state);

// B44 and B44A's block sizes: a 4 × 4 block of halves packed, and a flat block in B44A.
constexpr size_t kB44BlockBytes = 14;
constexpr size_t kB44FlatBlockBytes = 3;

// Returns the order B44 gives a half sample: larger integers for larger numbers, NaN and the
// infinities as zero (0x8000).
uint16_t B44OrderedSample(uint16_t sample);

// Packs one 4 × 4 block of half samples (row by row) into b (kB44BlockBytes of room) as B44 does
// for a channel that is not linear; with flatFields (B44A), a block of one value in
// kB44FlatBlockBytes. Returns the bytes written.
size_t PackB44Block(const uint16_t s[16], bool flatFields, uint8_t* b);

// B44 and B44A: every channel's 4 × 4 blocks, read from the chunk's lines, into out.
size_t CompressB44(const ChunkRequest& request, size_t rawBytes, uint8_t* out, size_t outLimit);

// PIZ through OpenEXR's C core (B44 and B44A too, for the tests that set our packer beside it). *state is this thread's context for one compression
// and channel set, opened on first use; the workspace closes it when either changes.
struct CoreCodec;
size_t CompressWithCore(CoreCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                        size_t outLimit);
void CloseCoreCodec(CoreCodec* state);

// DWAA and DWAB through OpenEXR's C++ compressor, its exceptions caught inside. *state is this
// thread's compressor, made on first use and remade (the old one deleted first) when the
// compression, level, width or channels change, or a chunk needs another image's last line: a
// frame's shorter last chunk its own, a whole chunk one not above it.
struct DwaCodec;
size_t CompressWithDwa(DwaCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                       size_t outLimit);
void CloseDwaCodec(DwaCodec* state);

// The compressor families behind CompressChunk, one function each; internal to src/codec.
// Every function writes at most outLimit bytes (less than the raw chunk) and returns the
// compressed length, or 0 when the chunk is to be stored raw.
#pragma once
#include "codec/chunk_codec.h"

// Deflate level of ZIP and ZIPS: the fastest whose output stays within 1 % of OpenEXR's own (zlib
// at its default level 4) on the three kinds of frame of bench/codec_bench. Level 3 is 2.4 %
// larger on the sample clip's 1-line chunks; level 4 is 0.6 % larger there, smaller elsewhere,
// and 1.9 to 2.6 times as fast as zlib 4 with the filter included.
constexpr int kZipDeflateLevel = 4;

// Deflate levels of PXR24, whose files stay within 1 % of what level 6 alone made and of OpenEXR's
// own (zlib at its default level 6). Level 6 is the fastest that keeps the sample clip of
// bench/codec_bench within that (level 5 is 1.6 % larger). Chunks of finer detail (the video
// frame) take level 5: 0.95 % larger than level 6 and 0.2 % larger than OpenEXR's, 1.15 to 1.7
// times as fast. On chunks that are
// mostly noise every level from 2 to 9 is 0.8 % larger than zlib: they take 3-byte matches at any
// distance, which cost more than the literals they replace, where zlib takes them only within
// 4 KiB. Level 1 takes no match shorter than 4 bytes: on noise it is 0.9 % smaller than zlib and
// faster than level 6, and noisy chunks use it.
constexpr int kPxr24DeflateLevel = 6;
constexpr int kPxr24DetailDeflateLevel = 5;
constexpr int kPxr24NoiseDeflateLevel = 1;

// Order-0 entropy, in bits per byte, above which PXR24's predicted bytes count as mostly noise:
// 6.0 on the noisy frame (alpha included), 3.3 on the video frame, 4.4 to 5.5 on the video frame
// with noise of 0.001 to 0.1 added (white being 1.0), where levels 1 and 6 come within 0.2 % of
// each other at 5.5.
constexpr double kNoiseBitsPerByte = 5.5;

// Order-0 entropy, in bits per byte, above which they count as fine detail: 0.4 to 1.4 on the
// sample clip's 16-line chunks, 3.1 to 3.6 on the video frame's.
constexpr double kDetailBitsPerByte = 2.5;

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

// Returns whether the order-0 entropy of a sample of the bytes (every byte of a short run, every
// eighth of a long one) exceeds kNoiseBitsPerByte. Integer arithmetic only, so every build of the
// codec decides alike.
bool LooksLikeNoise(const uint8_t* bytes, size_t count);

// Returns PXR24's deflate level for a chunk's predicted bytes (count long), from their entropy
// as LooksLikeNoise estimates it: kPxr24NoiseDeflateLevel, kPxr24DetailDeflateLevel or kPxr24DeflateLevel.
int Pxr24DeflateLevel(const uint8_t* bytes, size_t count);

// ZIPS, ZIP and PXR24: the byte filter (ZIPS, ZIP) or the predictor (PXR24) into transformed
// (rawBytes of scratch), then zlib-wrapped deflate by libdeflate. *state is this thread's
// compressors for one compression, each made on its first use; the workspace closes them when the
// compression changes.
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
// thread's compressor, made on first use and remade when the compression, level, width,
// channels or the image's last line change (deleted before the new one is made).
struct DwaCodec;
size_t CompressWithDwa(DwaCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                       size_t outLimit);
void CloseDwaCodec(DwaCodec* state);

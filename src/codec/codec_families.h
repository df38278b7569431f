// The compressor families behind CompressChunk, one function each; internal to src/codec.
// Every function writes at most outLimit bytes (less than the raw chunk) and returns the
// compressed length, or 0 when the chunk is to be stored raw.
#pragma once
#include "codec/chunk_codec.h"

struct libdeflate_compressor;

// Deflate level of ZIP and ZIPS: the fastest whose output stays within 1 % of OpenEXR's own (zlib
// at its default level 4) on the three kinds of frame of bench/codec_bench. Level 3 is 2.4 %
// larger on the sample clip's 1-line chunks; level 4 is 0.6 % larger there, smaller elsewhere,
// and 1.9 to 2.6 times as fast as zlib 4 with the filter included.
constexpr int kZipDeflateLevel = 4;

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

// ZIPS and ZIP: the byte filter into filtered (rawBytes of scratch), then zlib-wrapped deflate.
size_t CompressZip(libdeflate_compressor* deflater, const ChunkRequest& request, size_t rawBytes,
                   uint8_t* filtered, uint8_t* out, size_t outLimit);

// PIZ, PXR24, B44 and B44A through OpenEXR's C core. *state is this thread's context, opened on
// first use and reopened when the compression or the channels change.
struct CoreCodec;
size_t CompressWithCore(CoreCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                        size_t outLimit);
void CloseCoreCodec(CoreCodec* state);

// DWAA and DWAB through OpenEXR's C++ compressor, its exceptions caught inside. *state is this
// thread's compressor, made on first use and remade when the compression, level, width,
// channels or the image's last line change.
struct DwaCodec;
size_t CompressWithDwa(DwaCodec** state, const ChunkRequest& request, size_t rawBytes, uint8_t* out,
                       size_t outLimit);
void CloseDwaCodec(DwaCodec* state);

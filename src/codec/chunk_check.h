// What a compressed chunk's own bytes can prove about it without its pixels: the structure each
// codec writes, and for the deflate-based codecs that the chunk inflates to its exact raw size.
#pragma once
#include <cstddef>
#include <cstdint>

// A chunk as the file lays it out: its compression, its lines and its channels of half samples.
struct ChunkShape {
    int32_t compression;  // an ExrCompression
    int32_t width;
    int32_t lineCount;
    int32_t channelCount;
};

// Returns the raw size of a chunk of shape: the most it is stored with, and the size of a chunk
// stored raw.
uint64_t ChunkShapeRawBytes(const ChunkShape& shape);

// The most bytes of a chunk's start ChunkStartCanBeWhole reads: PIZ's bitmap and code lengths.
constexpr size_t kChunkStartCapacity = 4 + 8192 + 4 + 20;

// Returns the bytes of a chunk's start that ChunkStartCanBeWhole reads, for a compression: what
// its codec puts first (the zlib header, PIZ's bitmap and Huffman header, DWA's sizes); 0 for a
// codec that has no such start.
size_t ChunkStartBytes(int32_t compression);

// Returns false when a chunk of shape stored as storedBytes bytes, whose first bytes are start
// (min(storedBytes, ChunkStartBytes) of them, the caller's), cannot be one its codec wrote: a
// size B44 or B44A cannot give, a zlib header that is not one, a PIZ chunk whose bitmap and
// Huffman sizes do not add up to it, a DWA chunk whose sizes do not, or whose AC part's Huffman
// sizes do not. A chunk of its raw size is stored raw and always can be. Reads nothing else.
bool ChunkStartCanBeWhole(const ChunkShape& shape, const uint8_t* start, uint64_t storedBytes);

// Returns false when stored (storedBytes, the chunk's whole bytes, the caller's) cannot be a chunk
// of shape: ZIPS, ZIP and PXR24 must inflate, checksum included, to exactly the raw size into
// inflated (ChunkShapeRawBytes of scratch, the caller's); RLE's runs must add up to it; B44 and
// B44A's blocks must fill the chunk exactly. Other codecs and chunks stored raw give true.
// Allocates nothing: inflater is the caller's, from OpenChunkInflater.
struct ChunkInflater;
bool ChunkBytesCanBeWhole(const ChunkShape& shape, const uint8_t* stored, uint64_t storedBytes, ChunkInflater* inflater,
                          uint8_t* inflated);

// Returns whether ChunkBytesCanBeWhole checks more of a compression's chunks than
// ChunkStartCanBeWhole does: it reads every byte of ZIPS, ZIP, PXR24, RLE, B44 and B44A.
bool ChunkCheckReadsEveryByte(int32_t compression);

// Returns a decompressor for ChunkBytesCanBeWhole (owned by the caller, freed with
// CloseChunkInflater), or null when memory runs out.
ChunkInflater* OpenChunkInflater();
void CloseChunkInflater(ChunkInflater* inflater);

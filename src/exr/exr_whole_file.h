// Whether a frame's file is already whole, so that an export may skip the frame: a check of the
// header, the offset table, chunks' prefixes and the structure their codecs write, and the
// file's end, that decodes no pixels but the last chunk's.
#pragma once
#include "common/frame_state.h"
#include "common/text.h"
#include "exr/exr_header.h"

// Chunks besides the last whose prefix and start IsWholeExrFile reads, at most: every chunk of a
// file with fewer, evenly spaced ones otherwise (every ceil(chunks / 128)-th from the first).
constexpr int32_t kExrMaxCheckedChunks = 128;

// Returns true when the file at path exists and is one this writer makes for format, whole: its
// header is byte for byte the one BuildExrHeader makes for format (so the size, channels,
// compression, DWA level and, where the header records it, the division are format's: an
// uncompressed four-channel file of either division is whole for both), the first chunk starts
// right after the offset table, every entry lies inside the file and exceeds the one before by
// at least a chunk's 8-byte prefix and at most its raw size (exactly that uncompressed), and the
// file ends exactly where the last chunk ends. Of the last chunk and of the kExrMaxCheckedChunks
// others, the prefix names the chunk's first line and its length, and a compressed chunk starts
// as its codec writes it (ChunkStartCanBeWhole); the last one's every byte is checked for the
// codecs that allow it (ChunkBytesCanBeWhole). A file cut anywhere, empty, unreadable, made for
// another format, or damaged where the check looks gives false, and so does a format with no
// lines. Owns nothing after it returns.
bool IsWholeExrFile(const TextUnit* path, const ExrFrameFormat& format);

// Returns kFrameWhole when the file at path is as IsWholeExrFile takes it; kFrameHeldByProgram
// when it exists but is held open without sharing, so it cannot be read now (a frame that an
// export has just renamed into place and not yet closed is held this way for a moment);
// kFrameOpen otherwise.
FrameState CheckWholeExrFile(const TextUnit* path, const ExrFrameFormat& format);

// Returns whether the file at path begins with format's header byte for byte and, uncompressed,
// has exactly its length: a cheap look that tells a frame made with format from one made with
// other settings, reading only the header. Owns nothing after it returns.
bool HasExrHeaderOf(const TextUnit* path, const ExrFrameFormat& format);

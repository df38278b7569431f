// Whether a frame's file is already whole, so that an export may skip the frame: a structural
// check of the header, the offset table and the file's end, without reading the pixels.
#pragma once
#include "common/types.h"
#include "exr/exr_header.h"

// Returns true when the file at path exists and is one this writer makes for format, whole: its
// header is byte for byte the one BuildExrHeader makes for format, the first chunk starts right
// after the offset table, every entry lies inside the file and exceeds the one before by at
// least a chunk's 8-byte prefix and at most its raw size, the last chunk's prefix names its first
// line, and the file ends exactly where that chunk ends. An uncompressed file must in addition
// have every chunk exactly at its place and size. A file cut anywhere, empty, unreadable or
// made for another size, channel set, compression or DWA level gives false, and so does a
// format with no lines. Reads the header, the table and one chunk prefix; owns nothing after it
// returns.
bool IsWholeExrFile(const TextUnit* path, const ExrFrameFormat& format);

// What CheckWholeExrFile found.
enum WholeFileAnswer : int32_t {
    kFileNotWhole,  // as IsWholeExrFile's false
    kFileWhole,     // as IsWholeExrFile's true
    kFileHeldNow,   // another program holds the file open without sharing, so it cannot be read now
};

// Returns IsWholeExrFile's answer, or kFileHeldNow for a file that exists but is held: a frame
// that an export has just renamed into place and not yet closed is held this way for a moment.
WholeFileAnswer CheckWholeExrFile(const TextUnit* path, const ExrFrameFormat& format);

// The name a frame's file is written under until it is whole: one per frame, in the frame's own
// folder, recognisable as ours and never taken for a frame. Portable, so tested natively.
#pragma once
#include "common/path.h"
#include "common/text.h"

// A frame's temporary file is "~tavelin-" followed by 16 lower-case hexadecimal digits and
// ".partial": the digits are the 64-bit FNV-1a hash of the frame's name (the part after its
// folder), every unit upper-cased as Windows' file systems compare names (platform/name_case.h;
// ASCII letters then hashed in lower case, as since the first version). So the same frame
// always has the same temporary file, whichever form of its folder's path reaches it: two exports
// of one frame contend for that one file, and a later export finds a killed export's leftover. It
// never ends in ".exr", and at 33 units it stays far below the 255 units a name may have.
constexpr TextUnit kTemporaryNamePrefix[] = u"~tavelin-";
constexpr TextUnit kTemporaryNameSuffix[] = u".partial";
constexpr size_t kTemporaryHashDigits = 16;
constexpr size_t kTemporaryNameUnits =
    (sizeof kTemporaryNamePrefix / sizeof(TextUnit) - 1) + kTemporaryHashDigits + (sizeof kTemporaryNameSuffix / sizeof(TextUnit) - 1);
static_assert(kTemporaryNameUnits == 33, "the temporary name's length is part of its documented form");

// Capacity, in units with the terminator, of a temporary file's path: a frame path of the
// export's path buffer (kPathCapacity) whose name is replaced by a longer temporary name.
constexpr size_t kTemporaryPathCapacity = kPathCapacity + kTemporaryNameUnits;

// Writes into temporaryPath (capacity units, the caller's) path's folder followed by the
// temporary name of path's frame. Returns false, with temporaryPath empty, when path has no name
// or the result does not fit.
bool MakeTemporaryPath(const TextUnit* path, TextUnit* temporaryPath, size_t capacity);

// Returns whether the frames at paths a and b (the caller's) may have one temporary file, their
// folders and names the same as Windows compares names, so that the later one's claim would
// collide with the earlier one's hold until that is renamed away. Owns nothing.
bool SameTemporaryFile(const TextUnit* a, const TextUnit* b);

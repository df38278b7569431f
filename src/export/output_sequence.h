// The output entry: one EXR file per frame, named by inserting the frame's number text
// before the extension of the path the user chose.
#pragma once
#include "common/types.h"
#include "pipeline/frame_pipeline.h"
#include "plugin/host_contract.h"

// Capacity in units, terminator included (kNameCapacity, for the parts of a name, is shared).
constexpr size_t kPathCapacity = 4096;
static_assert(kPathCapacity <= kFramePathCapacity, "a frame's name reaches the writer whole");

// Splits path in place: its name starts after the last '\' or '/' (after a drive's "X:" when
// there is none), its extension at the last '.' of the name. Copies the extension (dot
// included) and the base name into the given buffers and cuts path before the extension.
// Returns the offset of the name start; *fits is false when the base name or the extension did
// not fit its buffer.
size_t SplitOutputPath(TextUnit* path, TextUnit (&baseName)[kNameCapacity],
                       TextUnit (&extension)[kNameCapacity], bool* fits);

// Writes base name, number text and extension at nameStart of path (capacity kPathCapacity).
// Returns false when they did not fit, and path then holds a cut name that must not be used.
bool BuildFrameName(TextUnit* path, size_t nameStart, const TextUnit* baseName,
                    const TextUnit* numberText, const TextUnit* extension);

// Exports record->frameCount frames through a frame pipeline with the given limits into the
// folder the output path names when the call starts: the host's thread reports progress, checks
// for a cancel, names each frame and, when Windows would read that name as the frame's own file,
// fetches and hands it over; the call returns once every fetched frame is on disk or failed and
// removed. Returns true when every frame was written, also after a cancel; false when any frame
// could not be written, and at once, with nothing fetched, when the folder cannot be resolved or
// no frame's name could be accepted whatever its number.
bool ExportSequence(HostOutputRecord* record, const PipelineLimits& limits);

// The host's `output` entry: ExportSequence with the default limits.
bool HOST_CALL OutputSequence(HostOutputRecord* record);

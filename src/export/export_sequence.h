// The export of a sequence: one EXR file per frame, named by inserting the frame's number text
// before the extension of the path the user chose.
#pragma once
#include "common/export_settings.h"
#include "common/frame_failure.h"
#include "common/path.h"
#include "pipeline/frame_pipeline.h"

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

// One export as its caller hands it over: the frames' size and count, the chosen path, and the
// caller's calls, each given caller back.
struct ExportJob {
    int32_t width;
    int32_t height;
    int32_t frameCount;
    const TextUnit* outputPath;  // the caller's, read before the first frame
    void* caller;
    // Returns frame frameIndex's HF64 pixels, the caller's, read until the next call; null: none.
    const uint16_t* (*fetchFrame)(void* caller, int32_t frameIndex);
    bool (*abortRequested)(void* caller);                                  // true: the user cancelled
    void (*reportProgress)(void* caller, int32_t current, int32_t total);  // before each frame
    // The settings as they are now, taken whole before every frame: a change made while the
    // export runs applies from the next frame.
    ExportSettings (*readSettings)(void* caller);
};

// What an export did, for the user: its failed frames by reason, and whether it was cancelled.
struct ExportReport {
    FrameFailures failures;
    bool cancelled;
};

// Exports job.frameCount frames through a frame pipeline with the given limits: the host's
// thread reports progress, checks for a cancel, names, fetches and hands over each frame, and
// the call returns once every fetched frame is on disk or failed and removed. A folder that is
// missing or takes no files fails every frame before any fetch. With skipping of existing frames
// on, a frame whose file is already whole is not fetched, and one whose temporary file is held
// (by another export, or another program) is left for now; at its end the export goes back over
// the frames it left, waits while they are held and renders those still not whole once nobody
// holds them. Fills *report (when not null). Returns true when every frame is whole on disk (also
// after a cancel, when none failed before it); false when any frame failed.
bool ExportSequence(const ExportJob& job, const PipelineLimits& limits, ExportReport* report = nullptr);

// Where a frame of an export stands, in one vocabulary for every room: the file layer's claim,
// the check of a whole file, the pipeline's turn and the export's walk over its frames.
#pragma once
#include "common/frame_failure.h"

enum FrameState : int32_t {
    kFrameOpen,           // not whole, and nobody holds its temporary file: it can be claimed
    kFrameWhole,          // whole under its name, made with the export's settings
    kFrameClaimed,        // this export holds its temporary file and writes it
    kFrameHeldByExport,   // another export of ours holds its temporary file and writes it
    kFrameHeldByProgram,  // a program that is not an export holds its file or temporary file
    kFrameFailed,         // it cannot be written now: see the reason
};

// A frame's state and, for kFrameFailed, why.
struct FrameTurn {
    FrameState state;
    FrameFailureReason reason;  // meaningful for kFrameFailed only
};

// What one call of the file layer did: done, or the reason it failed.
struct FileResult {
    bool ok;
    FrameFailureReason reason;  // meaningful when !ok
};

constexpr FileResult kFileDone = {true, kFailureDeviceError};

// Returns the result of a call that failed for reason.
constexpr FileResult FileFailed(FrameFailureReason reason) { return FileResult{false, reason}; }

// Whether an export that skips existing frames writes a frame, decided before the host renders it:
// a frame already whole is left as it is, one whose temporary file is held is left for now, and
// otherwise its temporary file is claimed, to be handed to the pipeline with the frame.
#pragma once
#include "common/frame_failure.h"
#include "common/types.h"
#include "exr/exr_header.h"
#include "platform/file.h"

// Where an export stands with a frame.
enum FrameTurn : int32_t {
    kFrameDone,        // whole under its name already
    kFrameClaimed,     // this export writes it: its temporary file is held
    kFrameFailed,      // its temporary file cannot be created
    kFrameHeldAlone,   // held without sharing: another export is writing it (or a program that shares nothing holds it)
    kFrameHeldShared,  // its temporary file is held by a program that is not an export
};

// Decides the turn of the frame at path (the caller's) in format. Returns kFrameClaimed with
// *claimed set, owned by the caller until it hands it to SubmitFrame or to GiveUpFrameTurn; sets
// *reason for kFrameFailed. Waits up to a quarter of a second on a whole frame another export is
// closing.
FrameTurn ClaimFrameTurn(const TextUnit* path, const ExrFrameFormat& format, OutputFile* claimed,
                         FrameFailureReason* reason);

// Lets go of a claimed frame that will not be written: its temporary file is removed. Returns nothing.
void GiveUpFrameTurn(OutputFile claimed);

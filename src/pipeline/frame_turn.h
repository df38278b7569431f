// A frame's turn, decided before the host renders it: already whole (when whole frames are kept),
// no room for it, held by another export or program, or claimed. The pipeline's own part: only
// frame_pipeline.cpp takes turns, on its pool ahead of the caller or on the caller's thread.
#pragma once
#include "common/frame_state.h"
#include "common/path.h"
#include "common/text.h"
#include "exr/exr_header.h"
#include "platform/file.h"

// What a pipeline knows of the room where its frames go, asked of the system again only when
// what is left may not hold the next frames: a question costs a call to the system per frame.
struct FolderRoom {
    TextUnit folder[kPathCapacity];  // the folder last asked about, with its final separator; empty before
    uint64_t bytesLeft;              // free there when asked, less what frames claimed since need
};

// Asks again once what is left falls below what the frame needs and this much more.
constexpr uint64_t kRoomAskAgainBytes = 1ull << 30;

// Decides the turn of the frame at path (the caller's) in format: with keepWhole, a frame whose
// file is already whole with format is kFrameWhole (a killed export's leftover temporary file of
// it removed); a frame whose folder is known to have fewer than neededBytes free fails with
// kFailureDiskFull; otherwise its temporary file is claimed (ClaimOutputFile's answers). Frames
// still being written (pendingBytes of them at most) take room the folder still shows as free:
// when the frame fits only without them, the turn is kFrameOpen, undecided, to be decided again
// once they are on disk. Returns kFrameClaimed with *file set, owned by the caller; waits up to a
// moment (kMomentaryHoldMilliseconds) on a whole frame another export is closing.
FrameTurn DecideFrameTurn(const TextUnit* path, const ExrFrameFormat& format, bool keepWhole, uint64_t neededBytes,
                          uint64_t pendingBytes, FolderRoom* room, OutputFile* file);

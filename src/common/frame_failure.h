// Why a frame of an export was not written: a short fixed list, so that an export counts its
// failed frames by reason and can tell the user what went wrong and what to do.
#pragma once
#include "common/types.h"

enum FrameFailureReason : int32_t {
    kFailureFolderMissing,       // the folder (or the drive, the share) is not there
    kFailureDiskFull,            // no room left on the disk, or the user's quota is used up
    kFailureAccessDenied,        // the folder or an earlier file may not be written (read-only, permissions)
    kFailureLinkRefused,         // a link or a second name of another file stands under the frame's temporary name
    kFailureHeldByOtherProgram,  // another program holds the frame's file, or its temporary file, open
    kFailureOtherExportSettings, // another export wrote the frame's file with other settings
    kFailureNameRefused,         // the file's name cannot be made, or the system refuses it
    kFailureNameTooLong,         // the file's name is longer than a folder entry takes (255 units)
    kFailureOutOfMemory,         // memory (or another system resource) ran short
    kFailureNoFrameFromHost,     // the host handed over no picture for the frame
    kFailureTooLarge,            // the frame's size is more than the file format can carry
    kFailureDeviceError,         // the disk, the network or the system reported another error
    kFailureReasonCount,
};

// An export's failed frames: how many for each reason, and the host's index of the first one.
struct FrameFailures {
    int32_t count[kFailureReasonCount];
    int32_t firstFrame[kFailureReasonCount];  // the lowest index among them; meaningless while count is 0
};

// Counts one more failed frame of reason (frame: the host's index). Returns nothing.
inline void NoteFrameFailure(FrameFailures* failures, FrameFailureReason reason, int32_t frame) {
    if (reason < 0 || reason >= kFailureReasonCount) reason = kFailureDeviceError;
    if (failures->count[reason] == 0 || frame < failures->firstFrame[reason]) failures->firstFrame[reason] = frame;
    ++failures->count[reason];
}

// Adds every count of more into failures. Returns nothing.
inline void AddFrameFailures(FrameFailures* failures, const FrameFailures& more) {
    for (int32_t reason = 0; reason < kFailureReasonCount; ++reason) {
        if (more.count[reason] == 0) continue;
        if (failures->count[reason] == 0 || more.firstFrame[reason] < failures->firstFrame[reason]) {
            failures->firstFrame[reason] = more.firstFrame[reason];
        }
        failures->count[reason] += more.count[reason];
    }
}

// Returns the number of failed frames of every reason together.
inline int64_t FailedFrameCount(const FrameFailures& failures) {
    int64_t total = 0;
    for (int32_t count : failures.count) total += count;
    return total;
}

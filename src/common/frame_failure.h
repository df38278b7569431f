// Why a frame of an export was not written: a short fixed list, so that an export counts its
// failed frames by reason and can tell the user, for each reason, which file failed first, in
// which folder, and what to do.
#pragma once
#include "common/text.h"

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

// Room, in units with the terminator, for what is kept of a failed frame's path to show the user:
// a longer name or folder keeps its start and its end around a "…". A name of a folder entry
// (255 units) fits whole.
constexpr size_t kFailedNameCapacity = 260;
constexpr size_t kFailedFolderCapacity = 200;

// The first failed frame of one reason, as the user looks for it.
struct FailedFrame {
    int32_t frame;                           // the host's index
    TextUnit name[kFailedNameCapacity];      // its file's name as the folder lists it; empty when none was made
    TextUnit folder[kFailedFolderCapacity];  // the folder it goes in, with its last separator; empty when unknown
};

// An export's failed frames: how many for each reason, and the first one of each.
struct FrameFailures {
    int32_t count[kFailureReasonCount];
    FailedFrame first[kFailureReasonCount];  // the one with the lowest index; meaningless while count is 0
};

// Counts one more failed frame of reason (frame: the host's index). path is the frame's full path,
// or its folder alone (ending in a separator) when no name could be made for it, or null when
// neither is known; the lowest frame's name and folder are kept from it. Returns nothing.
void NoteFrameFailure(FrameFailures* failures, FrameFailureReason reason, int32_t frame,
                      const TextUnit* path = nullptr);

// Adds every count of more into failures, keeping the lower first frame of each reason. Returns nothing.
void AddFrameFailures(FrameFailures* failures, const FrameFailures& more);

// Returns the number of failed frames of every reason together.
int64_t FailedFrameCount(const FrameFailures& failures);

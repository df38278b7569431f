// A frame's turn: the whole-file check, the room of its folder and the claim of its temporary file.
#include "pipeline/frame_turn.h"

#include <string.h>

#include "common/text.h"
#include "exr/exr_whole_file.h"
#include "platform/clock.h"
#include "platform/wait_limits.h"

namespace {

// Checks the file at path, waiting a moment while it is held: a frame another export has just
// renamed into place is held until that export closes it, for kMomentaryHoldMilliseconds at most.
// Returns the last answer.
FrameState CheckWholeWaitingAMoment(const TextUnit* path, const ExrFrameFormat& format) {
    FrameState state = CheckWholeExrFile(path, format);
    if (state != kFrameHeldByProgram) return state;
    // Timed by the clock: a sleep of 2 ms may last a timer tick (some 16 ms on Windows).
    const uint64_t start = MonotonicMilliseconds();
    while (state == kFrameHeldByProgram && MonotonicMilliseconds() - start < kMomentaryHoldMilliseconds) {
        SleepMilliseconds(kMomentaryPollMilliseconds);
        state = CheckWholeExrFile(path, format);
    }
    return state;
}

// Returns whether the folder of path is room's folder.
bool IsRoomFolder(const FolderRoom& room, const TextUnit* path, size_t nameStart) {
    return room.folder[0] != 0 && TextLength(room.folder) == nameStart &&
           memcmp(room.folder, path, nameStart * sizeof(TextUnit)) == 0;
}

// What the room of a frame's folder allows.
enum RoomAnswer : int32_t { kRoomEnough, kRoomShort, kRoomShortWhileWriting, kRoomFolderMissing };

// Returns whether the frame at path may need neededBytes: short only when its folder is known to
// have fewer free, besides pendingBytes for frames still being written. Asks the system when path
// is in another folder than the last asked, or what is left may be short; a system that does not
// tell refuses nothing. Takes neededBytes from what is left.
RoomAnswer RoomFor(const TextUnit* path, uint64_t neededBytes, uint64_t pendingBytes, FolderRoom* room) {
    const size_t nameStart = NameStart(path);
    if (!IsRoomFolder(*room, path, nameStart) || room->bytesLeft < neededBytes + kRoomAskAgainBytes) {
        uint64_t freeBytes = 0;
        const FileResult asked = FolderFreeBytes(path, &freeBytes);
        if (!asked.ok) {
            room->folder[0] = 0;
            // A folder that is not there fails here as its claim would.
            return asked.reason == kFailureFolderMissing ? kRoomFolderMissing : kRoomEnough;
        }
        if (!CopyBounded(room->folder, kPathCapacity, path, nullptr)) return kRoomEnough;
        room->folder[nameStart] = 0;
        // What frames being written have not yet taken.
        room->bytesLeft = freeBytes > pendingBytes ? freeBytes - pendingBytes : 0;
        if (room->bytesLeft < neededBytes && pendingBytes > 0) {
            room->folder[0] = 0;
            return kRoomShortWhileWriting;
        }
    }
    if (room->bytesLeft < neededBytes) {
        // Asked again at the next frame: others may have made room meanwhile.
        room->folder[0] = 0;
        return kRoomShort;
    }
    room->bytesLeft -= neededBytes;
    return kRoomEnough;
}

}  // namespace

// A frame whose temporary file is held is left for now: the export comes back to it at its end.
// The hold is an open handle, which the system lets go when its process dies, so a dead export
// never keeps a frame from the next one.
FrameTurn DecideFrameTurn(const TextUnit* path, const ExrFrameFormat& format, bool keepWhole, uint64_t neededBytes,
                          uint64_t pendingBytes, FolderRoom* room, OutputFile* file) {
    if (keepWhole) {
        const FrameState state = CheckWholeWaitingAMoment(path, format);
        if (state == kFrameWhole) {
            // A killed export's temporary file of a frame another export finished.
            RemoveLeftoverOutputFile(path);
            return FrameTurn{kFrameWhole, kFailureDeviceError};
        }
        if (state == kFrameHeldByProgram) return FrameTurn{kFrameHeldByProgram, kFailureHeldByOtherProgram};
    }
    switch (RoomFor(path, neededBytes, pendingBytes, room)) {
        case kRoomEnough:
            break;
        case kRoomShort:
            return FrameTurn{kFrameFailed, kFailureDiskFull};
        case kRoomShortWhileWriting:
            return FrameTurn{kFrameOpen, kFailureDiskFull};
        case kRoomFolderMissing:
            return FrameTurn{kFrameFailed, kFailureFolderMissing};
    }
    const FrameTurn claim = ClaimOutputFile(path, file);
    if (claim.state != kFrameClaimed || !keepWhole) return claim;
    // Another export may have finished the frame between the look and the claim.
    const FrameState state = CheckWholeWaitingAMoment(path, format);
    if (state == kFrameOpen) return claim;
    DiscardOutputFile(*file);
    return state == kFrameWhole ? FrameTurn{kFrameWhole, kFailureDeviceError}
                                : FrameTurn{kFrameHeldByProgram, kFailureHeldByOtherProgram};
}

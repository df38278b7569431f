// A frame's turn: the whole-file check, the claim of its temporary file, and the probe that tells
// an export's hold from another program's.
#include "pipeline/frame_turn.h"

#include "exr/exr_whole_file.h"
#include "platform/clock.h"

namespace {

// A frame that is whole but held is one another export has renamed into place and not yet
// closed: microseconds, milliseconds when the machine is loaded (two exports of 300 frames at
// once, five times under Wine: no frame rendered twice with this wait).
constexpr uint32_t kMomentaryHoldMilliseconds = 250;
constexpr uint32_t kMomentaryPollMilliseconds = 2;

// Checks the file at path, waiting a moment while it is held: a frame another export has just
// renamed into place is held until that export closes it. Returns the last answer.
WholeFileAnswer CheckWholeWaitingAMoment(const TextUnit* path, const ExrFrameFormat& format) {
    WholeFileAnswer answer = CheckWholeExrFile(path, format);
    if (answer != kFileHeldNow) return answer;
    // Timed by the clock: a sleep of 2 ms may last a timer tick (some 16 ms on Windows).
    const uint64_t start = MonotonicMilliseconds();
    while (answer == kFileHeldNow && MonotonicMilliseconds() - start < kMomentaryHoldMilliseconds) {
        SleepMilliseconds(kMomentaryPollMilliseconds);
        answer = CheckWholeExrFile(path, format);
    }
    return answer;
}

}  // namespace

// A frame whose temporary file is held is left for now: the export comes back to it at its end.
// The hold is an open handle, which the system lets go when its process dies, so a dead export
// never keeps a frame from the next one.
FrameTurn ClaimFrameTurn(const TextUnit* path, const ExrFrameFormat& format, OutputFile* claimed,
                         FrameFailureReason* reason) {
    WholeFileAnswer answer = CheckWholeWaitingAMoment(path, format);
    if (answer == kFileWhole) {
        // A killed export's temporary file of a frame another export finished.
        RemoveLeftoverOutputFile(path);
        return kFrameDone;
    }
    if (answer == kFileHeldNow) return kFrameHeldAlone;
    switch (ClaimOutputFile(path, claimed)) {
        case kOutputHeldElsewhere:
            return ProbeTemporaryFile(path) == kTemporaryHeldShared ? kFrameHeldShared : kFrameHeldAlone;
        case kOutputFailed:
            *reason = LastFileFailure();
            return kFrameFailed;
        case kOutputCreated:
            break;
    }
    // Another export may have finished the frame between the look and the claim.
    answer = CheckWholeWaitingAMoment(path, format);
    if (answer != kFileNotWhole) {
        DiscardOutputFile(*claimed);
        return answer == kFileWhole ? kFrameDone : kFrameHeldAlone;
    }
    return kFrameClaimed;
}

void GiveUpFrameTurn(OutputFile claimed) { DiscardOutputFile(claimed); }

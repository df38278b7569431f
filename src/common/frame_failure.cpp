// The count of an export's failed frames, with the first of each reason kept as the user sees it.
#include "common/frame_failure.h"

#include "common/path.h"
#include "common/text.h"

void NoteFrameFailure(FrameFailures* failures, FrameFailureReason reason, int32_t frame, const TextUnit* path) {
    // An out-of-range reason is counted as a device error, which keeps the array indexes in
    // bounds.
    if (reason < 0 || reason >= kFailureReasonCount) reason = kFailureDeviceError;
    FailedFrame* first = &failures->first[reason];
    // A tie on frame keeps the record noted first.
    if (failures->count[reason] == 0 || frame < first->frame) {
        first->frame = frame;
        first->name[0] = 0;
        first->folder[0] = 0;
        if (path != nullptr) {
            // A path that is only a folder ends in a separator, so the name part is empty and the
            // whole path goes to the folder.
            const size_t nameStart = NameStart(path);
            CopyShortened(first->name, kFailedNameCapacity, path + nameStart, TextLength(path + nameStart));
            CopyShortened(first->folder, kFailedFolderCapacity, path, nameStart);
        }
    }
    ++failures->count[reason];
}

void AddFrameFailures(FrameFailures* failures, const FrameFailures& more) {
    for (int32_t reason = 0; reason < kFailureReasonCount; ++reason) {
        if (more.count[reason] == 0) continue;
        // Same lowest-frame rule as NoteFrameFailure; more's record is used only when more has a
        // count for that reason.
        if (failures->count[reason] == 0 || more.first[reason].frame < failures->first[reason].frame) {
            failures->first[reason] = more.first[reason];
        }
        failures->count[reason] += more.count[reason];
    }
}

int64_t FailedFrameCount(const FrameFailures& failures) {
    int64_t total = 0;
    for (int32_t count : failures.count) total += count;
    return total;
}

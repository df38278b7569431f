// The failure message: the texts of messages/user_texts with the counts, names and folders put in.
#include "export/failure_message.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "messages/user_texts.h"

namespace {

// Whether a reason is about the folder (where it is, its room, its rights, what else is in it),
// so that the message names the folder too.
constexpr bool kReasonIsAboutFolder[] = {
    true,   // kFailureFolderMissing
    true,   // kFailureDiskFull
    true,   // kFailureAccessDenied
    true,   // kFailureLinkRefused
    true,   // kFailureHeldByOtherProgram
    true,   // kFailureOtherExportSettings
    false,  // kFailureNameRefused
    false,  // kFailureNameTooLong
    false,  // kFailureOutOfMemory
    false,  // kFailureNoFrameFromHost
    false,  // kFailureTooLarge
    true,   // kFailureDeviceError
};
static_assert(sizeof kReasonIsAboutFolder / sizeof kReasonIsAboutFolder[0] == kFailureReasonCount, "every reason");

// The message as it is built: parts appended, cut at the capacity.
struct MessageText {
    TextUnit* units;
    size_t length;
};

void Append(MessageText* text, const TextUnit* part) {
    size_t copied = 0;
    CopyBounded(text->units + text->length, kFailureMessageCapacity - text->length, part, &copied);
    text->length += copied;
}

void AppendText(MessageText* text, UserTextId id, const FormatArgument* arguments, size_t argumentCount) {
    const size_t room = kFailureMessageCapacity - 1 - text->length;
    const int wanted = FormatBounded(text->units + text->length, room + 1, ShownText(id), arguments, argumentCount);
    text->length += wanted < 0 ? 0 : (static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room);
}

int32_t Int32Of(int64_t count) { return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count); }

}  // namespace

size_t FailureMessage(const ExportReport& report, int32_t frameCount, TextUnit (&message)[kFailureMessageCapacity]) {
    message[0] = 0;
    const int64_t failed = FailedFrameCount(report.failures);
    if (failed == 0) return 0;
    MessageText text{message, 0};
    const FormatArgument counts[] = {IntegerArgument(frameCount), IntegerArgument(Int32Of(failed))};
    AppendText(&text, kTextFramesFailed, counts, 2);
    for (int32_t reason = 0; reason < kFailureReasonCount; ++reason) {
        const int32_t count = report.failures.count[reason];
        if (count == 0) continue;
        const FailedFrame& first = report.failures.first[reason];
        const FrameFailureReason why = static_cast<FrameFailureReason>(reason);
        Append(&text, u"\r\n\r\n・");
        const FormatArgument longestName = IntegerArgument(static_cast<int32_t>(kFileNameMaxUnits));
        AppendText(&text, ReasonTextId(why), &longestName, 1);
        const FormatArgument countAndName[] = {IntegerArgument(count), TextArgument(first.name)};
        AppendText(&text, first.name[0] != 0 ? kTextCountAndFirstFile : kTextCountOnly, countAndName, 2);
        if (kReasonIsAboutFolder[reason] && first.folder[0] != 0) {
            Append(&text, u"\r\n　");
            const FormatArgument folder = TextArgument(first.folder);
            AppendText(&text, kTextFolderOfFailure, &folder, 1);
        }
        Append(&text, u"\r\n　");
        AppendText(&text, AdviceTextId(why), nullptr, 0);
    }
    return text.length;
}

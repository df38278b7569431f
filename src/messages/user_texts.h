// Every sentence the module says to the user, in one table: the failure message's lines, each
// reason a frame fails with what to do about it, and the settings dialog's refusals. A text is
// kept in Japanese, as the module shows it, and in English, as the English guide gives it; the
// guides and the tests are checked against this table, so a text is changed here and only here.
#pragma once
#include "common/frame_failure.h"
#include "common/text.h"

enum UserTextId : int32_t {
    // The failure message around its reasons.
    kTextFramesFailed,        // %d frames of the export, %d of them failed
    kTextCountAndFirstFile,   // %d failed frames of a reason, %s the first one's file name
    kTextCountOnly,           // %d failed frames of a reason whose first file has no name
    kTextFolderOfFailure,     // %s the folder of a reason's first failed file
    // What went wrong, one per FrameFailureReason in its order (%d: the longest name a folder takes).
    kTextReasonFirst,
    kTextReasonLast = kTextReasonFirst + kFailureReasonCount - 1,
    // What to do, one per FrameFailureReason in its order.
    kTextAdviceFirst,
    kTextAdviceLast = kTextAdviceFirst + kFailureReasonCount - 1,
    // The settings dialog's refusals: a title, then why and what to type, with the limits put in.
    kTextRefusedFormatTitle,
    kTextRefusedFormat,
    kTextRefusedNumberTextLengthTitle,
    kTextRefusedNumberTextLength,  // %d the longest file name, %d the longest number text
    kTextRefusedFormatNameTitle,
    kTextRefusedFormatName,
    kTextRefusedFirstNumberTitle,  // %d %d the first number's limits
    kTextRefusedFirstNumber,       // %d %d the same
    kTextRefusedCompressionTitle,
    kTextRefusedCompression,
    kTextRefusedDwaLevelTitle,     // %d %d the level's limits
    kTextRefusedDwaLevel,          // %d %d the same, %d the default level
    kUserTextCount,
};

// One text. Both languages are FormatBounded formats: %d and %s are filled in, %% is a '%'.
struct UserText {
    UserTextId id;
    const char* key;           // a stable name for tests and tools, such as "reason.disk_full"
    const TextUnit* japanese;  // as the module shows it
    const TextUnit* english;   // as the English guide gives it
};

// Every text, in UserTextId order. Static.
extern const UserText kUserTexts[kUserTextCount];

// Returns the text's Japanese, which the module shows. Static.
inline const TextUnit* ShownText(UserTextId id) { return kUserTexts[id].japanese; }

// Returns the id of the reason's own text, or of what to do about it.
inline UserTextId ReasonTextId(FrameFailureReason reason) { return static_cast<UserTextId>(kTextReasonFirst + reason); }
inline UserTextId AdviceTextId(FrameFailureReason reason) { return static_cast<UserTextId>(kTextAdviceFirst + reason); }

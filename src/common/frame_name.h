// How Windows reads the name of a frame's file: whether it names an ordinary file in the folder
// the user chose, or a device, a stream, another folder, or a name Explorer cannot handle.
#pragma once
#include "common/text.h"

// The longest file or folder name that Windows file systems (NTFS, FAT, exFAT) take, in units.
constexpr size_t kFileNameMaxUnits = 255;

// The verdict on a frame's name; every rule but the first is a reason Windows would read the
// name otherwise, checked in this order.
enum FrameNameVerdict : int32_t {
    kFrameNameAccepted = 0,
    kFrameNameForbiddenCharacter,  // < > " | ? * or a control character (1–31)
    kFrameNameStream,              // ':' makes what follows a stream of the file before it
    kFrameNameEmpty,               // nothing after the last separator: a folder, not a file
    kFrameNameDotComponent,        // "." or "..": a folder other than the one named
    kFrameNameDevice,              // CON, PRN, AUX, NUL, COM1–9, LPT1–9, COM¹–³, LPT¹–³, even with an extension
    kFrameNameTrailingDotOrSpace,  // dropped by Windows, so another file is written
    kFrameNameTooLong,             // more than kFileNameMaxUnits units between separators
};

// Returns the verdict on the name of path that starts at nameStart: the frame's file and the
// folders its sequence format adds, separated by '\' or '/'. What comes before nameStart is the
// folder the user chose and is taken as it is (a folder of it may be named NUL). Devices are
// judged on the file's own name, the other rules on every part of the name. Owns nothing.
FrameNameVerdict JudgeFrameName(const TextUnit* path, size_t nameStart);

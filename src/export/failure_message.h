// What a failed export tells the user at its end: how many frames failed, why, which file failed
// first and in which folder, and what to do, in Japanese (messages/user_texts holds every text,
// with the English the guide gives).
#pragma once
#include "common/text.h"
#include "export/export_sequence.h"

// Capacity, in units with the terminator, of the message: its opening line and, for each of the
// kFailureReasonCount reasons, its lines with the longest name and folder kept of a failed frame.
constexpr size_t kFailureMessageCapacity = 8192;

// Writes into message the text for report of an export of frameCount frames: a line with the
// number of failed frames, then for each reason that occurred, in the list's order, a line with
// the reason, its count and the name of its first failed file (as the folder lists it), for a
// reason about the folder a line naming that folder, and a line with what to do.
// Returns the units written; 0, with message empty, when report counts no failed frame.
size_t FailureMessage(const ExportReport& report, int32_t frameCount, TextUnit (&message)[kFailureMessageCapacity]);

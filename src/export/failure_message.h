// What a failed export tells the user at its end: how many frames failed, why, the first of each
// kind, and what to do, in Japanese (the guides give the English).
#pragma once
#include "common/types.h"
#include "export/output_sequence.h"

// Capacity, in units with the terminator, of the message: its opening line and two lines for
// each of the kFailureReasonCount reasons fit with room to spare.
constexpr size_t kFailureMessageCapacity = 2048;

// Writes into message the text for report of an export of frameCount frames: a line with the
// number of failed frames, then for each reason that occurred, in the list's order, a line with
// the reason, its count and its first frame (the host's index), and a line with what to do.
// Returns the units written; 0, with message empty, when report counts no failed frame.
size_t FailureMessage(const ExportReport& report, int32_t frameCount, TextUnit (&message)[kFailureMessageCapacity]);

// printf-style formatting of UTF-16 text into a bounded buffer, the same on every build, the
// check that decides whether a sequence format may number frames, and a frame's number text.
#pragma once
#include "common/path.h"
#include "common/text.h"

// One argument of FormatBounded: %s reads text (null writes nothing), d i u o x X read integer.
struct FormatArgument {
    const TextUnit* text;
    int32_t integer;
};
inline FormatArgument TextArgument(const TextUnit* text) { return FormatArgument{text, 0}; }
inline FormatArgument IntegerArgument(int32_t integer) { return FormatArgument{nullptr, integer}; }

// Formats into destination, keeping at most capacity − 1 units and always terminating it
// (capacity 0 writes nothing). Understands %% and %[-+ #0][width][.precision] followed by
// s, d, i, u, o, x or X, with the C library's rules for 32-bit integers. Returns the units the
// whole output takes (more than capacity − 1 when it was cut), or -1 when the format holds any
// other conversion or more conversions than arguments: the output then stops before that one.
int FormatBounded(TextUnit* destination, size_t capacity, const TextUnit* format,
                  const FormatArgument* arguments, size_t argumentCount);

// Returns true when format may number frames: at most one conversion, and that one takes a
// 32-bit integer (d i u o x X with optional flags, width and precision); %% is a literal '%'.
bool IsSequenceFormatAccepted(const TextUnit* format);

// Returns true with numberText holding format applied to firstNumber + frameIndex (summed in 64
// bits); false, numberText unusable, for a refused format, a number outside 0..INT32_MAX or a cut text.
bool FrameNumberText(TextUnit (&numberText)[kNameCapacity], const TextUnit* sequenceFormat, int32_t firstNumber,
                     int32_t frameIndex);

// Returns true with outline holding what every number text of sequenceFormat is made around: the
// format with its conversion written as the one unit '0', and "%%" as '%'. False, outline
// unusable, for a refused format or one whose outline does not fit.
bool SequenceFormatOutline(TextUnit (&outline)[kNameCapacity], const TextUnit* sequenceFormat);

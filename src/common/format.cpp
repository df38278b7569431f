// Our own formatter: the platform printf functions disagree on what %s takes and on whether
// cut output is terminated, so the few conversions the module uses are done here.
#include "common/format.h"

#include "common/export_settings.h"

namespace {

// Marks a conversion with no '.'; a '.' followed by no digits gives precision 0 instead, so "%.d"
// of 0 writes no digits, as in C.
constexpr int32_t kNoPrecision = -1;
// Widths and precisions saturate here; output is cut at the buffer's capacity long before.
constexpr int32_t kFieldLimit = 100000000;

struct Conversion {
    bool leftAlign;
    bool plusSign;
    bool spaceSign;
    bool alternate;
    bool zeroPad;
    int32_t width;
    // Zero when no width is given; a width comes only from digits, never from '*'.
    int32_t precision;
    TextUnit kind;
};

// Keeps what fits and counts what the whole output would take, so a cut can be told apart.
struct TextSink {
    TextUnit* destination;
    size_t capacity;
    // Units kept so far; IsFull stops it at capacity − 1, so the terminator FormatBounded writes
    // always has a slot.
    size_t length;
    size_t wanted;
};

// With capacity 0 this is always true, so nothing is written; with capacity 5, at most 4 units are
// kept.
bool IsFull(const TextSink* sink) { return sink->length + 1 >= sink->capacity; }

void Put(TextSink* sink, TextUnit unit) {
    if (!IsFull(sink)) sink->destination[sink->length++] = unit;
    ++sink->wanted;
}

// Counts the whole run in wanted even after the buffer fills; a negative count adds nothing.
void PutRepeated(TextSink* sink, TextUnit unit, int32_t count) {
    for (int32_t i = 0; i < count && !IsFull(sink); ++i) sink->destination[sink->length++] = unit;
    sink->wanted += static_cast<size_t>(count > 0 ? count : 0);
}

// Once the value reaches kFieldLimit, the remaining digits are consumed but ignored, so the value
// stays far below INT32_MAX.
const TextUnit* ParseDigits(const TextUnit* at, int32_t* value) {
    *value = 0;
    for (; *at >= u'0' && *at <= u'9'; ++at) {
        if (*value < kFieldLimit) *value = *value * 10 + (*at - u'0');
    }
    return at;
}

// Parses the conversion that starts just after a '%'. Returns the units it takes, its kind
// included, or 0 when it is not one that FormatBounded formats.
size_t ParseConversion(const TextUnit* start, Conversion* conversion) {
    *conversion = Conversion{false, false, false, false, false, 0, kNoPrecision, 0};
    // Flags may repeat and come in any order; a '0' is read here only before the width, so "05"
    // sets zeroPad and width 5.
    const TextUnit* at = start;
    for (;; ++at) {
        if (*at == u'-') conversion->leftAlign = true;
        else if (*at == u'+') conversion->plusSign = true;
        else if (*at == u' ') conversion->spaceSign = true;
        else if (*at == u'#') conversion->alternate = true;
        else if (*at == u'0') conversion->zeroPad = true;
        else break;
    }
    at = ParseDigits(at, &conversion->width);
    if (*at == u'.') at = ParseDigits(at + 1, &conversion->precision);
    // A length modifier such as 'l', any other letter, or the end of the text lands in default,
    // which refuses the conversion.
    switch (*at) {
        case u's': case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
            conversion->kind = *at;
            // The count covers flags, width, precision and the letter: for "05d" the letter is at
            // offset 2, so this returns 3.
            return static_cast<size_t>(at - start) + 1;
        default:
            return 0;
    }
}

// The text is read only up to the precision, so it need not be terminated within it; null text
// writes only the padding.
void PutText(TextSink* sink, const Conversion& conversion, const TextUnit* text) {
    int32_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0 && length < kFieldLimit &&
               (conversion.precision == kNoPrecision || length < conversion.precision)) {
            ++length;
        }
    }
    const int32_t padding = conversion.width > length ? conversion.width - length : 0;
    if (!conversion.leftAlign) PutRepeated(sink, u' ', padding);
    for (int32_t i = 0; i < length; ++i) Put(sink, text[i]);
    if (conversion.leftAlign) PutRepeated(sink, u' ', padding);
}

void PutInteger(TextSink* sink, const Conversion& conversion, int32_t value) {
    const bool isSigned = conversion.kind == u'd' || conversion.kind == u'i';
    TextUnit sign = 0;
    // Unsigned kinds read the same 32 bits, so -1 with %u writes 4294967295 and with %x writes
    // ffffffff.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (isSigned) {
        if (value < 0) {
            sign = u'-';
            // Negating modulo 2^32 turns INT32_MIN into 2147483648 without signed overflow.
            magnitude = 0u - magnitude;
        } else if (conversion.plusSign) {
            sign = u'+';
        } else if (conversion.spaceSign) {
            sign = u' ';
        }
    }
    const uint32_t base = conversion.kind == u'o' ? 8 : (conversion.kind == u'x' || conversion.kind == u'X') ? 16 : 10;
    const char* digitSet = conversion.kind == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    TextUnit digits[16];  // 32 bits take at most 11 octal digits
    int32_t digitCount = 0;
    const int32_t precision = conversion.precision == kNoPrecision ? 1 : conversion.precision;
    if (!(magnitude == 0 && precision == 0)) {
        // Digits are collected least significant first; the digitCount test makes a 0 give one
        // '0'.
        for (uint32_t rest = magnitude; rest != 0 || digitCount == 0; rest /= base) {
            digits[digitCount++] = static_cast<TextUnit>(digitSet[rest % base]);
        }
    }
    // For %.5d of 42 this gives 3, so the output is "00042".
    int32_t leadingZeros = precision > digitCount ? precision - digitCount : 0;
    // '#' with octal needs a leading '0', unless precision zeros already supply one.
    if (conversion.alternate && conversion.kind == u'o' && leadingZeros == 0 &&
        (digitCount == 0 || digits[digitCount - 1] != u'0')) {
        leadingZeros = 1;
    }
    const bool hexPrefix = conversion.alternate && magnitude != 0 && base == 16;

    const int32_t prefixLength = (sign != 0 ? 1 : 0) + (hexPrefix ? 2 : 0);
    const int32_t total = prefixLength + leadingZeros + digitCount;
    const int32_t padding = conversion.width > total ? conversion.width - total : 0;
    // As in C, '-' or a precision turns zero padding off: %05d of -42 gives "-0042", with the
    // zeros after the sign.
    const bool padWithZeros = conversion.zeroPad && !conversion.leftAlign && conversion.precision == kNoPrecision;

    // Space padding goes before the sign and prefix; zero padding goes after them.
    if (!conversion.leftAlign && !padWithZeros) PutRepeated(sink, u' ', padding);
    if (sign != 0) Put(sink, sign);
    if (hexPrefix) {
        Put(sink, u'0');
        Put(sink, conversion.kind);
    }
    if (padWithZeros) PutRepeated(sink, u'0', padding);
    PutRepeated(sink, u'0', leadingZeros);
    while (digitCount > 0) Put(sink, digits[--digitCount]);
    if (conversion.leftAlign) PutRepeated(sink, u' ', padding);
}

}  // namespace

int FormatBounded(TextUnit* destination, size_t capacity, const TextUnit* format,
                  const FormatArgument* arguments, size_t argumentCount) {
    TextSink sink{destination, capacity, 0, 0};
    size_t argumentIndex = 0;
    int status = 0;
    for (const TextUnit* at = format; *at != 0; ++at) {
        if (*at != u'%') {
            Put(&sink, *at);
            continue;
        }
        // "%%" is handled before parsing, so it neither uses an argument nor counts as a
        // conversion.
        if (at[1] == u'%') {
            Put(&sink, u'%');
            ++at;
            continue;
        }
        Conversion conversion;
        const size_t taken = ParseConversion(at + 1, &conversion);
        // Output written so far stays in the buffer and is terminated below, but the caller gets
        // -1.
        if (taken == 0 || argumentIndex == argumentCount) {
            status = -1;
            break;
        }
        const FormatArgument& argument = arguments[argumentIndex++];
        if (conversion.kind == u's') PutText(&sink, conversion, argument.text);
        else PutInteger(&sink, conversion, argument.integer);
        // This leaves at on the conversion letter; the loop's increment then moves past it.
        at += taken;
    }
    // length is at most capacity − 1 here, so this index is always inside the buffer.
    if (capacity > 0) destination[sink.length] = 0;
    if (status != 0) return status;
    // Clamped so a very long output cannot overflow the int result.
    return sink.wanted < static_cast<size_t>(INT32_MAX) ? static_cast<int>(sink.wanted) : INT32_MAX;
}

bool IsSequenceFormatAccepted(const TextUnit* format) {
    int conversions = 0;
    for (const TextUnit* at = format; *at != 0; ++at) {
        if (*at != u'%') continue;
        if (at[1] == u'%') {
            ++at;
            continue;
        }
        Conversion conversion;
        const size_t taken = ParseConversion(at + 1, &conversion);
        // A %s, an unknown conversion or a second conversion refuses the format; a format with no
        // conversion is accepted and gives every frame the same text.
        if (taken == 0 || conversion.kind == u's' || ++conversions > 1) return false;
        at += taken;
    }
    return true;
}

bool FrameNumberText(TextUnit (&numberText)[kNameCapacity], const TextUnit* sequenceFormat, int32_t firstNumber,
                     int32_t frameIndex) {
    // The format's conversions carry a 32-bit signed integer: a larger number must not wrap
    // into another frame's name or a negative one.
    const int64_t number = static_cast<int64_t>(firstNumber) + frameIndex;
    // For firstNumber INT32_MAX and frameIndex 1, the sum is 2^31, so this returns false.
    if (number < 0 || number > INT32_MAX || !IsSequenceFormatAccepted(sequenceFormat)) return false;
    const FormatArgument argument = IntegerArgument(static_cast<int32_t>(number));
    // One argument is enough, because an accepted format has at most one conversion, and it is an
    // integer one.
    const int length = FormatBounded(numberText, kNameCapacity, sequenceFormat, &argument, 1);
    // A cut number text could name another frame's file.
    return length >= 0 && static_cast<size_t>(length) < kNameCapacity;
}

bool SequenceFormatOutline(TextUnit (&outline)[kNameCapacity], const TextUnit* sequenceFormat) {
    if (!IsSequenceFormatAccepted(sequenceFormat)) return false;
    // No unit of the format gives more than one of the outline: a stored format always fits.
    static_assert(kSequenceFormatCapacity <= kNameCapacity, "an outline is never longer than its format");
    size_t length = 0;
    const TextUnit* at = sequenceFormat;
    // Stops one unit before the end of the outline to leave room for the terminator.
    for (; *at != 0 && length + 1 < kNameCapacity; ++at) {
        if (*at != u'%') {
            outline[length++] = *at;
        } else if (at[1] == u'%') {
            outline[length++] = u'%';
            ++at;
        } else {
            Conversion conversion;
            // The format is already accepted, so taken is never 0 here, and at lands on the
            // conversion letter.
            at += ParseConversion(at + 1, &conversion);
            outline[length++] = u'0';
        }
    }
    outline[length] = 0;
    // "shot_%04d.exr" gives "shot_0.exr"; false only when the loop stopped before the format's
    // end.
    return *at == 0;
}

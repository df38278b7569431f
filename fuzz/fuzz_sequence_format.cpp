// Fuzzes the sequence format check together with FormatBounded: any UTF-16 format, index and
// capacity. The check must agree with the grammar of accepted formats, an accepted format must
// format with the index alone, output stays inside its buffer and is always terminated, and for
// accepted formats the text equals the C library's wide printf.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "common/format.h"
#include "common/text.h"
#include "fuzz_input.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

bool IsOneOf(char16_t unit, const char* set) {
    for (; *set != 0; ++set)
        if (unit == static_cast<unsigned char>(*set)) return true;
    return false;
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The accepted formats, written down directly: text, %%, and at most one conversion made of
// '%', flags "-+ #0", width digits, an optional '.' with precision digits, and one of "diuoxX".
bool GrammarAccepts(const std::u16string& format) {
    int conversions = 0;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != u'%') {
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            i += 2;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && IsOneOf(format[j], "-+ #0")) ++j;
        while (j < format.size() && IsDigit(format[j])) ++j;
        if (j < format.size() && format[j] == u'.') {
            ++j;
            while (j < format.size() && IsDigit(format[j])) ++j;
        }
        if (j >= format.size() || !IsOneOf(format[j], "diuoxX")) return false;
        if (++conversions > 1) return false;
        i = j + 1;
    }
    return true;
}

// Whether every run of digits is small enough that the C library formats it quickly and without
// overflowing its int; our formatter saturates far larger ones and cuts them at the capacity.
bool HasOnlySmallNumbers(const std::u16string& format) {
    long run = 0;
    for (char16_t unit : format) {
        run = IsDigit(unit) ? run * 10 + (unit - u'0') : 0;
        if (run > 4000) return false;
    }
    return true;
}

// Formats into an exact-size block of `capacity` units and checks the bounds. Returns the text
// and sets *status to FormatBounded's result.
std::u16string FormatChecked(size_t capacity, const TextUnit* format, const FormatArgument* arguments,
                             size_t argumentCount, int* status) {
    std::unique_ptr<TextUnit[]> out(new TextUnit[capacity]);
    *status = FormatBounded(out.get(), capacity, format, arguments, argumentCount);
    if (capacity == 0) return std::u16string();
    size_t length = 0;
    while (length < capacity && out[length] != 0) ++length;
    if (length == capacity) Fail("output not terminated within its capacity");
    // The result is the whole output's length: what was kept is that, or capacity − 1 when cut.
    if (*status >= 0 && std::min(static_cast<size_t>(*status), capacity - 1) != length) {
        Fail("result does not match the length written");
    }
    return std::u16string(out.get(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader input{data, size};
    const uint32_t mode = input.Bytes(1);
    const int32_t index = static_cast<int32_t>(input.Bytes(4));
    const size_t capacity = input.Bytes(2) % 600;
    const size_t textLength = (mode >> 1) % 64;
    const std::u16string textArgument = (mode & 1) != 0 ? input.Units(textLength) : std::u16string();
    const std::u16string formatUnits = input.RemainingUnits();
    const auto format = fuzz_input::ExactText(formatUnits);
    const std::u16string formatText(format.get());

    const bool accepted = IsSequenceFormatAccepted(format.get());
    if (accepted != GrammarAccepts(formatText)) Fail("the check disagrees with the grammar of accepted formats");

    if ((mode & 1) != 0) {
        // As the summary uses it: a text and an integer. Only bounds and termination are checked.
        const auto text = fuzz_input::ExactText(textArgument);
        const FormatArgument arguments[] = {TextArgument(text.get()), IntegerArgument(index)};
        int status;
        FormatChecked(capacity, format.get(), arguments, 2, &status);
        return 0;
    }

    const FormatArgument argument = IntegerArgument(index);
    int status;
    const std::u16string cut = FormatChecked(capacity, format.get(), &argument, 1, &status);
    int fullStatus;
    constexpr size_t kLarge = 8192;
    const std::u16string full = FormatChecked(kLarge, format.get(), &argument, 1, &fullStatus);
    if (accepted && (status < 0 || fullStatus < 0)) Fail("an accepted format was not formatted");
    // The result tells a cut apart: it does not depend on the capacity.
    if (status != fullStatus) Fail("result depends on the capacity");
    if (capacity > 0 && full.compare(0, capacity - 1, cut) != 0) Fail("cut output is not a prefix of the whole");

    if (accepted && HasOnlySmallNumbers(formatText)) {
        const std::wstring wideFormat(formatText.begin(), formatText.end());
        std::wstring expected(kLarge, L'\0');
        const int written = std::swprintf(&expected[0], kLarge, wideFormat.c_str(), index);
        if (written >= 0 && static_cast<size_t>(written) < kLarge - 1) {
            expected.resize(static_cast<size_t>(written));
            if (full != std::u16string(expected.begin(), expected.end())) Fail("text differs from the C library's");
            if (fullStatus != written) Fail("length differs from the C library's");
        }
    }
    return 0;
}

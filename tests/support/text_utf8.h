// UTF-8 and the module's UTF-16 text, both ways, for tests and their tools.
#pragma once
#include <cstdint>
#include <string>

#include "common/text.h"

namespace testing_text {

// UTF-8 of UTF-16 text; a surrogate pair becomes one four-byte character.
inline std::string Utf8(const TextUnit* text) {
    std::string utf8;
    for (; *text != 0; ++text) {
        uint32_t unit = *text;
        // A high surrogate joins the next unit only when that unit is a low surrogate; a lone
        // surrogate, or one before the terminator, falls through and becomes its own three-byte
        // sequence.
        if (unit >= 0xD800 && unit <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00);
            // Steps onto the low unit so that the loop's increment passes it.
            ++text;
        }
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            utf8 += static_cast<char>(0xC0 | (unit >> 6));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (unit >> 12));
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (unit >> 18));
            utf8 += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return utf8;
}

inline std::string Utf8(const std::u16string& text) { return Utf8(text.c_str()); }

// UTF-16 of well-formed UTF-8 text.
inline std::u16string Utf16(const std::string& utf8) {
    std::u16string text;
    for (size_t at = 0; at < utf8.size();) {
        const uint8_t lead = static_cast<uint8_t>(utf8[at]);
        // Any lead below 0xE0 that is not ASCII counts as two bytes, continuation bytes included.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // Stops at the string's end, so a cut-off last character is built from the bytes present;
        // the step by length still ends the loop.
        for (int i = 1; i < length && at + i < utf8.size(); ++i) code = (code << 6) | (static_cast<uint8_t>(utf8[at + i]) & 0x3F);
        // Code points above the BMP split into a pair: 0x1F600 gives D83D and DE00.
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        at += static_cast<size_t>(length);
    }
    return text;
}

}  // namespace testing_text

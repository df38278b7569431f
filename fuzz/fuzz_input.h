// Reading a fuzzer's bytes as the inputs the module meets, each copied to a heap block of its
// exact size so that the address sanitizer sees any access past it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/text.h"

namespace fuzz_input {

// Consumes bytes from the front of the fuzzer's data; reads past its end give zeros.
struct Reader {
    const uint8_t* data;
    size_t size;

    uint32_t Bytes(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const uint32_t byte = size > 0 ? *data : 0;
            if (size > 0) ++data, --size;
            value |= byte << (8 * i);
        }
        return value;
    }
    // The next count UTF-16 units (little-endian pairs), fewer when the data runs out.
    std::u16string Units(size_t count) {
        std::u16string text;
        while (text.size() < count && size >= 2) text.push_back(static_cast<char16_t>(Bytes(2)));
        return text;
    }
    std::u16string RemainingUnits() { return Units(size / 2); }
};

// A terminated copy of text, up to its first zero unit, in a block of exactly its size.
inline std::unique_ptr<TextUnit[]> ExactText(const std::u16string& text) {
    const size_t length = std::char_traits<char16_t>::length(text.c_str());
    std::unique_ptr<TextUnit[]> copy(new TextUnit[length + 1]);
    std::memcpy(copy.get(), text.c_str(), (length + 1) * sizeof(TextUnit));
    return copy;
}

}  // namespace fuzz_input

// POSIX side of resolving a folder, for the native build: a relative folder is put after the
// current one from getcwd(), whose UTF-8 is read into UTF-16.
#include "platform/full_folder.h"

#include <limits.h>
#include <unistd.h>

#include "common/text.h"

namespace {

// Appends the UTF-8 text to out at *length, as UTF-16. Returns false when it is not valid
// UTF-8 or does not fit capacity with a terminator.
bool AppendUtf8(const char* text, TextUnit* out, size_t capacity, size_t* length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0) {
        uint32_t point = *bytes;
        int following = 0;
        if (point >= 0xF0 && point <= 0xF4) following = 3, point &= 0x07;
        else if (point >= 0xE0) following = 2, point &= 0x0F;
        else if (point >= 0xC2) following = 1, point &= 0x1F;
        else if (point >= 0x80) return false;
        ++bytes;
        for (int i = 0; i < following; ++i, ++bytes) {
            if ((*bytes & 0xC0) != 0x80) return false;
            point = (point << 6) | (*bytes & 0x3F);
        }
        const bool overlong = (following == 2 && point < 0x800) || (following == 3 && point < 0x10000);
        if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        const size_t units = point >= 0x10000 ? 2 : 1;
        if (*length + units + 1 > capacity) return false;
        if (units == 2) {
            out[(*length)++] = static_cast<TextUnit>(0xD800 + ((point - 0x10000) >> 10));
            out[(*length)++] = static_cast<TextUnit>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out[(*length)++] = static_cast<TextUnit>(point);
        }
    }
    out[*length] = 0;
    return true;
}

}  // namespace

size_t ResolveFolder(const TextUnit* folder, TextUnit* fullFolder, size_t capacity) {
    if (capacity == 0) return 0;
    fullFolder[0] = 0;
    size_t length = 0;
    const auto endsInSeparator = [&] { return length > 0 && (fullFolder[length - 1] == u'/' || fullFolder[length - 1] == u'\\'); };
    const auto appendSeparator = [&] {
        if (endsInSeparator()) return true;
        if (length + 2 > capacity) return false;
        fullFolder[length++] = u'/';
        fullFolder[length] = 0;
        return true;
    };
    bool resolved = true;
    if (folder[0] != u'/') {
        // getcwd fails when the current folder has been removed, or its path is too long.
        char current[PATH_MAX];
        resolved = getcwd(current, sizeof current) != nullptr && AppendUtf8(current, fullFolder, capacity, &length) &&
                   appendSeparator();
    }
    size_t copied = 0;
    resolved = resolved && CopyBounded(fullFolder + length, capacity - length, folder, &copied);
    length += copied;
    resolved = resolved && appendSeparator();
    if (resolved) return length;
    fullFolder[0] = 0;
    return 0;
}

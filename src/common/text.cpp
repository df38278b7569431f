// The bounded copy used for every text buffer of the module.
#include "common/text.h"

size_t TextLength(const TextUnit* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

bool CopyBounded(TextUnit* destination, size_t capacity, const TextUnit* source, size_t* copied) {
    size_t written = 0;
    if (capacity > 0) {
        while (written + 1 < capacity && source[written] != 0) {
            destination[written] = source[written];
            ++written;
        }
        destination[written] = 0;
    }
    if (copied != nullptr) *copied = written;
    return source[written] == 0;
}

bool TextEquals(const TextUnit* a, const TextUnit* b) {
    size_t at = 0;
    while (a[at] != 0 && a[at] == b[at]) ++at;
    return a[at] == b[at];
}

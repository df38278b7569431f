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

bool CopyShortened(TextUnit* destination, size_t capacity, const TextUnit* source, size_t length) {
    size_t available = 0;
    while (available < length && source[available] != 0) ++available;
    if (available < capacity || capacity < 4) {
        CopyBounded(destination, capacity < available + 1 ? capacity : available + 1, source, nullptr);
        return available < capacity;
    }
    // A name's end (its number and extension) tells more than its start, a folder's end more than
    // its drive: the end gets the larger share.
    size_t head = (capacity - 2) / 3;
    size_t tail = capacity - 2 - head;
    if (source[head - 1] >= 0xD800 && source[head - 1] <= 0xDBFF) --head;
    if (source[available - tail] >= 0xDC00 && source[available - tail] <= 0xDFFF) --tail;
    CopyBounded(destination, head + 1, source, nullptr);
    destination[head] = u'…';
    CopyBounded(destination + head + 1, tail + 1, source + available - tail, nullptr);
    return false;
}

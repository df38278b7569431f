// The one rule of where a file's name starts in a path, for frames and their temporary files alike.
#include "common/path.h"

#include "common/text.h"

namespace {

bool IsAsciiLetter(TextUnit unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

}  // namespace

size_t NameStart(const TextUnit* path) {
    // A drive with no folder after it ("C:clip.exr") belongs to the folder, not to the name; any
    // other unit before a ':' is part of the name (where it names a stream, and is refused).
    size_t start = path[0] != 0 && IsAsciiLetter(path[0]) && path[1] == u':' ? 2 : 0;
    for (size_t at = 0; path[at] != 0; ++at) {
        if (path[at] == u'\\' || path[at] == u'/') start = at + 1;
    }
    return start;
}

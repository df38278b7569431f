// The long form of a path: the full form GetFullPathNameW made, behind "\\?\", which Windows
// takes without its length limit and without reading "/", "." or ".." in it.
#include "platform/system_path.h"

#include "common/text.h"

namespace {

bool StartsWith(const TextUnit* text, const TextUnit* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

bool IsLetter(TextUnit unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

// Returns where the components of fullPath start after its root ("C:\", "\\?\", "\\.\", or the
// "\\" of a share), or null when it has none of these.
const TextUnit* ComponentsAfterRoot(const TextUnit* fullPath) {
    if (IsLetter(fullPath[0]) && fullPath[1] == u':' && fullPath[2] == u'\\') return fullPath + 3;
    if (StartsWith(fullPath, u"\\\\?\\") || StartsWith(fullPath, u"\\\\.\\")) return fullPath + 4;
    if (StartsWith(fullPath, u"\\\\")) return fullPath + 2;
    return nullptr;
}

// Returns true when every component is a plain name: not empty, not "." or "..", no '/'. Once
// behind "\\?\", such a component would name another file than the full form names.
bool HasOnlyPlainComponents(const TextUnit* components) {
    const TextUnit* start = components;
    for (const TextUnit* at = components;; ++at) {
        if (*at == u'/') return false;
        if (*at != u'\\' && *at != 0) continue;
        const size_t units = static_cast<size_t>(at - start);
        if (units == 0) return false;
        if (start[0] == u'.' && (units == 1 || (units == 2 && start[1] == u'.'))) return false;
        if (*at == 0) return true;
        start = at + 1;
    }
}

}  // namespace

bool MakeSystemPath(const TextUnit* path, const TextUnit* fullPath, TextUnit (&systemPath)[kSystemPathCapacity]) {
    systemPath[0] = 0;
    const bool pathIsShort = TextLength(path) <= kShortPathMaxUnits;
    const bool fullIsShort = fullPath == nullptr || TextLength(fullPath) <= kShortPathMaxUnits;
    if (StartsWith(path, u"\\\\?\\") || (pathIsShort && fullIsShort)) {
        if (CopyBounded(systemPath, kSystemPathCapacity, path, nullptr)) return true;
        systemPath[0] = 0;
        return false;
    }

    const TextUnit* components = fullPath != nullptr ? ComponentsAfterRoot(fullPath) : nullptr;
    if (components == nullptr || !HasOnlyPlainComponents(components)) return false;
    const TextUnit* prefix = u"\\\\?\\";
    const TextUnit* rest = fullPath;
    if (StartsWith(fullPath, u"\\\\?\\")) {
        prefix = u"";
    } else if (StartsWith(fullPath, u"\\\\.\\")) {
        rest = fullPath + 4;
    } else if (StartsWith(fullPath, u"\\\\")) {
        prefix = u"\\\\?\\UNC\\";
        rest = fullPath + 2;
    }
    size_t prefixUnits = 0;
    CopyBounded(systemPath, kSystemPathCapacity, prefix, &prefixUnits);
    if (CopyBounded(systemPath + prefixUnits, kSystemPathCapacity - prefixUnits, rest, nullptr)) return true;
    systemPath[0] = 0;
    return false;
}

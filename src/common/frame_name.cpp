// Frame names judged by the rules Win32 applies when it turns a path into the file system's:
// device names, streams, "." and "..", and the trailing dots and spaces it drops.
#include "common/frame_name.h"

#include "common/text.h"

namespace {

bool IsSeparator(TextUnit unit) { return unit == u'\\' || unit == u'/'; }

bool IsForbidden(TextUnit unit) {
    return (unit >= 1 && unit <= 31) || unit == u'<' || unit == u'>' || unit == u'"' || unit == u'|' || unit == u'?' ||
           unit == u'*';
}

TextUnit Upper(TextUnit unit) { return unit >= u'a' && unit <= u'z' ? static_cast<TextUnit>(unit - u'a' + u'A') : unit; }

// Returns true when the first three units are the ASCII letters of word, in either case.
bool IsWord(const TextUnit* units, const char (&word)[4]) {
    for (int i = 0; i < 3; ++i) {
        if (Upper(units[i]) != static_cast<TextUnit>(word[i])) return false;
    }
    return true;
}

// Windows reads a port's number as 1–9 or a superscript one, two or three.
bool IsPortNumber(TextUnit unit) { return (unit >= u'1' && unit <= u'9') || unit == u'¹' || unit == u'²' || unit == u'³'; }

// Returns true when name (units long) is a device to Windows: judged on its part before the
// first dot, without the spaces that end that part, so that "CON .exr" and "com1.tar.exr" are.
bool IsDeviceName(const TextUnit* name, size_t units) {
    size_t stem = 0;
    while (stem < units && name[stem] != u'.') ++stem;
    while (stem > 0 && name[stem - 1] == u' ') --stem;
    if (stem == 3) return IsWord(name, "CON") || IsWord(name, "PRN") || IsWord(name, "AUX") || IsWord(name, "NUL");
    return stem == 4 && (IsWord(name, "COM") || IsWord(name, "LPT")) && IsPortNumber(name[3]);
}

// Returns the first rule that the part of a name between two separators breaks.
FrameNameVerdict JudgeComponent(const TextUnit* component, size_t units, bool isFileName) {
    for (size_t i = 0; i < units; ++i) {
        if (IsForbidden(component[i])) return kFrameNameForbiddenCharacter;
    }
    for (size_t i = 0; i < units; ++i) {
        if (component[i] == u':') return kFrameNameStream;
    }
    // An empty folder between two separators is read as one separator; an empty file name is none.
    if (units == 0) return isFileName ? kFrameNameEmpty : kFrameNameAccepted;
    if (component[0] == u'.' && (units == 1 || (units == 2 && component[1] == u'.'))) return kFrameNameDotComponent;
    if (isFileName && IsDeviceName(component, units)) return kFrameNameDevice;
    if (component[units - 1] == u'.' || component[units - 1] == u' ') return kFrameNameTrailingDotOrSpace;
    if (units > kFileNameMaxUnits) return kFrameNameTooLong;
    return kFrameNameAccepted;
}

}  // namespace

FrameNameVerdict JudgeFrameName(const TextUnit* path, size_t nameStart) {
    // The verdict is the first rule in order that any part breaks, whichever part comes first.
    FrameNameVerdict verdict = kFrameNameAccepted;
    const TextUnit* start = path + nameStart;
    for (const TextUnit* at = start;; ++at) {
        if (*at != 0 && !IsSeparator(*at)) continue;
        const FrameNameVerdict found = JudgeComponent(start, static_cast<size_t>(at - start), *at == 0);
        if (found != kFrameNameAccepted && (verdict == kFrameNameAccepted || found < verdict)) verdict = found;
        if (*at == 0) return verdict;
        start = at + 1;
    }
}

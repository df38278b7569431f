// Win32 side of upper-casing a name: LCMapStringEx with the invariant locale and no linguistic
// casing, which is the file system's own table (the one NTFS compares names with).
#include "platform/name_case.h"

#include <windows.h>

void UpperCaseAsFileSystem(const TextUnit* name, size_t count, TextUnit* upper) {
    static_assert(sizeof(TextUnit) == sizeof(wchar_t), "names are UTF-16 on Windows");
    // Upper-casing by the file system's rules maps unit to unit, so the result has count units;
    // the call is made in pieces that an int counts.
    constexpr size_t kPiece = 1u << 20;
    for (size_t at = 0; at < count; at += kPiece) {
        const int units = static_cast<int>(count - at < kPiece ? count - at : kPiece);
        const wchar_t* from = reinterpret_cast<const wchar_t*>(name + at);
        wchar_t* to = reinterpret_cast<wchar_t*>(upper + at);
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, from, units, to, units, nullptr, nullptr, 0) != units) {
            // Never expected: then ASCII at least is folded, as before.
            for (int i = 0; i < units; ++i) {
                const wchar_t unit = from[i];
                to[i] = unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
            }
        }
    }
}

// Win32 side of resolving a folder: GetFullPathNameW, which reads "/", "." and ".." as Windows
// does and resolves a relative folder or a bare drive against the process's current ones.
#include "platform/full_folder.h"

#include <windows.h>

#include "common/text.h"

size_t ResolveFolder(const TextUnit* folder, TextUnit* fullFolder, size_t capacity) {
    static_assert(sizeof(TextUnit) == sizeof(wchar_t), "paths are UTF-16 on Windows");
    if (capacity == 0) return 0;
    const TextUnit* asked = folder[0] == 0 ? u"." : folder;
    wchar_t* full = reinterpret_cast<wchar_t*>(fullFolder);
    const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    // A full form that does not fit comes back as the size it needs.
    DWORD units = GetFullPathNameW(reinterpret_cast<const wchar_t*>(asked), room, full, nullptr);
    if (units == 0 || units >= room) {
        fullFolder[0] = 0;
        return 0;
    }
    // "." and a bare drive come back without the separator that ends the other folders.
    if (full[units - 1] != L'\\' && full[units - 1] != L'/') {
        if (units + 1 >= room) {
            fullFolder[0] = 0;
            return 0;
        }
        full[units++] = L'\\';
        full[units] = 0;
    }
    return units;
}

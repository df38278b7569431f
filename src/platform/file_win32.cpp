// Win32 side of the file layer: CreateFileW, WriteFile, CloseHandle, DeleteFileW, and the
// attribute calls that clear the way for a frame. Every call gets the path in the same form.
#include "platform/file.h"

#include <windows.h>

#include "platform/long_path.h"

namespace {

const wchar_t* WidePath(const TextUnit* path) { return reinterpret_cast<const wchar_t*>(path); }
HANDLE Handle(OutputFile file) { return reinterpret_cast<HANDLE>(file.handle); }

// Fills systemPath with the form of path the file calls get: as chosen, or the "\\?\" form when
// Windows would refuse it as too long. Returns false when the long form cannot be made.
bool SystemPathOf(const TextUnit* path, TextUnit (&systemPath)[kSystemPathCapacity]) {
    static_assert(sizeof(TextUnit) == sizeof(wchar_t), "paths are UTF-16 on Windows");
    TextUnit fullPath[kSystemPathCapacity];
    const DWORD fullUnits = GetFullPathNameW(WidePath(path), kSystemPathCapacity,
                                             reinterpret_cast<wchar_t*>(fullPath), nullptr);
    // A full form that did not fit the buffer comes back as the size it needs.
    const bool haveFullPath = fullUnits > 0 && fullUnits < kSystemPathCapacity;
    return MakeSystemPath(path, haveFullPath ? fullPath : nullptr, systemPath);
}

}  // namespace

OutputClaim ClaimOutputFile(const TextUnit* path, OutputFile* file) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!SystemPathOf(path, systemPath)) return kOutputFailed;
    const wchar_t* name = WidePath(systemPath);

    // The file of an earlier render in the way. A read-only one was made so on purpose: it stays,
    // and the frame fails. A hidden or system one is replaced by a file with normal attributes:
    // Windows refuses to replace it with CREATE_ALWAYS as it is, and Wine would keep its
    // attributes on the new file. Looking first gives the same result on both.
    const DWORD existing = GetFileAttributesW(name);
    const bool existingFile = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (existingFile && (existing & FILE_ATTRIBUTE_READONLY) != 0) return kOutputFailed;
    const bool cleared = existingFile && (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 &&
                         SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL) != 0;

    const HANDLE handle =
        CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Not replaced after all: the earlier file keeps what it had.
        if (cleared) SetFileAttributesW(name, existing);
        return kOutputFailed;
    }
    *file = OutputFile{reinterpret_cast<intptr_t>(handle), path};
    return kOutputCreated;
}

bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        DWORD written = 0;
        if (!WriteFile(Handle(file), next, request, &written, nullptr) || written == 0) return false;
        next += written;
        byteCount -= written;
    }
    return true;
}

bool WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    LARGE_INTEGER end{};
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(Handle(file), LARGE_INTEGER{}, &end, FILE_CURRENT) ||
        !SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN)) {
        return false;
    }
    const bool written = WriteOutputFile(file, bytes, byteCount);
    return SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) && written;
}

bool CommitOutputFile(OutputFile file) {
    if (CloseHandle(Handle(file)) != 0) return true;
    TextUnit systemPath[kSystemPathCapacity];
    if (SystemPathOf(file.path, systemPath)) DeleteFileW(WidePath(systemPath));
    return false;
}

void DiscardOutputFile(OutputFile file) {
    CloseHandle(Handle(file));
    TextUnit systemPath[kSystemPathCapacity];
    if (SystemPathOf(file.path, systemPath)) DeleteFileW(WidePath(systemPath));
}

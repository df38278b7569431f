// Win32 side of the file layer: CreateFileW, WriteFile, CloseHandle, DeleteFileW.
#include "platform/file.h"

#include <windows.h>

namespace {
const wchar_t* WidePath(const TextUnit* path) { return reinterpret_cast<const wchar_t*>(path); }
HANDLE Handle(OutputFile file) { return reinterpret_cast<HANDLE>(file.handle); }
}  // namespace

bool CreateOutputFile(const TextUnit* path, OutputFile* file) {
    const HANDLE handle = CreateFileW(WidePath(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file->handle = reinterpret_cast<intptr_t>(handle);
    return true;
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

bool CloseOutputFile(OutputFile file) { return CloseHandle(Handle(file)) != 0; }

void RemoveOutputFile(const TextUnit* path) { DeleteFileW(WidePath(path)); }

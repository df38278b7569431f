// Win32 side of the file layer. A frame's temporary file is held open without sharing, renamed
// on its open handle onto the frame's name when whole, or deleted through that handle; no call
// names a file after its handle is closed. Every call gets each path in the same form.
#include "platform/file.h"
#include "platform/file_calls.h"

#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "common/text.h"
#include "platform/long_path.h"
#include "platform/temporary_path.h"

namespace {

const wchar_t* WidePath(const TextUnit* path) { return reinterpret_cast<const wchar_t*>(path); }

// The reason of the calling thread's last failure (LastFileFailure).
thread_local FrameFailureReason lastFailure = kFailureDeviceError;

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// Returns the reason a system error code gives a frame's failure.
FrameFailureReason ReasonOfError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DEV_NOT_EXIST:
            return kFailureFolderMissing;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kErrorDiskQuotaExceeded:
            return kFailureDiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return kFailureAccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return kFailureHeldByOtherProgram;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return kFailureNameRefused;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_WORKING_SET_QUOTA:
            return kFailureOutOfMemory;
        default:
            return kFailureDeviceError;
    }
}

// Notes the reason of the system's last error for LastFileFailure. Returns nothing.
void NoteLastError() { lastFailure = ReasonOfError(GetLastError()); }
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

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

// Fills systemPath with the full form of path, behind "\\?\" when Windows would refuse it as
// too long: the one form a rename takes for its new name, which is not read against the current
// folder. Returns false when there is no full form or its long form cannot be made.
bool FullSystemPathOf(const TextUnit* path, TextUnit (&systemPath)[kSystemPathCapacity]) {
    TextUnit fullPath[kSystemPathCapacity];
    const DWORD fullUnits = GetFullPathNameW(WidePath(path), kSystemPathCapacity,
                                             reinterpret_cast<wchar_t*>(fullPath), nullptr);
    if (fullUnits == 0 || fullUnits >= kSystemPathCapacity) return false;
    return MakeSystemPath(fullPath, fullPath, systemPath);
}

// The system form of the temporary path of the frame at path.
bool TemporarySystemPathOf(const TextUnit* path, TextUnit (&systemPath)[kSystemPathCapacity]) {
    TextUnit temporaryPath[kTemporaryPathCapacity];
    return MakeTemporaryPath(path, temporaryPath, kTemporaryPathCapacity) && SystemPathOf(temporaryPath, systemPath);
}

// Marks the file for deletion through its handle (the handle has DELETE access) and closes it:
// the file goes when its last handle closes, whoever else opens it meanwhile.
void DeleteThroughHandle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(handle);
}

// A rename record: FILE_RENAME_INFO ends in the new name, which may be as long as any path here.
constexpr size_t kRenameRecordBytes = offsetof(FILE_RENAME_INFO, FileName) + kSystemPathCapacity * sizeof(wchar_t);
union RenameRecord {
    FILE_RENAME_INFO info;
    uint8_t bytes[kRenameRecordBytes];
};

// Someone reading the earlier file (a viewer, an indexer, another export's check of whole
// frames) makes a replacing rename fail until they close it; a check takes well under a
// millisecond, so the rename is tried again for a short while before the frame fails.
constexpr int kRenameAttempts = 5;
constexpr DWORD kRenameRetryMilliseconds = 10;

// Renames the open file onto finalPath (system form), replacing a file there. Returns false when
// the system refuses.
bool RenameOpenFile(HANDLE handle, const TextUnit* finalPath) {
    RenameRecord record;
    memset(&record, 0, offsetof(FILE_RENAME_INFO, FileName));
    record.info.ReplaceIfExists = TRUE;
    record.info.RootDirectory = nullptr;
    const size_t units = TextLength(finalPath);
    // FileName has room for one unit in the record's declaration; the union gives it the rest.
    if (!CopyBounded(reinterpret_cast<TextUnit*>(record.info.FileName), kSystemPathCapacity, finalPath, nullptr)) return false;
    record.info.FileNameLength = static_cast<DWORD>(units * sizeof(wchar_t));
    const DWORD recordBytes = static_cast<DWORD>(offsetof(FILE_RENAME_INFO, FileName) + (units + 1) * sizeof(wchar_t));
    for (int attempt = 0;; ++attempt) {
        if (SetFileInformationByHandle(handle, FileRenameInfo, &record.info, recordBytes)) return true;
        const DWORD error = GetLastError();
        const bool targetInUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!targetInUse || attempt + 1 >= kRenameAttempts) return false;
        Sleep(kRenameRetryMilliseconds);
    }
}

}  // namespace

namespace win32_files {

OutputClaim ClaimOutputFile(const TextUnit* path, OutputFile* file) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!TemporarySystemPathOf(path, systemPath)) {
        lastFailure = kFailureNameRefused;
        return kOutputFailed;
    }
    // No sharing at all: while this handle is open, a second claim of the same frame, from this
    // process, another one or another machine on a share, fails with a sharing violation.
    const HANDLE handle = CreateFileW(WidePath(systemPath), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteLastError();
        return lastFailure == kFailureHeldByOtherProgram ? kOutputHeldElsewhere : kOutputFailed;
    }
    lastFailure = kFailureDeviceError;
    *file = OutputFile{reinterpret_cast<intptr_t>(handle), path};
    return kOutputCreated;
}

bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        DWORD written = 0;
        if (!WriteFile(Handle(file.handle), next, request, &written, nullptr) || written == 0) {
            NoteLastError();
            return false;
        }
        next += written;
        byteCount -= written;
    }
    return true;
}

bool WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    // A write at an offset moves a synchronous handle's position past it: it is put back after,
    // so that appends go on at the end.
    const LARGE_INTEGER here{};
    LARGE_INTEGER end;
    if (!SetFilePointerEx(Handle(file.handle), here, &end, FILE_CURRENT)) {
        NoteLastError();
        return false;
    }
    const char* next = static_cast<const char*>(bytes);
    bool whole = true;
    while (byteCount > 0 && whole) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        whole = WriteFile(Handle(file.handle), next, request, &written, &at) && written > 0;
        if (!whole) NoteLastError();
        next += written;
        offset += written;
        byteCount -= written;
    }
    return SetFilePointerEx(Handle(file.handle), end, nullptr, FILE_BEGIN) && whole;
}

bool FlushOutputFile(OutputFile file) { return FlushFileBuffers(Handle(file.handle)) != 0; }

bool CommitOutputFile(OutputFile file) {
    const HANDLE handle = Handle(file.handle);
    TextUnit finalPath[kSystemPathCapacity];
    if (!FullSystemPathOf(file.path, finalPath)) {
        lastFailure = kFailureNameRefused;
        DeleteThroughHandle(handle);
        return false;
    }
    // An earlier file made read-only on purpose stays. Windows refuses to rename onto it by
    // itself; Wine does not, so it is looked at first. A hidden or system file is simply replaced,
    // and the frame then has the temporary file's normal attributes. A folder is never replaced.
    const DWORD earlier = GetFileAttributesW(WidePath(finalPath));
    const bool refused = earlier != INVALID_FILE_ATTRIBUTES &&
                         (earlier & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    if (refused || !RenameOpenFile(handle, finalPath)) {
        if (refused) {
            lastFailure = kFailureAccessDenied;
        } else {
            // Replacing a file that someone has open is refused as access denied.
            NoteLastError();
            if (lastFailure == kFailureAccessDenied && earlier != INVALID_FILE_ATTRIBUTES) lastFailure = kFailureHeldByOtherProgram;
        }
        DeleteThroughHandle(handle);
        return false;
    }
    // Renamed whole: the frame is in place whatever the close says.
    CloseHandle(handle);
    return true;
}

void DiscardOutputFile(OutputFile file) { DeleteThroughHandle(Handle(file.handle)); }

void RemoveLeftoverOutputFile(const TextUnit* path) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!TemporarySystemPathOf(path, systemPath)) return;
    // Without sharing, the open fails while an export holds the file: only a leftover goes.
    const HANDLE handle = CreateFileW(WidePath(systemPath), DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) DeleteThroughHandle(handle);
}

bool OutputFolderTakesFiles(const TextUnit* path) {
    // The claim a frame makes, let go at once; a file someone holds there shows the folder too.
    OutputFile file;
    const OutputClaim claim = win32_files::ClaimOutputFile(path, &file);
    if (claim == kOutputCreated) DeleteThroughHandle(Handle(file.handle));
    return claim != kOutputFailed;
}

FrameFailureReason LastFileFailure() { return lastFailure; }

TemporaryHold ProbeTemporaryFile(const TextUnit* path) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!TemporarySystemPathOf(path, systemPath)) return kTemporaryNotHeld;
    // Sharing everything and asking to read only: refused only while someone holds the file
    // without letting others read it, as an export does.
    const HANDLE handle = CreateFileW(WidePath(systemPath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return kTemporaryHeldShared;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? kTemporaryHeldAlone : kTemporaryNotHeld;
}

bool OpenInputFile(const TextUnit* path, InputFile* file) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!SystemPathOf(path, systemPath)) {
        lastFailure = kFailureNameRefused;
        return false;
    }
    const HANDLE handle = CreateFileW(WidePath(systemPath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteLastError();
        return false;
    }
    file->handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

bool InputFileBytes(InputFile file, uint64_t* byteCount) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Handle(file.handle), &size) || size.QuadPart < 0) return false;
    *byteCount = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool ReadInputFileAt(InputFile file, uint64_t offset, void* bytes, size_t byteCount) {
    char* next = static_cast<char*>(bytes);
    while (byteCount > 0) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!ReadFile(Handle(file.handle), next, request, &read, &at) || read == 0) return false;
        next += read;
        offset += read;
        byteCount -= read;
    }
    return true;
}

void CloseInputFile(InputFile file) { CloseHandle(Handle(file.handle)); }

}  // namespace win32_files

const FileCalls kSystemFileCalls = {
    win32_files::ClaimOutputFile,    win32_files::OutputFolderTakesFiles, win32_files::LastFileFailure,
    win32_files::ProbeTemporaryFile, win32_files::WriteOutputFile,        win32_files::WriteOutputFileAt,
    win32_files::FlushOutputFile,    win32_files::CommitOutputFile,       win32_files::DiscardOutputFile,
    win32_files::RemoveLeftoverOutputFile, win32_files::OpenInputFile,    win32_files::InputFileBytes,
    win32_files::ReadInputFileAt,    win32_files::CloseInputFile,
};

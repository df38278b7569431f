// Win32 side of the file layer. A frame's temporary file is held open without sharing, renamed
// on its open handle onto the frame's name when whole, or deleted through that handle; no call
// names a file after its handle is closed. Every call gets each path in the same form.
#include "platform/file.h"
#include "platform/file_calls.h"

#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "common/path.h"
#include "common/text.h"
#include "platform/system_path.h"
#include "platform/temporary_path.h"
#include "platform/wait_limits.h"

namespace {

const wchar_t* WidePath(const TextUnit* path) { return reinterpret_cast<const wchar_t*>(path); }

// ERROR_DISK_QUOTA_EXCEEDED and ERROR_STOPPED_ON_SYMLINK, which mingw-w64's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kErrorStoppedOnSymlink = 681;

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
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:
        case kErrorStoppedOnSymlink:
            return kFailureLinkRefused;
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

// Returns the failed result of the system's last error.
FileResult LastErrorFailure() { return FileFailed(ReasonOfError(GetLastError())); }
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

// Renames the open file onto finalPath (system form), replacing a file there; a target someone
// reads is tried kRenameAttempts times. Returns false when the system refuses.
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

// How an export holds its temporary file: writing, deleting (its discard), and letting others
// only delete. No second claim gets it, as a claim asks to write; the share of delete alone tells
// an export's hold from another program's (ProbeHold), on this machine and across a share, whose
// server enforces the same rules for every client.
constexpr DWORD kHoldAccess = GENERIC_WRITE | DELETE;
constexpr DWORD kHoldSharing = FILE_SHARE_DELETE;
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns who holds the temporary file at systemPath, which a claim found held: an export lets
// others open it to delete but not to read; a scanner or viewer lets others read; a program that
// shares nothing lets no one in. Probes open and close again without changing the file.
FrameState ProbeHold(const TextUnit* systemPath) {
    const HANDLE reader = CreateFileW(WidePath(systemPath), GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
        return kFrameHeldByProgram;
    }
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return kFrameOpen;  // let go meanwhile
    const HANDLE deleter = CreateFileW(WidePath(systemPath), DELETE, kShareEverything, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (deleter == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? kFrameOpen : kFrameHeldByProgram;
    CloseHandle(deleter);
    return kFrameHeldByExport;
}

// Returns whether the last element of path (after its last '\\') and name are the same, as
// Windows compares names: in the folder's own case-insensitive way for the temporary names' ASCII.
bool SameLastName(const wchar_t* path, const TextUnit* name) {
    const wchar_t* last = path;
    for (const wchar_t* at = path; *at != 0; ++at) {
        if (*at == L'\\' || *at == L'/') last = at + 1;
    }
    size_t at = 0;
    for (; last[at] != 0 && name[at] != 0; ++at) {
        const wchar_t a = last[at] >= L'A' && last[at] <= L'Z' ? last[at] - L'A' + L'a' : last[at];
        const wchar_t b = name[at] >= u'A' && name[at] <= u'Z' ? static_cast<wchar_t>(name[at] - u'A' + u'a') : name[at];
        if (a != b) return false;
    }
    return last[at] == 0 && name[at] == 0;
}

// Looks at a leftover temporary file that nobody held when it was opened (handle: DELETE access,
// no sharing, opened by the name systemPath). Returns true when it is a plain file of one name,
// safe to remove; false for a link, a reparse point or a second name of another file. Windows
// opens a link itself (FILE_FLAG_OPEN_REPARSE_POINT) and tells it by its attribute; Wine opens
// what a symbolic link leads to, whose own name then differs from the one opened, and would
// remove that file, not the link.
bool IsPlainLeftover(HANDLE handle, const TextUnit* systemPath) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    const DWORD notPlain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((information.dwFileAttributes & notPlain) != 0 || information.nNumberOfLinks > 1) return false;
    wchar_t finalPath[kSystemPathCapacity];
    const DWORD finalUnits = GetFinalPathNameByHandleW(handle, finalPath, kSystemPathCapacity, FILE_NAME_NORMALIZED);
    // A system that cannot tell the name (some network servers) is taken at its attributes' word.
    if (finalUnits == 0 || finalUnits >= kSystemPathCapacity) return true;
    return SameLastName(finalPath, systemPath + NameStart(systemPath));
}

// Opens the leftover temporary file at systemPath to remove it, refused while anyone holds it.
// Returns the handle (DELETE access), or INVALID_HANDLE_VALUE with the system's last error.
HANDLE OpenLeftover(const TextUnit* systemPath) {
    return CreateFileW(WidePath(systemPath), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

namespace win32_files {

FrameTurn ClaimOutputFile(const TextUnit* path, OutputFile* file) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!TemporarySystemPathOf(path, systemPath)) return FrameTurn{kFrameFailed, kFailureNameRefused};
    // A new file only: a leftover is looked at and removed first, never opened to be written,
    // so that a link someone put under the name is never followed. Each round after the first
    // follows another export's commit, discard or removal of the same name, or a leftover removed.
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const HANDLE handle = CreateFileW(WidePath(systemPath), kHoldAccess, kHoldSharing, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            *file = OutputFile{reinterpret_cast<intptr_t>(handle), path};
            return FrameTurn{kFrameClaimed, kFailureDeviceError};
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION &&
            error != ERROR_ACCESS_DENIED) {
            return FrameTurn{kFrameFailed, ReasonOfError(error)};
        }
        // Without sharing: refused while anyone holds it.
        const HANDLE leftover = OpenLeftover(systemPath);
        if (leftover == INVALID_HANDLE_VALUE) {
            const DWORD leftoverError = GetLastError();
            // Nothing there: a read-only folder refused the new file, or a holder let go meanwhile.
            if (leftoverError == ERROR_FILE_NOT_FOUND && error == ERROR_ACCESS_DENIED) {
                return FrameTurn{kFrameFailed, kFailureAccessDenied};
            }
            if (leftoverError == ERROR_FILE_NOT_FOUND) continue;
            if (leftoverError == ERROR_SHARING_VIOLATION) {
                const FrameState holder = ProbeHold(systemPath);
                if (holder == kFrameOpen) continue;
                return FrameTurn{holder, kFailureHeldByOtherProgram};
            }
            // The folder refuses new files (CREATE_NEW's access denied) or the entry is not ours.
            return FrameTurn{kFrameFailed, ReasonOfError(error == ERROR_ACCESS_DENIED ? error : leftoverError)};
        }
        if (!IsPlainLeftover(leftover, systemPath)) {
            CloseHandle(leftover);
            return FrameTurn{kFrameFailed, kFailureLinkRefused};
        }
        DeleteThroughHandle(leftover);
    }
    // The name stays taken by an entry that no open reaches: a link to nothing.
    return FrameTurn{kFrameFailed, kFailureLinkRefused};
}

FileResult WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        DWORD written = 0;
        if (!WriteFile(Handle(file.handle), next, request, &written, nullptr)) return LastErrorFailure();
        if (written == 0) return FileFailed(kFailureDiskFull);
        next += written;
        byteCount -= written;
    }
    return kFileDone;
}

FileResult WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    // A write at an offset moves a synchronous handle's position past it: it is put back after,
    // so that appends go on at the end.
    const LARGE_INTEGER here{};
    LARGE_INTEGER end;
    if (!SetFilePointerEx(Handle(file.handle), here, &end, FILE_CURRENT)) return LastErrorFailure();
    const char* next = static_cast<const char*>(bytes);
    FileResult result = kFileDone;
    while (byteCount > 0 && result.ok) {
        const DWORD request = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(Handle(file.handle), next, request, &written, &at)) {
            result = LastErrorFailure();
        } else if (written == 0) {
            result = FileFailed(kFailureDiskFull);
        }
        next += written;
        offset += written;
        byteCount -= written;
    }
    if (!SetFilePointerEx(Handle(file.handle), end, nullptr, FILE_BEGIN) && result.ok) result = LastErrorFailure();
    return result;
}

FileResult FlushOutputFile(OutputFile file) {
    return FlushFileBuffers(Handle(file.handle)) != 0 ? kFileDone : LastErrorFailure();
}

FileResult CommitOutputFile(OutputFile file) {
    const HANDLE handle = Handle(file.handle);
    TextUnit finalPath[kSystemPathCapacity];
    if (!FullSystemPathOf(file.path, finalPath)) {
        DeleteThroughHandle(handle);
        return FileFailed(kFailureNameRefused);
    }
    // An earlier file made read-only on purpose stays. Windows refuses to rename onto it by
    // itself; Wine does not, so it is looked at first. A hidden or system file is simply replaced,
    // and the frame then has the temporary file's normal attributes. A folder is never replaced.
    const DWORD earlier = GetFileAttributesW(WidePath(finalPath));
    const bool refused = earlier != INVALID_FILE_ATTRIBUTES &&
                         (earlier & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    if (refused) {
        DeleteThroughHandle(handle);
        return FileFailed(kFailureAccessDenied);
    }
    if (!RenameOpenFile(handle, finalPath)) {
        FileResult failure = LastErrorFailure();
        // Replacing a file that someone has open is refused as access denied.
        if (failure.reason == kFailureAccessDenied && earlier != INVALID_FILE_ATTRIBUTES) {
            failure.reason = kFailureHeldByOtherProgram;
        }
        DeleteThroughHandle(handle);
        return failure;
    }
    // Renamed whole: the frame is in place whatever the close says.
    CloseHandle(handle);
    return kFileDone;
}

void DiscardOutputFile(OutputFile file) { DeleteThroughHandle(Handle(file.handle)); }

void RemoveLeftoverOutputFile(const TextUnit* path) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!TemporarySystemPathOf(path, systemPath)) return;
    // Without sharing, the open fails while an export holds the file: only a leftover goes, and
    // never a link or what it leads to.
    const HANDLE handle = OpenLeftover(systemPath);
    if (handle == INVALID_HANDLE_VALUE) return;
    if (IsPlainLeftover(handle, systemPath)) {
        DeleteThroughHandle(handle);
    } else {
        CloseHandle(handle);
    }
}

FileResult FolderFreeBytes(const TextUnit* path, uint64_t* byteCount) {
    TextUnit folder[kSystemPathCapacity];
    if (!FullSystemPathOf(path, folder)) return FileFailed(kFailureNameRefused);
    // The frame's name is cut off, its folder's separator kept: "C:\" stays a root.
    size_t nameStart = NameStart(folder);
    if (nameStart == 0) return FileFailed(kFailureNameRefused);
    folder[nameStart] = 0;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(WidePath(folder), &available, nullptr, nullptr)) return LastErrorFailure();
    *byteCount = available.QuadPart;
    return kFileDone;
}

FileResult FileBytesAt(const TextUnit* path, uint64_t* byteCount) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!SystemPathOf(path, systemPath)) return FileFailed(kFailureNameRefused);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(systemPath), GetFileExInfoStandard, &data)) return LastErrorFailure();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileFailed(kFailureNameRefused);
    *byteCount = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return kFileDone;
}

FileResult OpenInputFile(const TextUnit* path, InputFile* file) {
    TextUnit systemPath[kSystemPathCapacity];
    if (!SystemPathOf(path, systemPath)) return FileFailed(kFailureNameRefused);
    const HANDLE handle = CreateFileW(WidePath(systemPath), GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrorFailure();
    file->handle = reinterpret_cast<intptr_t>(handle);
    return kFileDone;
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
    win32_files::ClaimOutputFile,  win32_files::WriteOutputFile,    win32_files::WriteOutputFileAt,
    win32_files::FlushOutputFile,  win32_files::CommitOutputFile,   win32_files::DiscardOutputFile,
    win32_files::RemoveLeftoverOutputFile, win32_files::FolderFreeBytes, win32_files::FileBytesAt,
    win32_files::OpenInputFile,    win32_files::InputFileBytes,     win32_files::ReadInputFileAt,
    win32_files::CloseInputFile,
};

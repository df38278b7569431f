// POSIX side of the file layer, for the native build: UTF-16 paths become UTF-8 for open(). A
// temporary file is held by an advisory lock (flock), which the system drops with the process.
#include "platform/file.h"
#include "platform/file_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include "common/text.h"
#include "platform/temporary_path.h"

namespace {

// Returns the reason an errno value gives a frame's failure.
FrameFailureReason ReasonOfError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
            return kFailureFolderMissing;
        case ENOSPC:
        case EDQUOT:
            return kFailureDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return kFailureAccessDenied;
        case EWOULDBLOCK:
        case ETXTBSY:
            return kFailureHeldByOtherProgram;
        case ELOOP:
        case EMLINK:
            return kFailureLinkRefused;
        case ENAMETOOLONG:
        case EILSEQ:
        case EINVAL:
        case EISDIR:
            return kFailureNameRefused;
        case ENOMEM:
        case EMFILE:
        case ENFILE:
            return kFailureOutOfMemory;
        default:
            return kFailureDeviceError;
    }
}

// Returns the failed result errno gives.
FileResult ErrnoFailure() { return FileFailed(ReasonOfError(errno)); }

// Paths come from buffers of kTemporaryPathCapacity units; each unit takes at most 3 bytes of UTF-8.
constexpr size_t kNativePathCapacity = kTemporaryPathCapacity * 3 + 1;

// Converts path to UTF-8 in native. Returns false when it does not fit or is not valid UTF-16.
bool ToNativePath(const TextUnit* path, char (&native)[kNativePathCapacity]) {
    size_t length = 0;
    auto put = [&](uint32_t byte) {
        if (length + 1 >= kNativePathCapacity) return false;
        native[length++] = static_cast<char>(byte);
        return true;
    };
    for (size_t i = 0; path[i] != 0; ++i) {
        uint32_t point = path[i];
        if (point >= 0xD800 && point <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            return false;
        }
        bool fits;
        if (point < 0x80) {
            fits = put(point);
        } else if (point < 0x800) {
            fits = put(0xC0 | (point >> 6)) && put(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            fits = put(0xE0 | (point >> 12)) && put(0x80 | ((point >> 6) & 0x3F)) && put(0x80 | (point & 0x3F));
        } else {
            fits = put(0xF0 | (point >> 18)) && put(0x80 | ((point >> 12) & 0x3F)) &&
                   put(0x80 | ((point >> 6) & 0x3F)) && put(0x80 | (point & 0x3F));
        }
        if (!fits) return false;
    }
    native[length] = 0;
    return true;
}

// Converts the temporary path of the frame at path to UTF-8 in native. Returns false when it
// cannot be made.
bool ToNativeTemporaryPath(const TextUnit* path, char (&native)[kNativePathCapacity]) {
    TextUnit temporaryPath[kTemporaryPathCapacity];
    return MakeTemporaryPath(path, temporaryPath, kTemporaryPathCapacity) && ToNativePath(temporaryPath, native);
}

int OpenRetrying(const char* native, int flags) {
    int descriptor;
    do {
        descriptor = open(native, flags | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

enum Hold : int32_t { kHeld, kHeldElsewhere, kNotThere };

// Opens the file at native (creating it when create is true) and takes its lock without waiting.
// Never through a symbolic link (O_NOFOLLOW), and never a file with a second name: a lock taken on
// a file that its holder renamed or removed in the meantime holds nothing, so the name must still
// lead to the locked file; when not, the open is made again, a few times. Sets *reason for kNotThere.
Hold OpenAndHold(const char* native, bool create, int* descriptor, FrameFailureReason* reason) {
    // Each retry follows another export's commit or discard of the same frame.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int opened = OpenRetrying(native, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0));
        if (opened < 0) {
            *reason = ReasonOfError(errno);
            return kNotThere;
        }
        struct stat held, named;
        if (fstat(opened, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink > 1) {
            // Another file's second name, or no plain file: not ours to write or remove.
            *reason = kFailureLinkRefused;
            close(opened);
            return kNotThere;
        }
        int locked;
        do {
            locked = flock(opened, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool heldElsewhere = errno == EWOULDBLOCK;
            *reason = ReasonOfError(errno);
            close(opened);
            return heldElsewhere ? kHeldElsewhere : kNotThere;
        }
        if (lstat(native, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            *descriptor = opened;
            return kHeld;
        }
        close(opened);
    }
    *reason = kFailureDeviceError;
    return kNotThere;
}

// Removes our own temporary file, still held, and closes it.
void RemoveHeld(int descriptor, const TextUnit* path) {
    char native[kNativePathCapacity];
    if (ToNativeTemporaryPath(path, native)) unlink(native);
    close(descriptor);
}

// Returns the result of a write call that wrote nothing: errno's reason, or a full disk when the
// system wrote nothing without saying why.
FileResult ShortWrite(ssize_t written) { return written < 0 ? ErrnoFailure() : FileFailed(kFailureDiskFull); }

}  // namespace

namespace posix_files {

// The POSIX layer's holds are its locks, which only exports take: a held file is an export's.
FrameTurn ClaimOutputFile(const TextUnit* path, OutputFile* file) {
    char native[kNativePathCapacity];
    if (!ToNativeTemporaryPath(path, native)) return FrameTurn{kFrameFailed, kFailureNameRefused};
    struct stat before;
    const bool existed = lstat(native, &before) == 0;
    int descriptor = -1;
    FrameFailureReason reason = kFailureDeviceError;
    const Hold hold = OpenAndHold(native, true, &descriptor, &reason);
    if (hold == kHeldElsewhere) return FrameTurn{kFrameHeldByExport, kFailureDeviceError};
    if (hold != kHeld) return FrameTurn{kFrameFailed, reason};
    if (ftruncate(descriptor, 0) != 0) {
        const FrameFailureReason truncateReason = ReasonOfError(errno);
        // A file this call made goes again; a leftover that could not be emptied stays one.
        if (!existed) unlink(native);
        close(descriptor);
        return FrameTurn{kFrameFailed, truncateReason};
    }
    *file = OutputFile{descriptor, path};
    return FrameTurn{kFrameClaimed, kFailureDeviceError};
}

FileResult WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const ssize_t written = write(static_cast<int>(file.handle), next, byteCount);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return ShortWrite(written);
        next += written;
        byteCount -= static_cast<size_t>(written);
    }
    return kFileDone;
}

FileResult WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const ssize_t written = pwrite(static_cast<int>(file.handle), next, byteCount, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return ShortWrite(written);
        next += written;
        offset += static_cast<uint64_t>(written);
        byteCount -= static_cast<size_t>(written);
    }
    return kFileDone;
}

FileResult FlushOutputFile(OutputFile file) {
    int flushed;
    do {
        flushed = fsync(static_cast<int>(file.handle));
    } while (flushed != 0 && errno == EINTR);
    return flushed == 0 ? kFileDone : ErrnoFailure();
}

FileResult CommitOutputFile(OutputFile file) {
    const int descriptor = static_cast<int>(file.handle);
    char temporary[kNativePathCapacity];
    char final[kNativePathCapacity];
    if (!ToNativeTemporaryPath(file.path, temporary) || !ToNativePath(file.path, final)) {
        RemoveHeld(descriptor, file.path);
        return FileFailed(kFailureNameRefused);
    }
    // rename() would replace a file without write permission; such an earlier frame was made
    // read-only on purpose, as on Windows, and stays.
    struct stat earlier;
    const bool readOnly = stat(final, &earlier) == 0 && S_ISREG(earlier.st_mode) &&
                          (earlier.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (readOnly || rename(temporary, final) != 0) {
        const FileResult failure = readOnly ? FileFailed(kFailureAccessDenied) : ErrnoFailure();
        RemoveHeld(descriptor, file.path);
        return failure;
    }
    close(descriptor);
    return kFileDone;
}

void DiscardOutputFile(OutputFile file) {
    RemoveHeld(static_cast<int>(file.handle), file.path);
}

void RemoveLeftoverOutputFile(const TextUnit* path) {
    char native[kNativePathCapacity];
    int descriptor = -1;
    FrameFailureReason reason;
    if (!ToNativeTemporaryPath(path, native) || OpenAndHold(native, false, &descriptor, &reason) != kHeld) return;
    unlink(native);
    close(descriptor);
}

FileResult FolderFreeBytes(const TextUnit* path, uint64_t* byteCount) {
    // The temporary path's folder is the frame's; its name is cut off here.
    char native[kNativePathCapacity];
    if (!ToNativeTemporaryPath(path, native)) return FileFailed(kFailureNameRefused);
    char* slash = strrchr(native, '/');
    if (slash == nullptr) {
        native[0] = '.';
        native[1] = 0;
    } else {
        slash[slash == native ? 1 : 0] = 0;
    }
    struct statvfs volume;
    if (statvfs(native, &volume) != 0) return ErrnoFailure();
    *byteCount = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    return kFileDone;
}

FileResult FileBytesAt(const TextUnit* path, uint64_t* byteCount) {
    char native[kNativePathCapacity];
    if (!ToNativePath(path, native)) return FileFailed(kFailureNameRefused);
    struct stat state;
    if (stat(native, &state) != 0) return ErrnoFailure();
    if (!S_ISREG(state.st_mode)) return FileFailed(kFailureNameRefused);
    *byteCount = static_cast<uint64_t>(state.st_size);
    return kFileDone;
}

FileResult OpenInputFile(const TextUnit* path, InputFile* file) {
    char native[kNativePathCapacity];
    if (!ToNativePath(path, native)) return FileFailed(kFailureNameRefused);
    const int descriptor = OpenRetrying(native, O_RDONLY);
    if (descriptor < 0) return ErrnoFailure();
    struct stat state;
    if (fstat(descriptor, &state) != 0 || !S_ISREG(state.st_mode)) {
        close(descriptor);
        return FileFailed(kFailureNameRefused);
    }
    file->handle = descriptor;
    return kFileDone;
}

bool InputFileBytes(InputFile file, uint64_t* byteCount) {
    struct stat state;
    if (fstat(static_cast<int>(file.handle), &state) != 0 || state.st_size < 0) return false;
    *byteCount = static_cast<uint64_t>(state.st_size);
    return true;
}

bool ReadInputFileAt(InputFile file, uint64_t offset, void* bytes, size_t byteCount) {
    char* next = static_cast<char*>(bytes);
    while (byteCount > 0) {
        const ssize_t read = pread(static_cast<int>(file.handle), next, byteCount, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        next += read;
        offset += static_cast<uint64_t>(read);
        byteCount -= static_cast<size_t>(read);
    }
    return true;
}

void CloseInputFile(InputFile file) { close(static_cast<int>(file.handle)); }

}  // namespace posix_files

const FileCalls kSystemFileCalls = {
    posix_files::ClaimOutputFile,  posix_files::WriteOutputFile,    posix_files::WriteOutputFileAt,
    posix_files::FlushOutputFile,  posix_files::CommitOutputFile,   posix_files::DiscardOutputFile,
    posix_files::RemoveLeftoverOutputFile, posix_files::FolderFreeBytes, posix_files::FileBytesAt,
    posix_files::OpenInputFile,    posix_files::InputFileBytes,     posix_files::ReadInputFileAt,
    posix_files::CloseInputFile,
};

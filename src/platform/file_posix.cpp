// POSIX side of the file layer, for the native build: UTF-16 paths become UTF-8 for open().
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(TAVELIN_FILE_FAULTS)
#include "platform/file_faults.h"  // test builds only: calls that fail on demand
#endif

namespace {

// Paths come from buffers of 4096 units; each unit takes at most 3 bytes of UTF-8.
constexpr size_t kNativePathCapacity = 4096 * 3 + 1;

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

}  // namespace

OutputClaim ClaimOutputFile(const TextUnit* path, OutputFile* file) {
#if defined(TAVELIN_FILE_FAULTS)
    if (FaultInCreate()) return kOutputFailed;
#endif
    char native[kNativePathCapacity];
    if (!ToNativePath(path, native)) return kOutputFailed;
    int descriptor;
    do {
        descriptor = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return kOutputFailed;
#if defined(TAVELIN_FILE_FAULTS)
    NoteFaultCandidate(descriptor);
#endif
    *file = OutputFile{descriptor, path};
    return kOutputCreated;
}

bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
#if defined(TAVELIN_FILE_FAULTS)
    const bool faulted = FaultInWrite(static_cast<int>(file.handle), &byteCount);
#else
    const bool faulted = false;
#endif
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const ssize_t written = write(static_cast<int>(file.handle), next, byteCount);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        byteCount -= static_cast<size_t>(written);
    }
    return !faulted;
}

bool WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    const char* next = static_cast<const char*>(bytes);
    while (byteCount > 0) {
        const ssize_t written = pwrite(static_cast<int>(file.handle), next, byteCount, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        offset += static_cast<uint64_t>(written);
        byteCount -= static_cast<size_t>(written);
    }
    return true;
}

bool CommitOutputFile(OutputFile file) {
#if defined(TAVELIN_FILE_FAULTS)
    if (FaultInClose(static_cast<int>(file.handle))) {
        close(static_cast<int>(file.handle));
        char native[kNativePathCapacity];
        if (ToNativePath(file.path, native)) unlink(native);
        return false;
    }
#endif
    if (close(static_cast<int>(file.handle)) == 0) return true;
    char native[kNativePathCapacity];
    if (ToNativePath(file.path, native)) unlink(native);
    return false;
}

void DiscardOutputFile(OutputFile file) {
#if defined(TAVELIN_FILE_FAULTS)
    FaultInClose(static_cast<int>(file.handle));
#endif
    close(static_cast<int>(file.handle));
    char native[kNativePathCapacity];
    if (ToNativePath(file.path, native)) unlink(native);
}

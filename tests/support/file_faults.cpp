// The fault calls behind file_faults.h, each deciding under one lock (files are written on the
// export's writer threads) and handing what goes through to the system's calls; a faulted call
// returns the reason a disk or a rename would give.
#include "file_faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/text.h"
#include "platform/file_calls.h"
#include "platform/thread.h"

namespace {

Lock faultLock{};  // zero-filled: ready as it is
FileFaults armedFaults{};
FileCallCounts callCounts{};
intptr_t faultyHandle = -1;
uint64_t faultyFileEnd = 0;  // bytes appended to the faulty file: where its next append lands
uint64_t bytesAppended = 0;  // on the small disk, since arming

struct Locked {
    Locked() { AcquireLock(&faultLock); }
    ~Locked() { ReleaseLock(&faultLock); }
};

// Returns true when a write of *byteCount bytes at position reaches the failing byte, and cuts
// *byteCount to the bytes before it. Called under the lock, for the faulty file's writes.
bool CutAtFailingByte(uint64_t position, size_t* byteCount) {
    if (armedFaults.failingByte >= position + *byteCount) return false;
    *byteCount = armedFaults.failingByte > position ? static_cast<size_t>(armedFaults.failingByte - position) : 0;
    return true;
}

// Returns true when an append of *byteCount bytes does not fit the small disk, and cuts it to
// what does. Called under the lock.
bool CutAtFullDisk(size_t* byteCount) {
    if (!armedFaults.smallDisk) return false;
    const uint64_t left = armedFaults.diskBytes > bytesAppended ? armedFaults.diskBytes - bytesAppended : 0;
    const bool full = *byteCount > left;
    if (full) *byteCount = static_cast<size_t>(left);
    bytesAppended += *byteCount;
    return full;
}

void ForgetIfFaulty(intptr_t handle) {
    if (handle == faultyHandle) faultyHandle = -1;
}

// Closes the file's handle as the system's calls would after a delete that failed.
void CloseOnly(OutputFile file) {
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(file.handle));
#else
    close(static_cast<int>(file.handle));
#endif
}

FrameTurn Claim(const TextUnit* path, OutputFile* file) {
    int32_t claim;
    {
        Locked locked;
        claim = ++callCounts.claims;
        if (armedFaults.failingClaim < 0 || armedFaults.failingClaim == claim) {
            return FrameTurn{kFrameFailed, kFailureDeviceError};
        }
    }
    const FrameTurn turn = kSystemFileCalls.claimOutput(path, file);
    if (turn.state == kFrameClaimed) {
        Locked locked;
        if (claim == armedFaults.faultyFile) {
            faultyHandle = file->handle;
            faultyFileEnd = 0;
        }
    }
    return turn;
}

FileResult Write(OutputFile file, const void* bytes, size_t byteCount) {
    bool faulted = false;
    {
        Locked locked;
        if (++callCounts.writes == armedFaults.failingWrite) return FileFailed(kFailureDiskFull);
        if (file.handle == faultyHandle) {
            faulted = CutAtFailingByte(faultyFileEnd, &byteCount);
            faultyFileEnd += byteCount;
        }
        faulted = CutAtFullDisk(&byteCount) || faulted;
    }
    const FileResult written = kSystemFileCalls.writeOutput(file, bytes, byteCount);
    if (!written.ok) return written;
    return faulted ? FileFailed(kFailureDiskFull) : kFileDone;
}

FileResult WriteAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    bool faulted = false;
    {
        Locked locked;
        if (++callCounts.writesAt == armedFaults.failingWriteAt) return FileFailed(kFailureDiskFull);
        if (file.handle == faultyHandle) faulted = CutAtFailingByte(offset, &byteCount);
    }
    const FileResult written = kSystemFileCalls.writeOutputAt(file, offset, bytes, byteCount);
    if (!written.ok) return written;
    return faulted ? FileFailed(kFailureDiskFull) : kFileDone;
}

FileResult Commit(OutputFile file) {
    bool refused;
    {
        Locked locked;
        ForgetIfFaulty(file.handle);
        refused = ++callCounts.commits == armedFaults.failingCommit;
    }
    if (!refused) return kSystemFileCalls.commitOutput(file);
    kSystemFileCalls.discardOutput(file);
    return FileFailed(kFailureHeldByOtherProgram);
}

void Discard(OutputFile file) {
    bool refused;
    {
        Locked locked;
        ForgetIfFaulty(file.handle);
        refused = ++callCounts.discards == armedFaults.failingDiscard;
    }
    if (refused) {
        CloseOnly(file);
    } else {
        kSystemFileCalls.discardOutput(file);
    }
}

FileResult FreeBytes(const TextUnit* path, uint64_t* byteCount) {
    {
        Locked locked;
        ++callCounts.roomQuestions;
        if (armedFaults.smallDisk) {
            // The folder must still be there, as on a real disk.
            const FileResult asked = kSystemFileCalls.folderFreeBytes(path, byteCount);
            if (!asked.ok) return asked;
            *byteCount = armedFaults.diskBytes > bytesAppended ? armedFaults.diskBytes - bytesAppended : 0;
            return kFileDone;
        }
    }
    return kSystemFileCalls.folderFreeBytes(path, byteCount);
}

const FileCalls kFaultCalls = {
    Claim,
    Write,
    WriteAt,
    kSystemFileCalls.flushOutput,
    Commit,
    Discard,
    kSystemFileCalls.removeLeftoverOutput,
    FreeBytes,
    kSystemFileCalls.fileBytesAt,
    kSystemFileCalls.openInput,
    kSystemFileCalls.inputBytes,
    kSystemFileCalls.readInputAt,
    kSystemFileCalls.closeInput,
};

}  // namespace

void SetFileFaults(const FileFaults& faults) {
    {
        Locked locked;
        armedFaults = faults;
        callCounts = FileCallCounts{};
        faultyHandle = -1;
        bytesAppended = 0;
    }
    ReplaceFileCalls(&kFaultCalls);
}

FileCallCounts GetFileCallCounts() {
    Locked locked;
    return callCounts;
}

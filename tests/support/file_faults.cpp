// The fault calls behind file_faults.h, each deciding under one lock (files are written on the
// export's writer threads) and handing what goes through to the system's calls.
#include "file_faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/file_calls.h"
#include "platform/thread.h"

namespace {

Lock faultLock{};  // zero-filled: ready as it is
FileFaults armedFaults{};
FileCallCounts callCounts{};
intptr_t faultyHandle = -1;
uint64_t faultyFileEnd = 0;  // bytes appended to the faulty file: where its next append lands
// The arming thread is the one whose own generation matches the latest arming.
uint32_t armedGeneration = 0;
thread_local uint32_t threadGeneration = 0;
// Why this thread's last call failed, when it was a fault of ours rather than the system's.
thread_local bool faultWasLast = false;
thread_local FrameFailureReason faultReason = kFailureDeviceError;

// Notes what the calling thread's last call was: failed by a fault (the reason a disk or a
// rename would give), or handed to the system, which then tells its own reason.
bool Faulted(FrameFailureReason reason) {
    faultWasLast = true;
    faultReason = reason;
    return false;
}

void HandedOver() { faultWasLast = false; }

bool AnyFaultArmed() {
    return armedFaults.failingClaim != 0 || armedFaults.failingWrite != 0 || armedFaults.faultyFile != 0 ||
           armedFaults.failingCommit != 0 || armedFaults.failingWriteAt != 0 || armedFaults.failingDiscard != 0;
}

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

OutputClaim Claim(const TextUnit* path, OutputFile* file) {
    int32_t claim;
    {
        Locked locked;
        claim = ++callCounts.claims;
        if (threadGeneration == armedGeneration) ++callCounts.claimsOnArmingThread;
        if (armedFaults.failingClaim < 0 || armedFaults.failingClaim == claim) {
            Faulted(kFailureDeviceError);
            return kOutputFailed;
        }
    }
    HandedOver();
    const OutputClaim result = kSystemFileCalls.claimOutput(path, file);
    if (result == kOutputCreated) {
        Locked locked;
        if (claim == armedFaults.faultyFile) {
            faultyHandle = file->handle;
            faultyFileEnd = 0;
        }
    }
    return result;
}

bool Write(OutputFile file, const void* bytes, size_t byteCount) {
    bool faulted = false;
    {
        Locked locked;
        if (++callCounts.writes == armedFaults.failingWrite) return Faulted(kFailureDiskFull);
        if (file.handle == faultyHandle) {
            faulted = CutAtFailingByte(faultyFileEnd, &byteCount);
            faultyFileEnd += byteCount;
        }
    }
    HandedOver();
    if (!kSystemFileCalls.writeOutput(file, bytes, byteCount)) return false;
    return !faulted || Faulted(kFailureDiskFull);
}

bool WriteAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    bool faulted = false;
    {
        Locked locked;
        if (++callCounts.writesAt == armedFaults.failingWriteAt) return Faulted(kFailureDiskFull);
        if (file.handle == faultyHandle) faulted = CutAtFailingByte(offset, &byteCount);
    }
    HandedOver();
    if (!kSystemFileCalls.writeOutputAt(file, offset, bytes, byteCount)) return false;
    return !faulted || Faulted(kFailureDiskFull);
}

bool Commit(OutputFile file) {
    bool refused;
    {
        Locked locked;
        ForgetIfFaulty(file.handle);
        refused = ++callCounts.commits == armedFaults.failingCommit;
    }
    HandedOver();
    if (!refused) return kSystemFileCalls.commitOutput(file);
    kSystemFileCalls.discardOutput(file);
    return Faulted(kFailureHeldByOtherProgram);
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

// While faults are armed they alone decide what reaches the disk: the export's look at its
// folder passes without making a file, so that claims keep their numbers.
bool FolderTakesFiles(const TextUnit* path) {
    {
        Locked locked;
        if (AnyFaultArmed()) return true;
    }
    return kSystemFileCalls.folderTakesFiles(path);
}

FrameFailureReason LastFailure() { return faultWasLast ? faultReason : kSystemFileCalls.lastFailure(); }

const FileCalls kFaultCalls = {
    Claim,
    FolderTakesFiles,
    LastFailure,
    kSystemFileCalls.probeTemporary,
    Write,
    WriteAt,
    kSystemFileCalls.flushOutput,
    Commit,
    Discard,
    kSystemFileCalls.removeLeftoverOutput,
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
        threadGeneration = ++armedGeneration;
    }
    ReplaceFileCalls(&kFaultCalls);
}

FileCallCounts GetFileCallCounts() {
    Locked locked;
    return callCounts;
}

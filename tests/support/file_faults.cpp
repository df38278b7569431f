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

struct Locked {
    Locked() { TakeLock(&faultLock); }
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
        if (armedFaults.failingClaim < 0 || armedFaults.failingClaim == claim) return kOutputFailed;
    }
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
        if (++callCounts.writes == armedFaults.failingWrite) return false;
        if (file.handle == faultyHandle) {
            faulted = CutAtFailingByte(faultyFileEnd, &byteCount);
            faultyFileEnd += byteCount;
        }
    }
    return kSystemFileCalls.writeOutput(file, bytes, byteCount) && !faulted;
}

bool WriteAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    bool faulted = false;
    {
        Locked locked;
        if (++callCounts.writesAt == armedFaults.failingWriteAt) return false;
        if (file.handle == faultyHandle) faulted = CutAtFailingByte(offset, &byteCount);
    }
    return kSystemFileCalls.writeOutputAt(file, offset, bytes, byteCount) && !faulted;
}

bool Commit(OutputFile file) {
    bool refused;
    {
        Locked locked;
        ForgetIfFaulty(file.handle);
        refused = ++callCounts.commits == armedFaults.failingCommit;
    }
    if (!refused) return kSystemFileCalls.commitOutput(file);
    kSystemFileCalls.discardOutput(file);
    return false;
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

const FileCalls kFaultCalls = {
    Claim,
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

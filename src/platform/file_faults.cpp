// Test builds only: the state behind platform/file_faults.h, consulted by file_posix.cpp. Files
// are written on the export's writer threads, so the state is kept under one lock.
#include "platform/file_faults.h"

#include <pthread.h>
#include <unistd.h>

namespace {
pthread_mutex_t faultLock = PTHREAD_MUTEX_INITIALIZER;
FileFaults armedFaults{};
FileCallCounts callCounts{};
int faultyDescriptor = -1;
pthread_t armingThread;
// The number of the claim the calling thread made last, so that a claim and the check of its
// descriptor agree even when another thread claims a file in between.
thread_local int32_t lastClaim = 0;

struct Locked {
    Locked() { pthread_mutex_lock(&faultLock); }
    ~Locked() { pthread_mutex_unlock(&faultLock); }
};
// Returns true when a write of *byteCount bytes at position reaches the failing byte, and cuts
// *byteCount to the bytes before it. Called under the lock, for the faulty file's writes.
bool CutAtFailingByte(uint64_t position, size_t* byteCount) {
    if (armedFaults.failingByte >= position + *byteCount) return false;
    *byteCount = armedFaults.failingByte > position ? static_cast<size_t>(armedFaults.failingByte - position) : 0;
    return true;
}

}  // namespace

void SetFileFaults(const FileFaults& faults) {
    Locked locked;
    armedFaults = faults;
    callCounts = FileCallCounts{};
    faultyDescriptor = -1;
    armingThread = pthread_self();
}

FileCallCounts GetFileCallCounts() {
    Locked locked;
    return callCounts;
}

bool FaultsDecideFiles() {
    Locked locked;
    return armedFaults.failingClaim != 0 || armedFaults.failingWrite != 0 || armedFaults.faultyFile != 0 ||
           armedFaults.failingCommit != 0 || armedFaults.failingWriteAt != 0;
}

bool FaultInClaim() {
    Locked locked;
    lastClaim = ++callCounts.claims;
    if (pthread_equal(pthread_self(), armingThread)) ++callCounts.claimsOnArmingThread;
    return armedFaults.failingClaim < 0 || armedFaults.failingClaim == callCounts.claims;
}

void NoteFaultCandidate(int descriptor) {
    Locked locked;
    if (lastClaim == armedFaults.faultyFile) faultyDescriptor = descriptor;
}

bool FaultInWrite(int descriptor, size_t* byteCount) {
    Locked locked;
    ++callCounts.writes;
    if (callCounts.writes == armedFaults.failingWrite) {
        *byteCount = 0;
        return true;
    }
    if (descriptor != faultyDescriptor) return false;
    // Appends go to the file's end, which is its position: the offset of this write's first byte.
    const off_t at = lseek(descriptor, 0, SEEK_CUR);
    return at >= 0 && CutAtFailingByte(static_cast<uint64_t>(at), byteCount);
}

bool FaultInWriteAt(int descriptor, uint64_t offset, size_t* byteCount) {
    Locked locked;
    ++callCounts.writesAt;
    if (callCounts.writesAt == armedFaults.failingWriteAt) {
        *byteCount = 0;
        return true;
    }
    return descriptor == faultyDescriptor && CutAtFailingByte(offset, byteCount);
}

bool FaultInCommit(int descriptor) {
    Locked locked;
    ++callCounts.commits;
    if (descriptor == faultyDescriptor) faultyDescriptor = -1;
    return callCounts.commits == armedFaults.failingCommit;
}

void NoteDiscard(int descriptor) {
    Locked locked;
    ++callCounts.discards;
    if (descriptor == faultyDescriptor) faultyDescriptor = -1;
}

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
// The number of the create the calling thread made last, so that a create and the check of its
// descriptor agree even when another thread creates a file in between.
thread_local int32_t lastCreate = 0;

struct Locked {
    Locked() { pthread_mutex_lock(&faultLock); }
    ~Locked() { pthread_mutex_unlock(&faultLock); }
};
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

bool FaultInCreate() {
    Locked locked;
    lastCreate = ++callCounts.creates;
    if (pthread_equal(pthread_self(), armingThread)) ++callCounts.createsOnArmingThread;
    return armedFaults.failingCreate < 0 || armedFaults.failingCreate == callCounts.creates;
}

void NoteFaultCandidate(int descriptor) {
    Locked locked;
    if (lastCreate == armedFaults.faultyFile) faultyDescriptor = descriptor;
}

bool FaultInWrite(int descriptor, size_t* byteCount) {
    Locked locked;
    ++callCounts.writes;
    if (callCounts.writes == armedFaults.failingWrite) {
        *byteCount = 0;
        return true;
    }
    if (descriptor != faultyDescriptor) return false;
    // The file is written front to back, so its position is the offset of this write's first byte.
    const off_t at = lseek(descriptor, 0, SEEK_CUR);
    if (at < 0) return false;
    const uint64_t position = static_cast<uint64_t>(at);
    if (armedFaults.failingByte >= position + *byteCount) return false;
    *byteCount = armedFaults.failingByte > position ? static_cast<size_t>(armedFaults.failingByte - position) : 0;
    return true;
}

bool FaultInClose(int descriptor) {
    Locked locked;
    ++callCounts.closes;
    if (descriptor == faultyDescriptor) faultyDescriptor = -1;
    return callCounts.closes == armedFaults.failingClose;
}

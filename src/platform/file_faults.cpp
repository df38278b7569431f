// Test builds only: the state behind platform/file_faults.h, consulted by file_posix.cpp.
#include "platform/file_faults.h"

#include <unistd.h>

namespace {
FileFaults armedFaults{};
FileCallCounts callCounts{};
int faultyDescriptor = -1;
}  // namespace

void SetFileFaults(const FileFaults& faults) {
    armedFaults = faults;
    callCounts = FileCallCounts{};
    faultyDescriptor = -1;
}

FileCallCounts GetFileCallCounts() { return callCounts; }

bool FaultInCreate() {
    ++callCounts.creates;
    return armedFaults.failingCreate < 0 || armedFaults.failingCreate == callCounts.creates;
}

void NoteFaultCandidate(int descriptor) {
    if (callCounts.creates == armedFaults.faultyFile) faultyDescriptor = descriptor;
}

bool FaultInWrite(int descriptor, size_t* byteCount) {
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
    ++callCounts.closes;
    if (descriptor == faultyDescriptor) faultyDescriptor = -1;
    return callCounts.closes == armedFaults.failingClose;
}

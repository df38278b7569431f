// The functions of platform/file.h, each handed to the table in place.
#include "platform/file_calls.h"

#include <atomic>

#include "common/text.h"

namespace {

// Read by the export's writer threads, replaced by a test's thread between exports.
std::atomic<const FileCalls*> callsInPlace{&kSystemFileCalls};

// The acquire load pairs with the exchange in ReplaceFileCalls, so a thread that sees a new table
// also sees the entries the test filled in before installing it.
const FileCalls& Calls() { return *callsInPlace.load(std::memory_order_acquire); }

}  // namespace

// Returns the table it replaced, so a test can put it back; null installs the system table again,
// so the pointer in place is never null.
const FileCalls* ReplaceFileCalls(const FileCalls* calls) {
    return callsInPlace.exchange(calls != nullptr ? calls : &kSystemFileCalls, std::memory_order_acq_rel);
}

// Each function forwards its arguments and its result unchanged and looks the table up anew on
// every call, so a replacement reaches the very next call.
FrameTurn ClaimOutputFile(const TextUnit* path, OutputFile* file) { return Calls().claimOutput(path, file); }

FileResult WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount) {
    return Calls().writeOutput(file, bytes, byteCount);
}

FileResult WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    return Calls().writeOutputAt(file, offset, bytes, byteCount);
}

FileResult FlushOutputFile(OutputFile file) { return Calls().flushOutput(file); }

FileResult CommitOutputFile(OutputFile file) { return Calls().commitOutput(file); }

// Discarding returns nothing, so a fault a test's table puts here never reaches the pipeline as a
// failure.
void DiscardOutputFile(OutputFile file) { Calls().discardOutput(file); }

void RemoveLeftoverOutputFile(const TextUnit* path) { Calls().removeLeftoverOutput(path); }

FileResult FolderFreeBytes(const TextUnit* path, uint64_t* byteCount) { return Calls().folderFreeBytes(path, byteCount); }

FileResult FileBytesAt(const TextUnit* path, uint64_t* byteCount) { return Calls().fileBytesAt(path, byteCount); }

FileResult OpenInputFile(const TextUnit* path, InputFile* file) { return Calls().openInput(path, file); }

bool InputFileBytes(InputFile file, uint64_t* byteCount) { return Calls().inputBytes(file, byteCount); }

bool ReadInputFileAt(InputFile file, uint64_t offset, void* bytes, size_t byteCount) {
    return Calls().readInputAt(file, offset, bytes, byteCount);
}

void CloseInputFile(InputFile file) { Calls().closeInput(file); }

// Fuzzes the path split and the frame-name rebuild on any UTF-16 path, up to and past the path
// buffer's 4096 units, against a direct reading of the naming rules; then runs the whole export
// on that path and format with every file creation failing, so nothing reaches the disk.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "export/output_sequence.h"
#include "fuzz_input.h"
#include "platform/file_faults.h"
#include "settings/settings.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// The name starts after the last separator; its extension at its last dot.
struct ExpectedSplit {
    size_t nameStart;
    std::u16string base;
    std::u16string extension;
};

ExpectedSplit SplitDirectly(const std::u16string& path) {
    const size_t separator = path.find_last_of(u"\\/");
    const size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
    const std::u16string name = path.substr(nameStart);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return ExpectedSplit{nameStart, name, u""};
    return ExpectedSplit{nameStart, name.substr(0, dot), name.substr(dot)};
}

uint16_t onePixel[4] = {0x3C00, 0x3800, 0x3400, 0x3C00};
int32_t fetches = 0;
const void* HOST_CALL FetchFrame(int32_t, uint32_t) {
    ++fetches;
    return onePixel;
}
bool HOST_CALL AbortRequested() { return false; }
void HOST_CALL ReportProgress(int32_t, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader input{data, size};
    const size_t numberLength = input.Bytes(2) % 300;
    const auto numberText = fuzz_input::ExactText(input.Units(numberLength));
    const auto source = fuzz_input::ExactText(input.RemainingUnits());
    const std::u16string sourceText(source.get());

    // The export's own sequence: a bounded copy into the path buffer, refused when cut.
    std::unique_ptr<TextUnit[]> path(new TextUnit[kPathCapacity]);
    size_t copied;
    const bool pathFits = CopyBounded(path.get(), kPathCapacity, source.get(), &copied);
    if (pathFits != (sourceText.size() < kPathCapacity)) Fail("path fit misjudged");
    if (copied != std::min(sourceText.size(), kPathCapacity - 1) || path[copied] != 0) Fail("path copy not bounded");

    bool splitFits = false;
    if (pathFits) {
        std::unique_ptr<TextUnit[][kNameCapacity]> baseName(new TextUnit[1][kNameCapacity]);
        std::unique_ptr<TextUnit[][kNameCapacity]> extension(new TextUnit[1][kNameCapacity]);
        bool nameFits;
        const size_t nameStart = SplitOutputPath(path.get(), baseName[0], extension[0], &nameFits);
        const ExpectedSplit expected = SplitDirectly(sourceText);
        if (nameStart != expected.nameStart) Fail("name start");
        if (nameFits != (expected.base.size() < kNameCapacity && expected.extension.size() < kNameCapacity)) {
            Fail("name fit misjudged");
        }
        if (std::u16string(path.get()) != sourceText.substr(0, nameStart) + expected.base) Fail("path not cut before the extension");
        splitFits = nameFits;
        if (nameFits) {
            if (std::u16string(baseName[0]) != expected.base) Fail("base name");
            if (std::u16string(extension[0]) != expected.extension) Fail("extension");
            const std::u16string number(numberText.get());
            const std::u16string name = sourceText.substr(0, nameStart) + expected.base + number + expected.extension;
            const bool built = BuildFrameName(path.get(), nameStart, baseName[0], numberText.get(), extension[0]);
            if (built != (name.size() < kPathCapacity)) Fail("rebuilt name fit misjudged");
            if (built && std::u16string(path.get()) != name) Fail("rebuilt name");
            if (!built && TextLength(path.get()) >= kPathCapacity) Fail("cut name not terminated");
        }
    }

    // The whole export on this path and format, every claim failing: it fetches every frame
    // exactly when the path and its split fit their buffers, and reports failure either way.
    const PluginSettings saved = pluginSettings;
    CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, numberText.get(), nullptr);
    HostOutputRecord record{};
    record.width = 1;
    record.height = 1;
    record.frameCount = 2;
    record.outputPath = source.get();
    record.fetchFrame = FetchFrame;
    record.abortRequested = AbortRequested;
    record.reportProgress = ReportProgress;
    fetches = 0;
    SetFileFaults(FileFaults{-1, 0, 0, 0, 0, 0});
    const bool result = OutputSequence(&record);
    const FileCallCounts counts = GetFileCallCounts();
    SetFileFaults(FileFaults{});
    pluginSettings = saved;
    if (result) Fail("an export with no file written reported success");
    if (counts.writes != 0) Fail("a write without a file");
    if (fetches != (pathFits && splitFits ? 2 : 0)) Fail("frames fetched do not match what the path allows");
    return 0;
}

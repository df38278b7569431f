// Fuzzes the path split, the frame-name rebuild and the verdict on a frame's name on any UTF-16
// path, up to and past the path buffer's 4096 units, against a direct reading of the naming
// rules; then runs the whole export on that path and format with every file creation failing, so
// nothing reaches the disk, and checks that exactly the frames with an accepted name are fetched.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "file_faults.h"
#include "fuzz_input.h"
#include "plugin/output_entry.h"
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

bool IsLetter(char16_t unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

ExpectedSplit SplitDirectly(const std::u16string& path) {
    const size_t separator = path.find_last_of(u"\\/");
    size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
    if (nameStart == 0 && path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') nameStart = 2;
    const std::u16string name = path.substr(nameStart);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return ExpectedSplit{nameStart, name, u""};
    return ExpectedSplit{nameStart, name.substr(0, dot), name.substr(dot)};
}

// The verdict on a name (what follows the chosen folder), rule by rule in the verdicts' order.
FrameNameVerdict JudgeDirectly(const std::u16string& name) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t end; (end = name.find_first_of(u"\\/", start)) != std::u16string::npos; start = end + 1) {
        parts.push_back(name.substr(start, end - start));
    }
    parts.push_back(name.substr(start));
    const std::u16string& file = parts.back();
    const auto any = [&](auto breaks) { return std::any_of(parts.begin(), parts.end(), breaks); };
    if (name.find_first_of(u"<>\"|?*") != std::u16string::npos ||
        std::any_of(name.begin(), name.end(), [](char16_t unit) { return unit >= 1 && unit < 32; })) {
        return kFrameNameForbiddenCharacter;
    }
    if (name.find(u':') != std::u16string::npos) return kFrameNameStream;
    if (file.empty()) return kFrameNameEmpty;
    if (any([](const std::u16string& part) { return part == u"." || part == u".."; })) return kFrameNameDotComponent;
    std::u16string stem = file.substr(0, file.find(u'.'));
    stem.erase(stem.find_last_not_of(u' ') + 1);
    for (char16_t& unit : stem) unit = unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (stem == device) return kFrameNameDevice;
    }
    for (const char16_t* port : {u"COM", u"LPT"}) {
        for (const char16_t* number : {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"¹", u"²", u"³"}) {
            if (stem == std::u16string(port) + number) return kFrameNameDevice;
        }
    }
    if (any([](const std::u16string& part) { return !part.empty() && (part.back() == u'.' || part.back() == u' '); })) {
        return kFrameNameTrailingDotOrSpace;
    }
    if (any([](const std::u16string& part) { return part.size() > kFileNameMaxUnits; })) return kFrameNameTooLong;
    return kFrameNameAccepted;
}

// The folder the export resolves a chosen one to natively: after the current folder unless it
// starts at the root, ending in a separator. Empty when it cannot be had.
std::u16string ResolveDirectly(const std::u16string& folder) {
    std::u16string full;
    if (folder.empty() || folder[0] != u'/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) == nullptr) return u"";
        for (const char* at = current; *at != 0; ++at) {
            if (static_cast<unsigned char>(*at) >= 0x80) return u"?";  // beyond ASCII: not read here
            full += static_cast<char16_t>(*at);
        }
        if (full.back() != u'/') full += u'/';
    }
    full += folder;
    if (full.back() != u'/' && full.back() != u'\\') full += u'/';
    return full;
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
            if (built && JudgeFrameName(path.get(), nameStart) != JudgeDirectly(name.substr(nameStart))) {
                Fail("verdict on the name");
            }
        }
    }

    // The frames the export must fetch: none when the folder cannot be resolved or the format's
    // outline (its number as "0") is refused for a reason other than length; otherwise each frame
    // whose number text, name and verdict pass.
    TextUnit storedFormat[kSequenceFormatCapacity];
    CopyBounded(storedFormat, kSequenceFormatCapacity, numberText.get(), nullptr);
    int32_t expectedFetches = 0;
    bool fetchesKnown = true;
    if (pathFits && splitFits) {
        const ExpectedSplit expected = SplitDirectly(sourceText);
        const std::u16string folder = ResolveDirectly(sourceText.substr(0, expected.nameStart));
        fetchesKnown = folder != u"?";
        TextUnit outline[kNameCapacity];
        bool someAccepted = !folder.empty() && folder.size() < kPathCapacity;
        if (someAccepted && SequenceFormatOutline(outline, storedFormat)) {
            const std::u16string name = expected.base + outline + expected.extension;
            const FrameNameVerdict verdict = JudgeDirectly(name);
            someAccepted = folder.size() + name.size() >= kPathCapacity || verdict == kFrameNameAccepted ||
                           verdict == kFrameNameTooLong;
        }
        for (int32_t frame = 0; someAccepted && frame < 2; ++frame) {
            TextUnit number[kNameCapacity];
            if (!FrameNumberText(number, storedFormat, 0, frame)) continue;
            const std::u16string name = expected.base + number + expected.extension;
            if (folder.size() + name.size() < kPathCapacity && JudgeDirectly(name) == kFrameNameAccepted) ++expectedFetches;
        }
    }

    // The whole export on this path and format, every claim failing: it claims at most the frames
    // above, fetches none (a frame is claimed before its fetch), and reports failure either way.
    const ExportSettings saved = pluginSettings;
    CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, storedFormat, nullptr);
    pluginSettings.firstNumber = 0;
    HostOutputRecord record{};
    record.width = 1;
    record.height = 1;
    record.frameCount = 2;
    record.outputPath = source.get();
    record.fetchFrame = FetchFrame;
    record.abortRequested = AbortRequested;
    record.reportProgress = ReportProgress;
    fetches = 0;
    FileFaults everyClaimFails{};
    everyClaimFails.failingClaim = -1;
    SetFileFaults(everyClaimFails);
    const bool result = OutputSequence(&record);
    const FileCallCounts counts = GetFileCallCounts();
    SetFileFaults(FileFaults{});
    pluginSettings = saved;
    if (result) Fail("an export with no file written reported success");
    if (counts.writes != 0) Fail("a write without a file");
    if (fetches != 0) Fail("a frame fetched though no claim could be made");
    if (fetchesKnown && counts.claims > expectedFetches) Fail("a claim for a name the path and format refuse");
    return 0;
}

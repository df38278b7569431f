// Walks the host's frames in order: progress, cancel check, fetch, name, hand over to the pipeline.
#include "export/output_sequence.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "exr/exr_whole_file.h"
#include "platform/file.h"
#include "platform/full_folder.h"
#include "settings/settings.h"

size_t SplitOutputPath(TextUnit* path, TextUnit (&baseName)[kNameCapacity],
                       TextUnit (&extension)[kNameCapacity], bool* fits) {
    size_t nameStart = 0;
    size_t lastDot = 0;
    bool hasDot = false;
    size_t end = 0;
    for (; path[end] != 0; ++end) {
        if (path[end] == u'\\' || path[end] == u'/') {
            nameStart = end + 1;
            hasDot = false;
        } else if (path[end] == u'.') {
            lastDot = end;
            hasDot = true;
        }
    }
    // A drive with no folder after it ("C:clip.exr") belongs to the folder, not to the name.
    const TextUnit drive = static_cast<TextUnit>(path[0] | 0x20);  // a letter in lower case
    if (nameStart == 0 && drive >= u'a' && drive <= u'z' && path[1] == u':') nameStart = 2;
    if (hasDot && lastDot < nameStart) hasDot = false;
    const size_t extensionStart = hasDot ? lastDot : end;
    const bool extensionFits = CopyBounded(extension, kNameCapacity, path + extensionStart, nullptr);
    path[extensionStart] = 0;
    const bool baseFits = CopyBounded(baseName, kNameCapacity, path + nameStart, nullptr);
    *fits = extensionFits && baseFits;
    return nameStart;
}

bool BuildFrameName(TextUnit* path, size_t nameStart, const TextUnit* baseName,
                    const TextUnit* numberText, const TextUnit* extension) {
    const TextUnit* const parts[] = {baseName, numberText, extension};
    size_t at = nameStart;
    for (const TextUnit* part : parts) {
        size_t copied;
        if (!CopyBounded(path + at, kPathCapacity - at, part, &copied)) return false;
        at += copied;
    }
    return true;
}

namespace {

// The file format the settings ask for; a compression out of range writes uncompressed.
ExrFrameFormat FrameFormatOf(const PluginSettings& settings, int32_t width, int32_t height) {
    const bool known = settings.compression > kCompressionNone && settings.compression < kCompressionCount;
    return ExrFrameFormat{width, height, known ? settings.compression : kCompressionNone,
                          settings.dwaLevel, settings.writeAlpha != 0 ? 1 : 0, settings.divideByAlpha != 0 ? 1 : 0};
}

bool IsSameFormat(const ExrFrameFormat& a, const ExrFrameFormat& b) {
    return a.width == b.width && a.height == b.height && a.compression == b.compression && a.dwaLevel == b.dwaLevel &&
           a.writeAlpha == b.writeAlpha && a.divideByAlpha == b.divideByAlpha;
}

// Returns false when every frame's name would be refused, whatever its number: the outline of
// the format (its number written as "0") is refused for a reason that no number changes, as only
// a name's length can grow with its number. Leaves the outline's name in path.
bool SomeNameCanBeAccepted(TextUnit* path, size_t nameStart, const TextUnit* baseName, const TextUnit* extension) {
    TextUnit outline[kNameCapacity];
    if (!SequenceFormatOutline(outline, SnapshotSettings().sequenceFormat) ||
        !BuildFrameName(path, nameStart, baseName, outline, extension)) {
        return true;  // judged frame by frame
    }
    const FrameNameVerdict verdict = JudgeFrameName(path, nameStart);
    return verdict == kFrameNameAccepted || verdict == kFrameNameTooLong;
}

// Where an export that skips existing frames stands with a frame.
enum FrameTurn : int32_t {
    kFrameDone,     // whole under its name already, or another export is writing it now
    kFrameClaimed,  // this export writes it: its temporary file is held
    kFrameFailed,   // its temporary file cannot be created
};

// Decides, before the host renders it, whether this export writes the frame at path. A frame whose
// temporary file another export holds is that export's: the hold is an open handle, which the
// system lets go when its process dies, so a dead export never keeps a frame from the next one.
FrameTurn TakeFrameTurn(const TextUnit* path, const ExrFrameFormat& format, OutputFile* claimed) {
    if (IsWholeExrFile(path, format)) {
        // A killed export's temporary file of a frame another export finished.
        RemoveLeftoverOutputFile(path);
        return kFrameDone;
    }
    switch (ClaimOutputFile(path, claimed)) {
        case kOutputHeldElsewhere:
            return kFrameDone;
        case kOutputFailed:
            return kFrameFailed;
        case kOutputCreated:
            break;
    }
    // Another export may have finished the frame between the look and the claim.
    if (IsWholeExrFile(path, format)) {
        DiscardOutputFile(*claimed);
        return kFrameDone;
    }
    return kFrameClaimed;
}

}  // namespace

bool HOST_CALL OutputSequence(HostOutputRecord* record) { return ExportSequence(record, DefaultPipelineLimits()); }

bool ExportSequence(HostOutputRecord* record, const PipelineLimits& limits) {
    const int32_t width = record->width;
    const int32_t height = record->height;
    const int32_t frameCount = record->frameCount;
    if (frameCount <= 0) return true;

    // A path or name that does not fit is never written under a cut name.
    TextUnit chosenPath[kPathCapacity];
    if (record->outputPath == nullptr || !CopyBounded(chosenPath, kPathCapacity, record->outputPath, nullptr)) {
        return false;
    }
    TextUnit baseName[kNameCapacity];
    TextUnit extension[kNameCapacity];
    bool nameFits;
    const size_t chosenNameStart = SplitOutputPath(chosenPath, baseName, extension, &nameFits);
    if (!nameFits) return false;

    // The folder is resolved once, here on the host's thread: read again later, or on the writer's
    // thread, a relative one would follow the host's current folder wherever it has gone since.
    // Every frame is then created, and a failed one removed, in the same folder.
    chosenPath[chosenNameStart] = 0;
    TextUnit path[kPathCapacity];
    const size_t nameStart = ResolveFolder(chosenPath, path, kPathCapacity);
    if (nameStart == 0 || !SomeNameCanBeAccepted(path, nameStart, baseName, extension)) return false;

    // The pipeline writes every frame of one plan. It starts at the first frame, and a settings
    // change that alters the file format while frames are in flight starts a new one once those
    // are on disk, so that frames keep their order.
    FramePlan plan;
    FramePipeline* pipeline = nullptr;
    FramePlan pipelinePlan{};
    bool everyFrameWritten = true;
    for (int32_t frameIndex = 0; frameIndex < frameCount; ++frameIndex) {
        record->reportProgress(frameIndex, frameCount);
        if (record->abortRequested()) break;

        // The settings are taken whole for every frame, before its fetch: a change made meanwhile
        // applies from here. The frame's name is made and judged before its fetch. A frame whose
        // number text cannot be made (refused format, number beyond 32 bits, cut text), whose name
        // does not fit the path, whose name Windows would read as another file, or whose file the
        // format cannot carry is skipped unfetched.
        const PluginSettings settings = SnapshotSettings();
        TextUnit numberText[kNameCapacity];
        if (!FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, frameIndex) ||
            !BuildFrameName(path, nameStart, baseName, numberText, extension) ||
            JudgeFrameName(path, nameStart) != kFrameNameAccepted ||
            MakeFramePlan(FrameFormatOf(settings, width, height), &plan) != kFramePlanAccepted) {
            everyFrameWritten = false;
            continue;
        }
        // Skipping frames that are done, a frame is claimed before the host renders it.
        const bool skipping = settings.skipExisting != 0;
        OutputFile claimed{};
        const FrameTurn turn = skipping ? TakeFrameTurn(path, plan.format, &claimed) : kFrameClaimed;
        if (turn == kFrameDone) continue;
        const uint16_t* pixels =
            turn == kFrameClaimed ? static_cast<const uint16_t*>(record->fetchFrame(frameIndex, kFrameFormatHF64)) : nullptr;
        if (pixels == nullptr) {
            if (skipping && turn == kFrameClaimed) DiscardOutputFile(claimed);
            everyFrameWritten = false;
            continue;
        }
        if (pipeline == nullptr || !IsSameFormat(plan.format, pipelinePlan.format)) {
            if (pipeline != nullptr && !FinishPipeline(pipeline)) everyFrameWritten = false;
            pipelinePlan = plan;
            pipeline = StartPipeline(pipelinePlan, limits);
        }
        // A pipeline that cannot even start has no memory to write with: the frame fails. One that
        // starts writes on the caller's thread when it has no room for threads. The host's frame is
        // read only until the hand-over returns, before the next fetch.
        if (pipeline == nullptr) {
            if (skipping) DiscardOutputFile(claimed);
            everyFrameWritten = false;
            continue;
        }
        if (!SubmitFrame(pipeline, pixels, path, settings.divideByAlpha, skipping ? &claimed : nullptr)) {
            everyFrameWritten = false;
        }
    }
    return FinishPipeline(pipeline) && everyFrameWritten;
}

// Walks the host's frames in order: progress, cancel check, fetch, name, hand over to the pipeline.
#include "export/output_sequence.h"

#include "common/format.h"
#include "common/text.h"
#include "exr/exr_writer.h"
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
                          settings.dwaLevel, settings.writeAlpha != 0 ? 1 : 0};
}

bool IsSameFormat(const ExrFrameFormat& a, const ExrFrameFormat& b) {
    return a.width == b.width && a.height == b.height && a.compression == b.compression && a.dwaLevel == b.dwaLevel &&
           a.writeAlpha == b.writeAlpha;
}

}  // namespace

bool HOST_CALL OutputSequence(HostOutputRecord* record) { return ExportSequence(record, DefaultPipelineLimits()); }

bool ExportSequence(HostOutputRecord* record, const PipelineLimits& limits) {
    const int32_t width = record->width;
    const int32_t height = record->height;
    const int32_t frameCount = record->frameCount;
    if (frameCount <= 0) return true;

    // A path or name that does not fit is never written under a cut name.
    TextUnit path[kPathCapacity];
    if (record->outputPath == nullptr || !CopyBounded(path, kPathCapacity, record->outputPath, nullptr)) {
        return false;
    }
    TextUnit baseName[kNameCapacity];
    TextUnit extension[kNameCapacity];
    bool nameFits;
    const size_t nameStart = SplitOutputPath(path, baseName, extension, &nameFits);
    if (!nameFits) return false;

    FramePlan plan;
    // The pipeline writes every frame of one plan. It starts at the first frame, and a settings
    // change that alters the file format while frames are in flight starts a new one once those
    // are on disk, so that frames keep their order.
    FramePipeline* pipeline = nullptr;
    FramePlan pipelinePlan{};
    bool everyFrameWritten = true;
    for (int32_t frameIndex = 0; frameIndex < frameCount; ++frameIndex) {
        record->reportProgress(frameIndex, frameCount);
        if (record->abortRequested()) break;
        const uint16_t* pixels = static_cast<const uint16_t*>(record->fetchFrame(frameIndex, kFrameFormatHF64));

        // The settings are taken whole for every frame, after its fetch: a change made meanwhile
        // applies from here. A frame whose number text cannot be made (refused format, number
        // beyond 32 bits, cut text) or whose file the format cannot carry is skipped, rather than
        // written under another frame's name or as a file no reader takes.
        const PluginSettings settings = SnapshotSettings();
        TextUnit numberText[kNameCapacity];
        if (pixels == nullptr ||
            !FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, frameIndex) ||
            !BuildFrameName(path, nameStart, baseName, numberText, extension) ||
            MakeFramePlan(FrameFormatOf(settings, width, height), &plan) != kFramePlanAccepted) {
            everyFrameWritten = false;
            continue;
        }
        if (pipeline == nullptr || !IsSameFormat(plan.format, pipelinePlan.format)) {
            if (pipeline != nullptr && !FinishPipeline(pipeline)) everyFrameWritten = false;
            pipelinePlan = plan;
            pipeline = StartPipeline(pipelinePlan, limits);
        }
        // The host's frame is read only until the hand-over returns, before the next fetch.
        const bool written = pipeline != nullptr
                                 ? SubmitFrame(pipeline, pixels, path, settings.divideByAlpha, nullptr)
                                 : WriteExrFrameAs(pixels, plan.format, path, settings.divideByAlpha) == 1;
        if (!written) everyFrameWritten = false;
    }
    return FinishPipeline(pipeline) && everyFrameWritten;
}

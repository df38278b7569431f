// Walks an export's frames in order: progress, cancel check, name, turn, fetch, hand over to the
// pipeline; then back over the frames left to other exports, and a last look that every frame
// is still the export's own.
#include "export/export_sequence.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "exr/exr_whole_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/full_folder.h"
#include "platform/wait_limits.h"

size_t SplitOutputPath(TextUnit* path, TextUnit (&baseName)[kNameCapacity],
                       TextUnit (&extension)[kNameCapacity], bool* fits) {
    const size_t nameStart = NameStart(path);
    size_t lastDot = 0;
    bool hasDot = false;
    size_t end = nameStart;
    for (; path[end] != 0; ++end) {
        if (path[end] == u'.') {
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

bool IsSameFormat(const ExrFrameFormat& a, const ExrFrameFormat& b) {
    return a.width == b.width && a.height == b.height && a.compression == b.compression && a.dwaLevel == b.dwaLevel &&
           a.writeAlpha == b.writeAlpha && a.divideByAlpha == b.divideByAlpha;
}

// Returns whether frames named and made with a and b have the same names and files.
bool IsSameSequence(const ExportSettings& a, const ExportSettings& b, int32_t width, int32_t height) {
    return TextEquals(a.sequenceFormat, b.sequenceFormat) && a.firstNumber == b.firstNumber &&
           IsSameFormat(ExrFrameFormatOf(a, width, height), ExrFrameFormatOf(b, width, height));
}

// Returns false when every frame's name would be refused, whatever its number: the outline of
// the format (its number written as "0") is refused for a reason that no number changes, as only
// a name's length can grow with its number. Leaves the outline's name in path.
bool SomeNameCanBeAccepted(const ExportJob& job, TextUnit* path, size_t nameStart, const TextUnit* baseName,
                           const TextUnit* extension) {
    TextUnit outline[kNameCapacity];
    if (!SequenceFormatOutline(outline, job.readSettings(job.caller).sequenceFormat) ||
        !BuildFrameName(path, nameStart, baseName, outline, extension)) {
        return true;  // judged frame by frame
    }
    const FrameNameVerdict verdict = JudgeFrameName(path, nameStart);
    return verdict == kFrameNameAccepted || verdict == kFrameNameTooLong;
}

// What happened to one frame this time round.
enum FrameStep : int32_t {
    kStepDone,        // whole, written, or handed to the pipeline (whose failures it counts itself)
    kStepFailed,      // counted in the export's failures
    kStepHeldByExport,   // left for now: another export writes it
    kStepHeldByProgram,  // left for now: a program that is not an export holds it
};

// One export's state across its frames.
struct ExportRun {
    const ExportJob* job;
    const PipelineLimits* limits;
    TextUnit path[kPathCapacity];
    size_t nameStart;
    TextUnit baseName[kNameCapacity];
    TextUnit extension[kNameCapacity];
    FramePipeline* pipeline;
    FramePlan pipelinePlan;
    FrameFailures* failures;
    ExportSettings lastSettings;  // the settings the last frame was named and made with
    bool namedAny;
    int32_t sameSettingsFrom;     // the first frame named and made with lastSettings
};

// Finishes the pipeline, if there is one, counting its failed frames. Returns nothing.
void EndPipeline(ExportRun* run) {
    FinishPipeline(run->pipeline, run->failures);
    run->pipeline = nullptr;
}

// Names frame frameIndex with settings in run->path and plans its file. A frame whose number
// text cannot be made (refused format, number beyond 32 bits, cut text), whose name does not fit
// the path, whose name Windows would read as another file, or whose file the format cannot carry
// is counted as failed. Returns whether the frame can be written.
bool NameFrame(ExportRun* run, const ExportSettings& settings, int32_t frameIndex, FramePlan* plan) {
    TextUnit numberText[kNameCapacity];
    if (!FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, frameIndex) ||
        !BuildFrameName(run->path, run->nameStart, run->baseName, numberText, run->extension)) {
        run->path[run->nameStart] = 0;  // no name to tell: its folder alone
        NoteFrameFailure(run->failures, kFailureNameRefused, frameIndex, run->path);
        return false;
    }
    const FrameNameVerdict verdict = JudgeFrameName(run->path, run->nameStart);
    if (verdict != kFrameNameAccepted) {
        NoteFrameFailure(run->failures, verdict == kFrameNameTooLong ? kFailureNameTooLong : kFailureNameRefused,
                         frameIndex, run->path);
        return false;
    }
    if (MakeFramePlan(ExrFrameFormatOf(settings, run->job->width, run->job->height), plan) != kFramePlanAccepted) {
        NoteFrameFailure(run->failures, kFailureTooLarge, frameIndex, run->path);
        return false;
    }
    return true;
}

// Gives run a pipeline for plan. The pipeline writes every frame of one plan: it starts at the
// first frame, and a settings change that alters the file format while frames are in flight
// starts a new one once those are on disk, so that frames keep their order; frameIndex is the
// frame it starts at. Returns false when not even a pipeline's record could be had.
bool PipelineFor(ExportRun* run, const FramePlan& plan, int32_t frameIndex) {
    if (run->pipeline == nullptr || !IsSameFormat(plan.format, run->pipelinePlan.format)) {
        EndPipeline(run);
        run->pipelinePlan = plan;
        PipelineLimits limits = *run->limits;
        if (limits.framesExpected <= 0) limits.framesExpected = run->job->frameCount - frameIndex;
        run->pipeline = StartPipeline(run->pipelinePlan, limits);
    }
    return run->pipeline != nullptr;
}

// Asks the pipeline to take, while the host renders, the turn of the frame after frameIndex as the
// settings name it now. Returns nothing; the next frame's own turn checks what was foreseen.
void ForeseeNextFrame(ExportRun* run, const ExportSettings& settings, int32_t frameIndex, bool keepWhole) {
    const int32_t next = frameIndex + 1;
    TextUnit numberText[kNameCapacity];
    if (next >= run->job->frameCount || !FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, next) ||
        !BuildFrameName(run->path, run->nameStart, run->baseName, numberText, run->extension) ||
        JudgeFrameName(run->path, run->nameStart) != kFrameNameAccepted) {
        return;
    }
    ForeseeFrameTurn(run->pipeline, run->path, keepWhole);
}

// Reads the settings frame frameIndex is named and made with, taken whole before its fetch: a
// change made meanwhile applies from here. Notes where the frames of the same names and files
// begin. Returns the settings.
ExportSettings ReadFrameSettings(ExportRun* run, int32_t frameIndex) {
    const ExportJob* job = run->job;
    const ExportSettings settings = job->readSettings(job->caller);
    if (!run->namedAny || !IsSameSequence(settings, run->lastSettings, job->width, job->height)) {
        run->sameSettingsFrom = frameIndex;
    }
    run->lastSettings = settings;
    run->namedAny = true;
    return settings;
}

// Names frame frameIndex with settings in run->path and gives run a pipeline for its plan.
// Returns false, the frame counted as failed, when it cannot be written.
bool PrepareFrame(ExportRun* run, const ExportSettings& settings, int32_t frameIndex) {
    FramePlan plan;
    if (!NameFrame(run, settings, frameIndex, &plan)) return false;
    if (!PipelineFor(run, plan, frameIndex)) {
        // No memory to write with. (A pipeline with no room for threads writes on this thread,
        // through the same bands.)
        NoteFrameFailure(run->failures, kFailureOutOfMemory, frameIndex, run->path);
        return false;
    }
    return true;
}

// Fetches frame frameIndex, which the pipeline has claimed, from the host and hands it over, to
// be written divided by alpha when divideByAlpha is non-zero; a frame the host does not give is
// let go and counted as failed. Returns kStepDone or kStepFailed.
FrameStep FetchAndHandOver(ExportRun* run, int32_t divideByAlpha, int32_t frameIndex) {
    const ExportJob* job = run->job;
    const uint16_t* pixels = job->fetchFrame(job->caller, frameIndex);
    if (pixels == nullptr) {
        DropFrame(run->pipeline);
        NoteFrameFailure(run->failures, kFailureNoFrameFromHost, frameIndex, run->path);
        return kStepFailed;
    }
    // The host's frame is read only until the hand-over returns, before the next fetch.
    SubmitFrame(run->pipeline, pixels, divideByAlpha, frameIndex);
    return kStepDone;
}

// Exports frame frameIndex: reads the settings, names it, takes its turn, and when the pipeline
// claims it, fetches it and hands it over. A frame already whole with the settings is kept when
// skipping existing frames or takingOver (a frame another export wrote); outside takingOver the
// next frame's turn is then asked for ahead. Returns what happened to the frame.
FrameStep ExportFrame(ExportRun* run, int32_t frameIndex, bool takingOver) {
    const ExportSettings settings = ReadFrameSettings(run, frameIndex);
    if (!PrepareFrame(run, settings, frameIndex)) return kStepFailed;
    const bool keepWhole = settings.skipExisting != 0 || takingOver;
    const FrameTurn turn = TakeFrameTurn(run->pipeline, run->path, keepWhole);
    switch (turn.state) {
        case kFrameWhole:
            return kStepDone;
        case kFrameHeldByExport:
            return kStepHeldByExport;
        case kFrameHeldByProgram:
            return kStepHeldByProgram;
        case kFrameClaimed:
            break;
        case kFrameOpen:
        case kFrameFailed:
            NoteFrameFailure(run->failures, turn.reason, frameIndex, run->path);
            return kStepFailed;
    }
    const FrameStep step = FetchAndHandOver(run, settings.divideByAlpha, frameIndex);
    if (step == kStepDone && !takingOver) ForeseeNextFrame(run, settings, frameIndex, keepWhole);
    return step;
}

// Goes back over the frames first to last that were left to others, until every one is whole:
// each round renders those nobody holds any more and not whole, and waits while others are held.
// A frame another export holds is waited for as long as it holds it; gives up, counting the frames
// still held as failed, once a program that is not an export has held one for
// kProgramHoldLimitMilliseconds. Returns false when the user cancelled meanwhile.
bool TakeOverLeftFrames(ExportRun* run, int32_t first, int32_t last) {
    const ExportJob* job = run->job;
    uint64_t programHoldSince = 0;
    bool givingUp = false;
    for (;;) {
        // Frames this export handed over are on disk before they are looked at again; one that
        // failed is not tried again, and the export reports false.
        EndPipeline(run);
        if (FailedFrameCount(*run->failures) > 0) break;
        int32_t held = 0;
        int32_t heldByProgram = 0;
        int32_t nextFirst = last + 1;
        int32_t nextLast = first - 1;
        for (int32_t frameIndex = first; frameIndex <= last; ++frameIndex) {
            job->reportProgress(job->caller, frameIndex, job->frameCount);
            if (job->abortRequested(job->caller)) return false;
            const FrameStep step = ExportFrame(run, frameIndex, true);
            if (step != kStepHeldByExport && step != kStepHeldByProgram) continue;
            if (givingUp) {
                NoteFrameFailure(run->failures, kFailureHeldByOtherProgram, frameIndex, run->path);
                continue;
            }
            ++held;
            heldByProgram += step == kStepHeldByProgram ? 1 : 0;
            if (nextFirst > frameIndex) nextFirst = frameIndex;
            nextLast = frameIndex;
        }
        if (held == 0 || givingUp) break;
        const uint64_t now = MonotonicMilliseconds();
        if (heldByProgram == 0) programHoldSince = 0;
        if (heldByProgram > 0 && programHoldSince == 0) programHoldSince = now;
        givingUp = programHoldSince != 0 && now - programHoldSince >= kProgramHoldLimitMilliseconds;
        first = nextFirst;
        last = nextLast;
        if (!givingUp) SleepMilliseconds(kWaitPollMilliseconds);
    }
    EndPipeline(run);
    return true;
}

// Looks once more at every frame named and made with the settings in effect at the end: another
// export may have written other settings into the same names meanwhile. An uncompressed file is
// told by its length (one call, without opening it), a compressed one by its header. Counts each
// frame that is no longer the export's own as failed. Returns nothing.
void CheckSequenceIsOwn(ExportRun* run) {
    const ExportSettings& settings = run->lastSettings;
    const ExportJob* job = run->job;
    FramePlan plan;
    if (MakeFramePlan(ExrFrameFormatOf(settings, job->width, job->height), &plan) != kFramePlanAccepted) return;
    for (int32_t frameIndex = run->sameSettingsFrom; frameIndex < job->frameCount; ++frameIndex) {
        TextUnit numberText[kNameCapacity];
        if (!FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, frameIndex) ||
            !BuildFrameName(run->path, run->nameStart, run->baseName, numberText, run->extension)) {
            continue;  // counted when it was named
        }
        uint64_t fileBytes = 0;
        const FileResult looked = FileBytesAt(run->path, &fileBytes);
        if (!looked.ok) {
            NoteFrameFailure(run->failures, kFailureDeviceError, frameIndex, run->path);
        } else if (plan.compressed ? !HasExrHeaderOf(run->path, plan.format) : fileBytes != plan.largestFileBytes) {
            NoteFrameFailure(run->failures, kFailureOtherExportSettings, frameIndex, run->path);
        }
    }
}

// Counts every frame of the export as failed for reason, told with the folder of path (cut at
// nameStart; path null when none is known). Returns false, what `output` then returns.
bool FailEveryFrame(FrameFailures* failures, FrameFailureReason reason, int32_t frameCount, TextUnit* path,
                    size_t nameStart) {
    if (path != nullptr) path[nameStart] = 0;
    NoteFrameFailure(failures, reason, 0, path);
    failures->count[reason] += frameCount - 1;
    return false;
}

}  // namespace

bool ExportSequence(const ExportJob& job, const PipelineLimits& limits, ExportReport* report) {
    ExportReport ownReport{};
    if (report == nullptr) report = &ownReport;
    *report = ExportReport{};
    FrameFailures* failures = &report->failures;
    const int32_t frameCount = job.frameCount;
    if (frameCount <= 0) return true;

    // A path or name that does not fit is never written under a cut name.
    TextUnit chosenPath[kPathCapacity];
    if (job.outputPath == nullptr || !CopyBounded(chosenPath, kPathCapacity, job.outputPath, nullptr)) {
        return FailEveryFrame(failures, kFailureNameRefused, frameCount, nullptr, 0);
    }
    ExportRun run{};
    run.job = &job;
    run.limits = &limits;
    run.failures = failures;
    bool nameFits;
    const size_t chosenNameStart = SplitOutputPath(chosenPath, run.baseName, run.extension, &nameFits);
    if (!nameFits) return FailEveryFrame(failures, kFailureNameRefused, frameCount, nullptr, 0);

    // The folder is resolved once, here on the host's thread: read again later, or on the writer's
    // thread, a relative one would follow the host's current folder wherever it has gone since.
    // Every frame is then created, and a failed one removed, in the same folder.
    chosenPath[chosenNameStart] = 0;
    run.nameStart = ResolveFolder(chosenPath, run.path, kPathCapacity);
    if (run.nameStart == 0) return FailEveryFrame(failures, kFailureFolderMissing, frameCount, chosenPath, chosenNameStart);
    if (!SomeNameCanBeAccepted(job, run.path, run.nameStart, run.baseName, run.extension)) {
        return FailEveryFrame(failures, kFailureNameRefused, frameCount, run.path, run.nameStart);
    }

    // Frames held by others are left to them, and looked at again at the end.
    int32_t firstLeft = frameCount;
    int32_t lastLeft = -1;
    for (int32_t frameIndex = 0; frameIndex < frameCount; ++frameIndex) {
        job.reportProgress(job.caller, frameIndex, frameCount);
        if (job.abortRequested(job.caller)) {
            report->cancelled = true;
            break;
        }
        const FrameStep step = ExportFrame(&run, frameIndex, false);
        if (step == kStepHeldByExport || step == kStepHeldByProgram) {
            if (firstLeft > frameIndex) firstLeft = frameIndex;
            lastLeft = frameIndex;
        }
    }
    EndPipeline(&run);
    // With a frame failed the export reports false whatever the others do; otherwise it is not
    // done until the frames it left are whole, and every frame is still its own.
    if (!report->cancelled && lastLeft >= 0 && FailedFrameCount(*failures) == 0) {
        report->cancelled = !TakeOverLeftFrames(&run, firstLeft, lastLeft);
        EndPipeline(&run);
    }
    if (!report->cancelled && FailedFrameCount(*failures) == 0) CheckSequenceIsOwn(&run);
    return FailedFrameCount(*failures) == 0;
}

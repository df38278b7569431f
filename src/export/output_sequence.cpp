// Walks an export's frames in order: progress, cancel check, name, claim, fetch, hand over to the
// pipeline; then back over the frames left to other exports.
#include "export/output_sequence.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/full_folder.h"
#include "pipeline/frame_turn.h"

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

// The file format the settings ask for; a compression out of range writes uncompressed.
ExrFrameFormat FrameFormatOf(const ExportSettings& settings, int32_t width, int32_t height) {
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

// How long an export waits at its end on frames it left. A temporary file that a program other
// than an export holds while letting others read it (a virus scanner, an indexer, a viewer) is
// waited for as long as a scanner takes with a large file; one held without sharing, as exports
// hold it, for as long as frames keep being finished: an export holds a frame while its host
// renders it and it is written (a 4K frame: 20-40 ms to write under Wine), so two minutes with
// none finished leaves any host's render time to spare.
constexpr uint32_t kWaitPollMilliseconds = 100;
constexpr uint64_t kSharedHoldLimitMilliseconds = 15 * 1000;
constexpr uint64_t kStalledHoldLimitMilliseconds = 120 * 1000;

// Returns true when files can be created in the folder at path (cut at nameStart), tried with the
// temporary file of the chosen name (a name no frame of another sequence has). Otherwise sets
// *reason.
bool FolderTakesFiles(TextUnit* path, size_t nameStart, const TextUnit* baseName, const TextUnit* extension,
                      FrameFailureReason* reason) {
    const TextUnit* name = baseName[0] != 0 || extension[0] != 0 ? baseName : u"tavelin";
    if (!BuildFrameName(path, nameStart, name, u"", extension)) {
        *reason = kFailureNameRefused;
        return false;
    }
    if (OutputFolderTakesFiles(path)) return true;
    *reason = LastFileFailure();
    return false;
}

// What happened to one frame this time round.
enum FrameStep : int32_t {
    kStepDone,        // whole, written, or handed to the pipeline (whose failures it counts itself)
    kStepFailed,      // counted in the export's failures
    kStepHeldAlone,   // left for now: see kFrameHeldAlone
    kStepHeldShared,  // left for now: see kFrameHeldShared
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
};

// Finishes the pipeline, if there is one, counting its failed frames. Returns nothing.
void DrainPipeline(ExportRun* run) {
    FinishPipeline(run->pipeline, run->failures);
    run->pipeline = nullptr;
}

// Names, judges, claims (when skipping), fetches and hands over the frame.
FrameStep ExportFrame(ExportRun* run, int32_t frameIndex) {
    const ExportJob* job = run->job;
    // The settings are taken whole for every frame, before its fetch: a change made meanwhile
    // applies from here. The frame's name is made and judged before its fetch. A frame whose
    // number text cannot be made (refused format, number beyond 32 bits, cut text), whose name
    // does not fit the path, whose name Windows would read as another file, or whose file the
    // format cannot carry is skipped unfetched.
    const ExportSettings settings = job->readSettings(job->caller);
    TextUnit numberText[kNameCapacity];
    FramePlan plan;
    if (!FrameNumberText(numberText, settings.sequenceFormat, settings.firstNumber, frameIndex) ||
        !BuildFrameName(run->path, run->nameStart, run->baseName, numberText, run->extension)) {
        run->path[run->nameStart] = 0;  // no name to tell: its folder alone
        NoteFrameFailure(run->failures, kFailureNameRefused, frameIndex, run->path);
        return kStepFailed;
    }
    const FrameNameVerdict verdict = JudgeFrameName(run->path, run->nameStart);
    if (verdict != kFrameNameAccepted) {
        NoteFrameFailure(run->failures, verdict == kFrameNameTooLong ? kFailureNameTooLong : kFailureNameRefused,
                         frameIndex, run->path);
        return kStepFailed;
    }
    if (MakeFramePlan(FrameFormatOf(settings, job->width, job->height), &plan) != kFramePlanAccepted) {
        NoteFrameFailure(run->failures, kFailureTooLarge, frameIndex, run->path);
        return kStepFailed;
    }
    // Skipping frames that are done, a frame is claimed before the host renders it.
    const bool skipping = settings.skipExisting != 0;
    OutputFile claimed{};
    FrameFailureReason claimFailure = kFailureDeviceError;
    const FrameTurn turn = skipping ? ClaimFrameTurn(run->path, plan.format, &claimed, &claimFailure) : kFrameClaimed;
    switch (turn) {
        case kFrameDone:
            return kStepDone;
        case kFrameHeldAlone:
            return kStepHeldAlone;
        case kFrameHeldShared:
            return kStepHeldShared;
        case kFrameFailed:
            NoteFrameFailure(run->failures, claimFailure, frameIndex, run->path);
            return kStepFailed;
        case kFrameClaimed:
            break;
    }
    const uint16_t* pixels = job->fetchFrame(job->caller, frameIndex);
    if (pixels == nullptr) {
        if (skipping) GiveUpFrameTurn(claimed);
        NoteFrameFailure(run->failures, kFailureNoFrameFromHost, frameIndex, run->path);
        return kStepFailed;
    }
    // The pipeline writes every frame of one plan. It starts at the first frame, and a settings
    // change that alters the file format while frames are in flight starts a new one once those
    // are on disk, so that frames keep their order.
    if (run->pipeline == nullptr || !IsSameFormat(plan.format, run->pipelinePlan.format)) {
        DrainPipeline(run);
        run->pipelinePlan = plan;
        run->pipeline = StartPipeline(run->pipelinePlan, *run->limits);
    }
    // The host's frame is read only until the hand-over returns, before the next fetch.
    if (run->pipeline != nullptr) {
        SubmitFrame(run->pipeline, pixels, run->path, settings.divideByAlpha, skipping ? &claimed : nullptr, frameIndex);
        return kStepDone;
    }
    // Not even the pipeline's record could be had: there is no memory to write with. (A pipeline
    // with no room for threads writes on this thread, through the same bands.)
    if (skipping) GiveUpFrameTurn(claimed);
    NoteFrameFailure(run->failures, kFailureOutOfMemory, frameIndex, run->path);
    return kStepFailed;
}

// Goes back over the frames first to last that were left to other exports, until every one is
// whole: each round takes and renders those whose hold has ended, and waits while others are held.
// Gives up, counting the frames still held as failed, once a program that is not an export has
// held one for kSharedHoldLimitMilliseconds, or no held frame has been finished for
// kStalledHoldLimitMilliseconds. Returns false when the user cancelled meanwhile.
bool TakeOverLeftFrames(ExportRun* run, int32_t first, int32_t last) {
    const ExportJob* job = run->job;
    const uint64_t start = MonotonicMilliseconds();
    uint64_t lastFinished = start;
    uint64_t sharedSince = 0;
    int32_t heldBefore = last - first + 1;
    bool givingUp = false;
    for (;;) {
        // Frames this export handed over are on disk before they are looked at again; one that
        // failed is not tried again, and the export reports false.
        DrainPipeline(run);
        if (FailedFrameCount(*run->failures) > 0) break;
        int32_t held = 0;
        int32_t heldShared = 0;
        int32_t nextFirst = last + 1;
        int32_t nextLast = first - 1;
        for (int32_t frameIndex = first; frameIndex <= last; ++frameIndex) {
            job->reportProgress(job->caller, frameIndex, job->frameCount);
            if (job->abortRequested(job->caller)) return false;
            const FrameStep step = ExportFrame(run, frameIndex);
            if (step != kStepHeldAlone && step != kStepHeldShared) continue;
            if (givingUp) {
                NoteFrameFailure(run->failures, kFailureHeldByOtherProgram, frameIndex, run->path);
                continue;
            }
            ++held;
            heldShared += step == kStepHeldShared ? 1 : 0;
            if (nextFirst > frameIndex) nextFirst = frameIndex;
            nextLast = frameIndex;
        }
        if (held == 0 || givingUp) break;
        const uint64_t now = MonotonicMilliseconds();
        if (held < heldBefore) lastFinished = now;
        heldBefore = held;
        if (heldShared == 0) sharedSince = 0;
        if (heldShared > 0 && sharedSince == 0) sharedSince = now;
        givingUp = (sharedSince != 0 && now - sharedSince >= kSharedHoldLimitMilliseconds) ||
                   now - lastFinished >= kStalledHoldLimitMilliseconds;
        first = nextFirst;
        last = nextLast;
        if (!givingUp) SleepMilliseconds(kWaitPollMilliseconds);
    }
    DrainPipeline(run);
    return true;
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
    // Every frame is then created, and a failed one removed, in the same folder. A folder that is
    // missing or takes no files is found here, before the host renders a frame.
    chosenPath[chosenNameStart] = 0;
    run.nameStart = ResolveFolder(chosenPath, run.path, kPathCapacity);
    if (run.nameStart == 0) return FailEveryFrame(failures, kFailureFolderMissing, frameCount, chosenPath, chosenNameStart);
    if (!SomeNameCanBeAccepted(job, run.path, run.nameStart, run.baseName, run.extension)) {
        return FailEveryFrame(failures, kFailureNameRefused, frameCount, run.path, run.nameStart);
    }
    FrameFailureReason folderReason;
    if (!FolderTakesFiles(run.path, run.nameStart, run.baseName, run.extension, &folderReason)) {
        return FailEveryFrame(failures, folderReason, frameCount, run.path, run.nameStart);
    }

    // Frames held by other exports are left to them, and looked at again at the end.
    int32_t firstLeft = frameCount;
    int32_t lastLeft = -1;
    for (int32_t frameIndex = 0; frameIndex < frameCount; ++frameIndex) {
        job.reportProgress(job.caller, frameIndex, frameCount);
        if (job.abortRequested(job.caller)) {
            report->cancelled = true;
            break;
        }
        const FrameStep step = ExportFrame(&run, frameIndex);
        if (step == kStepHeldAlone || step == kStepHeldShared) {
            if (firstLeft > frameIndex) firstLeft = frameIndex;
            lastLeft = frameIndex;
        }
    }
    DrainPipeline(&run);
    // With a frame failed the export reports false whatever the others do; otherwise it is not
    // done until the frames it left are whole.
    if (!report->cancelled && lastLeft >= 0 && FailedFrameCount(*failures) == 0) {
        report->cancelled = !TakeOverLeftFrames(&run, firstLeft, lastLeft);
        DrainPipeline(&run);
    }
    return FailedFrameCount(*failures) == 0;
}

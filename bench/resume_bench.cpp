// What the check of whole files costs a resumed export, natively and (built for Windows) under
// Wine: for every compression, a plain export of 4K frames (3840 × 2160, derived from 8-bit
// video) through ExportSequence, then the same export with skipping on over the whole frames it
// left, which checks every file and fetches none, and the check (IsWholeExrFile) of one file
// alone, with the files in the page cache; beside it, what checking every chunk's bytes would
// cost (the file read whole, every deflate chunk inflated, every RLE and B44 chunk walked), which
// the check does for the last chunk only. The host serves a frame it holds already, so the plain
// export's time is the module's alone and a real host's rendering only lowers the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_kinds.h"
#include "bench_stats.h"
#include "codec/chunk_check.h"
#include "exr/exr_whole_file.h"
#include "exr/frame_plan.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::u16string Text(const std::string& text) { return std::u16string(text.begin(), text.end()); }

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

const char* const kNames[kCompressionCount] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};

std::vector<uint16_t> servedFrame;
int32_t fetches = 0;

const void* HOST_CALL Fetch(int32_t, uint32_t) {
    ++fetches;
    return servedFrame.data();
}
bool HOST_CALL NeverAbort() { return false; }
void HOST_CALL IgnoreProgress(int32_t, int32_t) {}

// Exports frames frames into folder with the compression, skipping or not. Returns the seconds
// it took, or a negative value when it failed.
double Export(const std::string& folder, int32_t frames, int32_t compression, bool skipping) {
    ExportSettings settings = pluginSettings;
    settings.compression = compression;
    settings.skipExisting = skipping ? 1 : 0;
    if (ReplaceSettings(settings) != kSettingsAccepted) return -1;
    const std::u16string path = Text(folder + "/clip.exr");
    HostOutputRecord record{};
    record.width = kWidth;
    record.height = kHeight;
    record.frameCount = frames;
    record.outputPath = path.c_str();
    record.fetchFrame = Fetch;
    record.abortRequested = NeverAbort;
    record.reportProgress = IgnoreProgress;
    const double start = Now();
    const bool written = OutputSequence(&record);
    const double seconds = Now() - start;
    return written ? seconds : -1;
}

std::string FramePath(const std::string& folder, int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/clip_%05d.exr", frame);
    return folder + name;
}

uint64_t Load(const std::vector<uint8_t>& bytes, uint64_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

// Reads the file at path whole into bytes and checks every chunk's bytes as the check does the
// last one's. Returns false when a chunk fails or the file cannot be read.
bool CheckEveryChunk(const std::string& path, const FramePlan& plan, std::vector<uint8_t>& bytes,
                     std::vector<uint8_t>& inflated, ChunkInflater* inflater) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!read) return false;
    inflated.resize(static_cast<size_t>(plan.chunkRawBytes));
    for (int32_t chunk = 0; chunk < plan.chunkCount; ++chunk) {
        const uint64_t offset = Load(bytes, plan.headerBytes + 8 * static_cast<uint64_t>(chunk), 8);
        const uint64_t stored = Load(bytes, offset + 4, 4);
        const ChunkShape shape{plan.format.compression, plan.format.width, PlanChunkLines(plan, chunk), plan.channels.count};
        if (!ChunkStartCanBeWhole(shape, bytes.data() + offset + 8, stored) ||
            !ChunkBytesCanBeWhole(shape, bytes.data() + offset + 8, stored, inflater, inflated.data())) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t frames = 8;
    int repetitions = 3;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--quick") {
            frames = 4;
            repetitions = 1;
        } else if (option == "--dir" && i + 1 < argc) {
            folder = argv[++i];
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: resume_bench [--quick] --dir FOLDER\n");
        return 2;
    }
    servedFrame = MakeKindFrame(kVideoKind, kWidth, kHeight, 0);
    std::printf("%d × %d frames derived from 8-bit video, %d per export, %d repetitions, in %s; medians (min–max)\n\n",
                kWidth, kHeight, frames, repetitions, folder.c_str());
    std::printf("| compression | MB per file | plain export, ms per frame | resume over whole frames, ms per frame | "
                "check alone, ms per file | resume ÷ plain | every chunk's bytes, ms per file | ÷ plain, ms per frame |\n"
                "|---|---|---|---|---|---|---|---|\n");
    ChunkInflater* inflater = OpenChunkInflater();
    std::vector<uint8_t> fileBytes, inflated;
    for (int32_t compression = 0; compression < kCompressionCount; ++compression) {
        std::vector<double> plain, resumed, checked, ratios, everyChunk, everyChunkRatios;
        double fileMegabytes = 0;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (int32_t frame = 0; frame < frames; ++frame) std::remove(FramePath(folder, frame).c_str());
            const double plainSeconds = Export(folder, frames, compression, false);
            fetches = 0;
            const double resumeSeconds = Export(folder, frames, compression, true);
            if (plainSeconds < 0 || resumeSeconds < 0 || fetches != 0) {
                std::fprintf(stderr, "resume_bench: %s: the export failed or the resume fetched %d frames\n",
                             kNames[compression], fetches);
                return 1;
            }
            plain.push_back(plainSeconds / frames);
            resumed.push_back(resumeSeconds / frames);
            ratios.push_back(resumeSeconds / plainSeconds);
            ExrFrameFormat format{kWidth, kHeight, compression, pluginSettings.dwaLevel, pluginSettings.writeAlpha,
                                  pluginSettings.divideByAlpha};
            for (int32_t frame = 0; frame < frames; ++frame) {
                const std::u16string path = Text(FramePath(folder, frame));
                const double start = Now();
                const bool whole = IsWholeExrFile(path.c_str(), format);
                checked.push_back(Now() - start);
                if (!whole) {
                    std::fprintf(stderr, "resume_bench: %s: frame %d is not whole\n", kNames[compression], frame);
                    return 1;
                }
            }
            FramePlan plan;
            MakeFramePlan(format, &plan);
            for (int32_t frame = 0; frame < frames; ++frame) {
                const double start = Now();
                const bool whole = CheckEveryChunk(FramePath(folder, frame), plan, fileBytes, inflated, inflater);
                everyChunk.push_back(Now() - start);
                everyChunkRatios.push_back(everyChunk.back() / plain.back());
                if (!whole) {
                    std::fprintf(stderr, "resume_bench: %s: frame %d has a chunk that is not whole\n", kNames[compression], frame);
                    return 1;
                }
            }
            if (FILE* file = std::fopen(FramePath(folder, 0).c_str(), "rb")) {
                std::fseek(file, 0, SEEK_END);
                fileMegabytes = static_cast<double>(std::ftell(file)) / 1e6;
                std::fclose(file);
            }
        }
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s | %s |\n", kNames[compression], fileMegabytes,
                    Figure(plain, 1e3, "%.1f").c_str(), Figure(resumed, 1e3, "%.2f").c_str(),
                    Figure(checked, 1e3, "%.2f").c_str(), Figure(ratios, 1, "%.3f").c_str(),
                    Figure(everyChunk, 1e3, "%.1f").c_str(), Figure(everyChunkRatios, 1, "%.3f").c_str());
        std::fflush(stdout);
    }
    for (int32_t frame = 0; frame < frames; ++frame) std::remove(FramePath(folder, frame).c_str());
    CloseChunkInflater(inflater);
    return 0;
}

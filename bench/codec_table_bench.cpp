// One cell of the codec table: exports of n 1920 × 1080 frames of one kind with one compression,
// written either through the module's export (tavelin_core, one pool thread per logical
// processor) or through an OpenEXR C++ library (its pool as large), as an application writes
// them. The same source builds against the project's OpenEXR and against a newer one; a driver
// (bench/codec_table.py) runs the writers in turn, cell by cell, and prints the ratios.
//   codec_table_bench --make-frames DIR        writes the frames every writer reads (raw HF64)
//   codec_table_bench --frames-dir DIR --kind display|grain|title --compression NAME
//                     --dir OUT [--frames N] [--repetitions N]
// prints "ms_per_frame <figure>" per timed export (after one untimed warm-up) and
// "bytes_per_frame <figure>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/compression.h"
#include "scene_frames.h"

#if defined(TAVELIN_TABLE_OPENEXR)
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <OpenEXRConfig.h>
#else
#define TAVELIN_BENCH_MODULE_WRITER
#include "plugin/output_entry.h"
#endif
#include "bench_writers.h"

namespace {

// Every raw file holds exactly kWidth × kHeight × 4 half values, and main reads that many back.
// Changing the size therefore means running --make-frames again.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// MakeFrames writes this many files per kind and main reads this many back. An export of 6 frames
// uses buffers 0, 1, 0, 1, 0, 1.
constexpr int kDistinctFrames = 2;  // served in turn, so that no frame is written n times from cache

// Maps the --compression key to the module's constant. main compares keys exactly, so "ZIP" in
// capitals is rejected and the usage text is printed.
const struct {
    const char* key;
    int32_t compression;
} kCompressions[] = {{"none", kCompressionNone}, {"rle", kCompressionRle},   {"zips", kCompressionZips},
                     {"zip", kCompressionZip},   {"piz", kCompressionPiz},   {"pxr24", kCompressionPxr24},
                     {"b44", kCompressionB44},   {"b44a", kCompressionB44a}, {"dwaa", kCompressionDwaa},
                     {"dwab", kCompressionDwab}};

// Seconds on the monotonic clock; only the difference between two calls means anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// For the second frame (index 1) of the kind whose key is grain, this gives DIR/grain_1.raw.
// MakeFrames and main must build the same name.
std::string FramesPath(const std::string& directory, int kind, int index) {
    return directory + "/" + scene_frames::kSceneKindKeys[kind] + "_" + std::to_string(index) + ".raw";
}

// %05d pads to five digits, so frame 12 becomes cell_00012.exr. DeleteFrames looks for exactly
// these names after either writer, so a writer that leaves files under other names stops the run.
std::string FramePath(const std::string& directory, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "cell_%05d.exr", frame);
    return directory + "/" + name;
}

// Writes the raw frames for every scene kind. The return value is used directly as the process's
// exit status: 0 on success, 1 on the first file that cannot be opened or fully written.
int MakeFrames(const std::string& directory) {
    std::filesystem::create_directories(directory);
    for (int kind = 0; kind < scene_frames::kSceneKindCount; ++kind) {
        for (int index = 0; index < kDistinctFrames; ++index) {
            const codec_images::PlanarImage image =
                scene_frames::MakeSceneFrame(static_cast<scene_frames::SceneKind>(kind), kWidth, kHeight, index);
            // Planes A, B, G, R into R, G, B, A per pixel, as the host serves them.
            const size_t pixels = size_t{kWidth} * kHeight;
            std::vector<uint16_t> interleaved(pixels * 4);
            for (int plane = 0; plane < 4; ++plane) {
                // Plane p lands in slot 3 − p, so plane 0 (A) goes to offset 3 and plane 3 (R) to
                // offset 0. Pixel i's R is interleaved[4i].
                for (size_t i = 0; i < pixels; ++i) interleaved[i * 4 + (3 - plane)] = image.Plane(plane)[i];
            }
            FILE* file = std::fopen(FramesPath(directory, kind, index).c_str(), "wb");
            // With an element size of 2, fwrite returns the number of halves written, so any short
            // write counts as a failure.
            if (file == nullptr || std::fwrite(interleaved.data(), 2, interleaved.size(), file) != interleaved.size()) {
                std::fprintf(stderr, "codec_table_bench: cannot write the frames in %s\n", directory.c_str());
                return 1;
            }
            std::fclose(file);
        }
    }
    return 0;
}

// main fills this with kDistinctFrames interleaved buffers before any export. Both Export variants
// only read it, and it outlives every export.
std::vector<std::vector<uint16_t>> frames;

#if defined(TAVELIN_TABLE_OPENEXR)
void Export(int count, int32_t compression, const std::string& directory) {
    for (int frame = 0; frame < count; ++frame) {
        // Files are written one after another on this thread. Frame f reads buffer f %
        // kDistinctFrames.
        WriteWithOpenExr(FramePath(directory, frame), kWidth, kHeight, frames[frame % kDistinctFrames].data(), compression);
    }
}
// OPENEXR_VERSION_STRING is a string literal, joined at compile time, so the printed name records
// the library this build uses.
const char* WriterName() { return "OpenEXR " OPENEXR_VERSION_STRING; }
// The library's global pool is set once, before the warm-up, so creating its threads is never part
// of a timed export.
void PrepareWriter(int threads) { Imf::setGlobalThreadCount(threads); }
#else
void Export(int count, int32_t compression, const std::string& directory) {
    // The callback returns a pointer into the global frames. Those buffers are not touched while
    // the module reads them.
    ExportThroughModule(kWidth, kHeight, count, compression, directory + "/cell.exr",
                        [](int32_t frameIndex) -> const void* { return frames[frameIndex % kDistinctFrames].data(); },
                        OutputSequence);
}
const char* WriterName() { return "module"; }
// No pool is set up here for the module.
void PrepareWriter(int) {}
#endif

// Returns the total size of the count output files and removes them, so the next export starts
// with an empty directory. A missing file ends the process with status 1 rather than timing an
// export that wrote nothing. A failed remove is ignored.
uint64_t DeleteFrames(const std::string& directory, int count) {
    uint64_t bytes = 0;
    for (int frame = 0; frame < count; ++frame) {
        const std::string path = FramePath(directory, frame);
        std::error_code error;
        bytes += std::filesystem::file_size(path, error);
        if (error) {
            std::fprintf(stderr, "codec_table_bench: %s was not written\n", path.c_str());
            std::exit(1);
        }
        std::filesystem::remove(path, error);
    }
    return bytes;
}

int Usage() {
    std::fprintf(stderr, "usage: codec_table_bench --make-frames DIR\n"
                         "       codec_table_bench --frames-dir DIR --kind display|grain|title --compression NAME --dir OUT\n"
                         "                         [--frames N] [--repetitions N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string framesDirectory, directory, kindKey, compressionKey;
    // Defaults: 6 frames per export, one timed repetition.
    int count = 6, repetitions = 1;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        // --make-frames returns immediately, so options after it are never parsed and options
        // before it are ignored.
        if (std::strcmp(argv[i], "--make-frames") == 0 && hasValue) return MakeFrames(argv[i + 1]);
        if (std::strcmp(argv[i], "--frames-dir") == 0 && hasValue) {
            framesDirectory = argv[++i];
        } else if (std::strcmp(argv[i], "--dir") == 0 && hasValue) {
            directory = argv[++i];
        } else if (std::strcmp(argv[i], "--kind") == 0 && hasValue) {
            kindKey = argv[++i];
        } else if (std::strcmp(argv[i], "--compression") == 0 && hasValue) {
            compressionKey = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            // atoi gives 0 for text that is not a number, which fails the count < 1 check below.
            count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--repetitions") == 0 && hasValue) {
            repetitions = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    // The kind's index in kSceneKindKeys selects which raw files are loaded below.
    const auto kind = std::find_if(std::begin(scene_frames::kSceneKindKeys), std::end(scene_frames::kSceneKindKeys),
                                   [&](const char* key) { return kindKey == key; });
    const auto compression = std::find_if(std::begin(kCompressions), std::end(kCompressions),
                                          [&](const auto& c) { return compressionKey == c.key; });
    // An empty --frames-dir is not rejected here. The paths then become /key_0.raw, and the read
    // below fails with its own message.
    if (kind == std::end(scene_frames::kSceneKindKeys) || compression == std::end(kCompressions) || directory.empty() ||
        count < 1 || repetitions < 1) {
        return Usage();
    }
    for (int index = 0; index < kDistinctFrames; ++index) {
        // Each buffer holds 1920 × 1080 × 4 = 8,294,400 halves, which is 16,588,800 bytes.
        frames.emplace_back(size_t{kWidth} * kHeight * 4);
        FILE* file = std::fopen(FramesPath(framesDirectory, static_cast<int>(kind - std::begin(scene_frames::kSceneKindKeys)), index).c_str(), "rb");
        if (file == nullptr || std::fread(frames.back().data(), 2, frames.back().size(), file) != frames.back().size()) {
            std::fprintf(stderr, "codec_table_bench: no frames in %s (--make-frames first)\n", framesDirectory.c_str());
            return 1;
        }
        std::fclose(file);
    }
    std::filesystem::create_directories(directory);
    // hardware_concurrency may return 0, so the pool always gets at least one thread.
    PrepareWriter(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::printf("writer %s\n", WriterName());
    Export(count, compression->compression, directory);  // warm-up: threads, first touches
    // The size comes from the warm-up's files, averaged over count frames. Repetitions only report
    // time.
    std::printf("bytes_per_frame %.0f\n", static_cast<double>(DeleteFrames(directory, count)) / count);
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        const double start = Now();
        Export(count, compression->compression, directory);
        // Only the export is timed. Deleting the files happens outside the timed part.
        const double seconds = Now() - start;
        DeleteFrames(directory, count);
        // For example, 0.3 s for 6 frames prints ms_per_frame 50.000.
        std::printf("ms_per_frame %.3f\n", 1e3 * seconds / count);
    }
    return 0;
}

// Whole compressed frames, natively: for every compression, an export of n frames through
// ExportSequence (the frame pipeline with one pool thread and with one per logical processor)
// next to OpenEXR's C++ library writing the same frames with the same compression (its default
// ZIP level, DWA level 45) at one thread and at as many as there are logical processors. Three
// kinds of frame (the sample clip's graphics with alpha, a frame derived from 8-bit video, noisy
// float data) at 1920 × 1080 and 3840 × 2160. Cases are shuffled in every repetition after an
// untimed warm-up, ratios are taken within a repetition, medians are printed with their min–max.
// A last table sets PXR24 against ZIP, the same kind of work (a byte predictor, then deflate).
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <OpenEXRConfig.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_kinds.h"
#include "bench_memory.h"
#include "bench_stats.h"
#define TAVELIN_BENCH_MODULE_WRITER
#include "bench_writers.h"
#include "plugin/output_entry.h"
#include "frame_writer.h"

namespace {

// Frames the host serves in turn, so that an export does not write one frame n times from cache.
constexpr int kDistinctFrames = 2;

const struct {
    const char* name;
    int32_t compression;
} kCompressions[] = {{"none", kCompressionNone}, {"RLE", kCompressionRle},     {"ZIPS", kCompressionZips},
                     {"ZIP", kCompressionZip},   {"PIZ", kCompressionPiz},     {"PXR24", kCompressionPxr24},
                     {"B44", kCompressionB44},   {"B44A", kCompressionB44a},   {"DWAA", kCompressionDwaa},
                     {"DWAB", kCompressionDwab}};
constexpr int kCompressionCountHere = sizeof kCompressions / sizeof kCompressions[0];

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Host {
    std::vector<std::vector<uint16_t>> frames;
};
Host host;

// Frames our exports hold at most (--frames-in-flight), the pipeline's default unless chosen; the
// pool of the all-threads way (--pool-threads, 0: one per logical processor); the time the host
// renders each frame before serving it (--render-ms; 0 in the tables).
int oursFramesInFlight = kDefaultFramesInFlight;
int oursPoolThreads = 0;
double renderSeconds = 0;
// The single-thread way's pool of OpenEXR: 1 worker thread, or 0 (--profile openexr0: every line
// on the caller's thread).
int openExrSingleThreads = 1;

// The limits of the export in hand, for the host's `output` entry.
PipelineLimits exportLimits;
bool HOST_CALL OutputWithLimits(HostOutputRecord* record) { return ExportForHost(record, exportLimits); }

std::string FramePath(const std::string& directory, const std::string& base, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "_%05d.exr", frame);
    return directory + "/" + base + name;
}

// Returns the bytes of the frames base_00000.exr … and deletes them.
uint64_t DeleteFrames(const std::string& directory, const std::string& base, int frames) {
    uint64_t bytes = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const std::string path = FramePath(directory, base, frame);
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error) {
            std::fprintf(stderr, "compression_bench: %s was not written\n", path.c_str());
            std::exit(1);
        }
        bytes += size;
        std::remove(path.c_str());
    }
    return bytes;
}

void ExportOurs(int32_t width, int32_t height, int frames, int32_t compression, int32_t poolThreads,
                const std::string& base) {
    exportLimits = DefaultPipelineLimits();
    exportLimits.poolThreads = poolThreads;
    exportLimits.framesInFlight = oursFramesInFlight;
    // The host renders each frame (renderSeconds of CPU on its own thread), then serves it as it is.
    ExportThroughModule(width, height, frames, compression, base, [](int32_t frameIndex) -> const void* {
        const double start = Now();
        while (Now() - start < renderSeconds) {
        }
        return host.frames[frameIndex % kDistinctFrames].data();
    }, OutputWithLimits);
}

// The same frames through OpenEXR's library, one file after another, as an application writes them.
void ExportOpenExr(int32_t width, int32_t height, int frames, int32_t compression, const std::string& directory,
                   const std::string& base) {
    for (int frame = 0; frame < frames; ++frame) {
        WriteWithOpenExr(FramePath(directory, base, frame), width, height, host.frames[frame % kDistinctFrames].data(),
                         compression);
    }
}

// The four ways of writing the frames of one compression.
enum Way { kOursOne, kOursAll, kOpenExrOne, kOpenExrAll, kWayCount };

struct Row {
    int32_t compression;
    const char* name;
    std::vector<double> seconds[kWayCount];  // per frame
    std::vector<double> speedupOne, speedupAll;  // OpenEXR ÷ ours within a repetition
    double oursPercent = 0, openExrPercent = 0;    // file size, % of the uncompressed file
};

struct Options {
    bool quick = false;
    std::vector<std::string> sizes{"1920x1080", "3840x2160"};
    std::vector<int> kinds{kSampleClipKind, kVideoKind, kNoisyKind};
    std::vector<int32_t> compressions;
    // An export's first frames also pay for its threads and for first touches of its frame buffers
    // (4K, PIZ: 54 ms per frame in exports of 3 frames, 44 in exports of 12): not too few frames.
    int frames1080 = 6, frames4k = 6;
    int repetitions1080 = 5, repetitions4k = 3;
    int profileWay = -1;  // a Way: only its exports, untimed, for a profiler
};

// Figures of one size and kind, for the summary at the end.
struct Group {
    int32_t width, height;
    int kind;
    std::vector<Row> rows;
};

Group RunGroup(int32_t width, int32_t height, int kind, int frames, int repetitions, const Options& options,
               const std::string& directory, int allThreads, std::mt19937& order) {
    host.frames.clear();
    for (int i = 0; i < kDistinctFrames; ++i) host.frames.push_back(MakeKindFrame(kind, width, height, i));
    const double uncompressed = static_cast<double>(ExrFileBytes(width, height));

    Group group{width, height, kind, {}};
    for (const auto& compression : kCompressions) {
        if (std::find(options.compressions.begin(), options.compressions.end(), compression.compression) ==
            options.compressions.end())
            continue;
        group.rows.push_back(Row{compression.compression, compression.name, {}, {}, {}, 0, 0});
    }
    // Writes the frames of one compression one way into files named after the way.
    auto write = [&](int32_t compression, int way) {
        const std::string base = std::string("case") + std::to_string(way);
        if (way == kOursOne || way == kOursAll) {
            ExportOurs(width, height, frames, compression, way == kOursOne ? 1 : oursPoolThreads,
                       directory + "/" + base + ".exr");
        } else {
            ExportOpenExr(width, height, frames, compression, directory, base);
        }
        return base;
    };
    // The library's pool is resized outside the timed part, as an application sets it once.
    auto prepare = [&](int way) {
        if (way == kOpenExrOne || way == kOpenExrAll) {
            Imf::setGlobalThreadCount(way == kOpenExrOne ? openExrSingleThreads : allThreads);
        }
    };
    if (options.profileWay >= 0) {
        prepare(options.profileWay);
        for (const Row& row : group.rows) {
            for (int repetition = 0; repetition < repetitions; ++repetition) {
                const double start = Now();
                const std::string written = write(row.compression, options.profileWay);
                const double seconds = Now() - start;
                DeleteFrames(directory, written, frames);
                std::printf("%s %dx%d %s: %.2f ms per frame", row.name, width, height, kBenchKindNames[kind], 1e3 * seconds / frames);
                if (renderSeconds > 0) std::printf(", %.3f x n R", seconds / (frames * renderSeconds));
                std::printf("\n");
            }
        }
        return group;
    }
    // Warm-up, untimed, which also measures the sizes.
    for (Row& row : group.rows) {
        for (int way = 0; way < kWayCount; ++way) {
            prepare(way);
            const double bytes = static_cast<double>(DeleteFrames(directory, write(row.compression, way), frames)) / frames;
            if (way == kOursOne) row.oursPercent = 100.0 * bytes / uncompressed;
            if (way == kOpenExrOne) row.openExrPercent = 100.0 * bytes / uncompressed;
        }
    }
    std::vector<std::pair<size_t, int>> sequence;
    for (size_t r = 0; r < group.rows.size(); ++r) {
        for (int way = 0; way < kWayCount; ++way) sequence.emplace_back(r, way);
    }
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::shuffle(sequence.begin(), sequence.end(), order);
        std::vector<std::array<double, kWayCount>> taken(group.rows.size());
        for (const auto& [r, way] : sequence) {
            prepare(way);
            const double start = Now();
            const std::string base = write(group.rows[r].compression, way);
            taken[r][way] = (Now() - start) / frames;
            DeleteFrames(directory, base, frames);
        }
        for (size_t r = 0; r < group.rows.size(); ++r) {
            Row& row = group.rows[r];
            for (int way = 0; way < kWayCount; ++way) row.seconds[way].push_back(taken[r][way]);
            row.speedupOne.push_back(taken[r][kOpenExrOne] / taken[r][kOursOne]);
            row.speedupAll.push_back(taken[r][kOpenExrAll] / taken[r][kOursAll]);
        }
    }

    std::printf("\n%dx%d, %s, %d frames per export, %d repetitions (median, min-max); OpenEXR 1 thread and %d threads\n",
                width, height, kBenchKindNames[kind], frames, repetitions, allThreads);
    std::printf("| compression | ours 1 thread ms | ours %d threads ms | OpenEXR 1 thread ms | OpenEXR %d threads ms "
                "| OpenEXR / ours, 1 thread | OpenEXR / ours, %d threads | ours size | OpenEXR size |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                allThreads, allThreads, allThreads);
    for (const Row& row : group.rows) {
        std::vector<double> ms[kWayCount];
        for (int way = 0; way < kWayCount; ++way) {
            for (double s : row.seconds[way]) ms[way].push_back(1e3 * s);
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %.2f %% | %.2f %% |\n", row.name, Figure(ms[kOursOne], 1, "%.1f").c_str(),
                    Figure(ms[kOursAll], 1, "%.1f").c_str(), Figure(ms[kOpenExrOne], 1, "%.1f").c_str(),
                    Figure(ms[kOpenExrAll], 1, "%.1f").c_str(), Figure(row.speedupOne, 1, "%.2f").c_str(),
                    Figure(row.speedupAll, 1, "%.2f").c_str(), row.oursPercent, row.openExrPercent);
    }
    std::fflush(stdout);
    return group;
}

// One line per compression: the three kinds side by side (sample clip / 8-bit video / noisy float).
void PrintSummary(const std::vector<Group>& groups, int allThreads) {
    std::printf("\nSummary, medians per kind of frame as sample clip / 8-bit video / noisy float\n");
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const Group& g : groups) {
        if (std::find(sizes.begin(), sizes.end(), std::make_pair(g.width, g.height)) == sizes.end())
            sizes.emplace_back(g.width, g.height);
    }
    for (const auto& [width, height] : sizes) {
        std::printf("\n%dx%d\n| compression | size %% ours (OpenEXR) | ms ours, 1 thread | ms ours, %d threads "
                    "| OpenEXR / ours, 1 thread | OpenEXR / ours, %d threads |\n|---|---|---|---|---|---|\n",
                    width, height, allThreads, allThreads);
        for (const auto& compression : kCompressions) {
            std::string size, msOne, msAll, one, all;
            bool any = false;
            for (int kind = 0; kind < kBenchKindCount; ++kind) {
                const Row* found = nullptr;
                for (const Group& g : groups) {
                    if (g.width != width || g.height != height || g.kind != kind) continue;
                    for (const Row& row : g.rows) {
                        if (row.compression == compression.compression) found = &row;
                    }
                }
                const std::string separator = kind == 0 ? "" : " / ";
                if (found == nullptr) {
                    size += separator + "-";
                    msOne += separator + "-";
                    msAll += separator + "-";
                    one += separator + "-";
                    all += separator + "-";
                    continue;
                }
                any = true;
                size += separator + Plain(found->oursPercent, "%.1f") + " (" + Plain(found->openExrPercent, "%.1f") + ")";
                msOne += separator + Plain(1e3 * Median(found->seconds[kOursOne]), "%.0f");
                msAll += separator + Plain(1e3 * Median(found->seconds[kOursAll]), "%.0f");
                one += separator + Plain(Median(found->speedupOne), "%.2f");
                all += separator + Plain(Median(found->speedupAll), "%.2f");
            }
            if (any) {
                std::printf("| %s | %s | %s | %s | %s | %s |\n", compression.name, size.c_str(), msOne.c_str(),
                            msAll.c_str(), one.c_str(), all.c_str());
            }
        }
    }
}

std::vector<std::string> Split(const char* text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* at = text;; ++at) {
        if (*at == ',' || *at == '\0') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*at == '\0') break;
        } else {
            part += *at;
        }
    }
    return parts;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: compression_bench [--quick] [--sizes WxH,...] [--kinds sample,video,noisy]\n"
                 "                         [--compressions none,rle,zips,zip,piz,pxr24,b44,b44a,dwaa,dwab]\n"
                 "                         [--frames N] [--repetitions N] [--frames-in-flight N] [--pool-threads N]\n"
                 "                         [--profile ours1|ours|openexr1|openexr0|openexr [--render-ms MS]]\n"
                 "--profile runs only that way's exports, untimed, for a profiler such as perf or time;\n"
                 "openexr0 is OpenEXR with no pool, every line on the caller's thread.\n");
    return 2;
}

// PXR24's time per frame over ZIP's within each repetition, for every size and kind where both
// ran, with both files' sizes. The goal: PXR24 within 1.3 x ZIP.
void PrintPxr24AgainstZip(const std::vector<Group>& groups, int allThreads) {
    std::printf("\nPXR24 against ZIP through the export, time per frame within a repetition (median, min-max; goal <= 1.3)\n"
                "| size | frame | PXR24 / ZIP, 1 thread | PXR24 / ZIP, %d threads | PXR24 ms, %d threads | ZIP ms, %d threads "
                "| PXR24 size (OpenEXR) | ZIP size |\n|---|---|---|---|---|---|---|---|\n",
                allThreads, allThreads, allThreads);
    for (const Group& g : groups) {
        const Row* pxr24 = nullptr;
        const Row* zip = nullptr;
        for (const Row& row : g.rows) {
            if (row.compression == kCompressionPxr24) pxr24 = &row;
            if (row.compression == kCompressionZip) zip = &row;
        }
        if (pxr24 == nullptr || zip == nullptr) continue;
        std::vector<double> one, all;
        for (size_t r = 0; r < pxr24->seconds[kOursOne].size(); ++r) {
            one.push_back(pxr24->seconds[kOursOne][r] / zip->seconds[kOursOne][r]);
            all.push_back(pxr24->seconds[kOursAll][r] / zip->seconds[kOursAll][r]);
        }
        std::printf("| %dx%d | %s | %s | %s | %.1f | %.1f | %.2f %% (%.2f %%) | %.2f %% |\n", g.width, g.height,
                    kBenchKindNames[g.kind], Figure(one, 1, "%.2f").c_str(), Figure(all, 1, "%.2f").c_str(),
                    1e3 * Median(pxr24->seconds[kOursAll]), 1e3 * Median(zip->seconds[kOursAll]), pxr24->oursPercent,
                    pxr24->openExrPercent, zip->oursPercent);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int frames = 0, repetitions = 0;
    for (int32_t c = 0; c < kCompressionCountHere; ++c) options.compressions.push_back(kCompressions[c].compression);
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else if (std::strcmp(argv[i], "--sizes") == 0 && hasValue) {
            options.sizes = Split(argv[++i]);
        } else if (std::strcmp(argv[i], "--kinds") == 0 && hasValue) {
            options.kinds.clear();
            for (const std::string& key : Split(argv[++i])) {
                const auto found = std::find(std::begin(kBenchKindKeys), std::end(kBenchKindKeys), key);
                if (found == std::end(kBenchKindKeys)) return Usage();
                options.kinds.push_back(static_cast<int>(found - std::begin(kBenchKindKeys)));
            }
        } else if (std::strcmp(argv[i], "--compressions") == 0 && hasValue) {
            options.compressions.clear();
            for (std::string key : Split(argv[++i])) {
                bool known = false;
                for (const auto& compression : kCompressions) {
                    std::string name = compression.name;
                    for (char& letter : name) letter = static_cast<char>(std::tolower(letter));
                    if (name == key) {
                        options.compressions.push_back(compression.compression);
                        known = true;
                    }
                }
                if (!known) return Usage();
            }
        } else if (std::strcmp(argv[i], "--profile") == 0 && hasValue) {
            const char* const ways[kWayCount] = {"ours1", "ours", "openexr1", "openexr"};
            const auto found = std::find_if(std::begin(ways), std::end(ways),
                                            [&](const char* way) { return std::strcmp(way, argv[i + 1]) == 0; });
            if (std::strcmp(argv[i + 1], "openexr0") == 0) {
                options.profileWay = kOpenExrOne;
                openExrSingleThreads = 0;
            } else if (found != std::end(ways)) {
                options.profileWay = static_cast<int>(found - std::begin(ways));
            } else {
                return Usage();
            }
            ++i;
        } else if (std::strcmp(argv[i], "--pool-threads") == 0 && hasValue) {
            oursPoolThreads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--render-ms") == 0 && hasValue) {
            renderSeconds = std::atof(argv[++i]) / 1e3;
        } else if (std::strcmp(argv[i], "--frames-in-flight") == 0 && hasValue) {
            oursFramesInFlight = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            frames = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--repetitions") == 0 && hasValue) {
            repetitions = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (renderSeconds > 0 && options.profileWay < 0) return Usage();  // the tables time compression alone
    if (options.quick) {
        options.frames1080 = 2;
        options.frames4k = 1;
        options.repetitions1080 = 2;
        options.repetitions4k = 1;
    }
    // Memory-backed storage, as the other benchmarks: no disk writeback in the middle of a run.
    const char* base = std::getenv("TAVELIN_BENCH_DIR");
    const std::string root = base != nullptr ? base : std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string directory = root + "/tavelin-compression-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("compression_bench: files in %s; OpenEXR %s, its ZIP level %d (header default), DWA level %d; first touch "
                "of fresh memory %.2f us per 4 KiB page\n",
                directory.c_str(), OPENEXR_VERSION_STRING, Imf::Header().zipCompressionLevel(), kDwaLevelDefault,
                FirstTouchMicroseconds());
    std::mt19937 order(20261215);
    std::vector<Group> groups;
    for (const std::string& size : options.sizes) {
        int32_t width = 0, height = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return Usage();
        const bool large = static_cast<int64_t>(width) * height > 1920 * 1080;
        const int n = frames > 0 ? frames : large ? options.frames4k : options.frames1080;
        const int r = repetitions > 0 ? repetitions : large ? options.repetitions4k : options.repetitions1080;
        for (int kind : options.kinds) groups.push_back(RunGroup(width, height, kind, n, r, options, directory, allThreads, order));
    }
    if (options.profileWay < 0) {
        PrintSummary(groups, allThreads);
        PrintPxr24AgainstZip(groups, allThreads);
    }
    std::filesystem::remove_all(directory);
    return 0;
}

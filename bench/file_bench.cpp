// The file layer's cost per frame, natively and under Wine, on each folder given (a disk and
// tmpfs): a frame's bytes written straight under its name as the writer did before (create with
// truncation, write, close), under its temporary name and renamed when whole, and the same with
// the data flushed (FlushFileBuffers, fsync) before the rename; 1080p and 4K, uncompressed and
// ZIP (a frame derived from 8-bit video, about a quarter of the raw size), and a file of no bytes
// for the cost of the calls alone. Cases are shuffled in
// every repetition and ratios are taken within a repetition. Then the check of whole files
// (IsWholeExrFile) on the same frames, with the files in the page cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "codec_images.h"
#include "exr/exr_whole_file.h"
#include "frame_writer.h"
#include "exr/frame_plan.h"
#include "platform/file.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The writer hands the file layer a band at a time: about this many bytes of an uncompressed frame.
constexpr size_t kPieceBytes = kExrMinBandRawBytes;

std::u16string Text(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string FramePath(const std::string& directory, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "clip_%05d.exr", frame);
#if defined(_WIN32)
    return directory + "\\" + name;
#else
    return directory + "/" + name;
#endif
}

// The writer's file calls before frames had temporary names: the frame's own name created with
// truncation (readable by others), written, closed.
bool WriteDirectly(const std::string& path, const std::vector<uint8_t>& bytes) {
#if defined(_WIN32)
    const std::u16string name = Text(path);
    // It looked at the attributes of a file in the way first.
    if (GetFileAttributesW(reinterpret_cast<const wchar_t*>(name.c_str())) != INVALID_FILE_ATTRIBUTES) return false;
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool whole = true;
    for (size_t at = 0; at < bytes.size() && whole; at += kPieceBytes) {
        const DWORD piece = static_cast<DWORD>(std::min(kPieceBytes, bytes.size() - at));
        DWORD written = 0;
        whole = WriteFile(file, bytes.data() + at, piece, &written, nullptr) && written == piece;
    }
    return CloseHandle(file) && whole;
#else
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return false;
    bool whole = true;
    for (size_t at = 0; at < bytes.size() && whole; at += kPieceBytes) {
        const size_t piece = std::min(kPieceBytes, bytes.size() - at);
        whole = write(file, bytes.data() + at, piece) == static_cast<ssize_t>(piece);
    }
    return close(file) == 0 && whole;
#endif
}

bool WriteThroughTemporary(const std::string& path, const std::vector<uint8_t>& bytes, bool flush) {
    const std::u16string name = Text(path);
    OutputFile file;
    if (ClaimOutputFile(name.c_str(), &file).state != kFrameClaimed) return false;
    bool whole = true;
    for (size_t at = 0; at < bytes.size() && whole; at += kPieceBytes) {
        whole = WriteOutputFile(file, bytes.data() + at, std::min(kPieceBytes, bytes.size() - at)).ok;
    }
    if (!whole || (flush && !FlushOutputFile(file).ok)) {
        DiscardOutputFile(file);
        return false;
    }
    return CommitOutputFile(file).ok;
}

void RemoveFrames(const std::string& directory, int frames) {
    for (int frame = 0; frame < frames; ++frame) std::remove(FramePath(directory, frame).c_str());
}

// HF64 pixels of a frame derived from 8-bit video, opaque.
std::vector<uint16_t> VideoFrame(int32_t width, int32_t height) {
    codec_images::PlanarImage image = codec_images::MakeImage(codec_images::kVideo8Bit, width, height, "ABGR", 7);
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    const int sampleOfPlane[4] = {3, 2, 1, 0};
    for (int32_t plane = 0; plane < 4; ++plane) {
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
            pixels[i * 4 + sampleOfPlane[plane]] = plane == 0 ? uint16_t{0x3C00} : image.Plane(plane)[i];
        }
    }
    return pixels;
}

struct FrameCase {
    const char* name;
    ExrFrameFormat format;
    std::vector<uint8_t> bytes;
};

// The file the writer makes for format, written once into directory and read back.
std::vector<uint8_t> FileBytes(const ExrFrameFormat& format, const std::string& directory) {
    const std::vector<uint16_t> pixels = VideoFrame(format.width, format.height);
    const std::string path = FramePath(directory, 99999);
    if (WriteExrFrameAs(pixels.data(), format, Text(path).c_str(), 0) != 1) {
        std::fprintf(stderr, "file_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
        std::fclose(file);
    }
    std::remove(path.c_str());
    return bytes;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Spread(const std::vector<double>& values, double scale, const char* format) {
    char text[96];
    const std::string f = std::string(format) + " (" + format + "–" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), scale * Median(values), scale * *std::min_element(values.begin(), values.end()),
                  scale * *std::max_element(values.begin(), values.end()));
    return text;
}

// Rows of the second table, printed after the first.
std::vector<std::string> checkRows;

enum Path { kDirect, kTemporary, kTemporaryFlushed, kPathCount };
const char* const kPathNames[kPathCount] = {"straight under its name", "temporary name, renamed",
                                            "temporary name, flushed, renamed"};

void BenchFolder(const std::string& label, const std::string& directory, std::vector<FrameCase>& cases, int repetitions,
                 int framesPerCase) {
    std::mt19937 order(7);
    for (FrameCase& frame : cases) {
        // ms per frame for each path, and each path over the direct one, per repetition.
        std::vector<double> seconds[kPathCount], ratios[kPathCount];
        // The calls alone take far less time than a frame's bytes: many more files, for the clock.
        const int files = frame.bytes.empty() ? 50 * framesPerCase : framesPerCase;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            std::vector<int> sequence = {kDirect, kTemporary, kTemporaryFlushed};
            std::shuffle(sequence.begin(), sequence.end(), order);
            double taken[kPathCount] = {};
            for (int path : sequence) {
                RemoveFrames(directory, files);
                const double start = Now();
                for (int index = 0; index < files; ++index) {
                    const std::string file = FramePath(directory, index);
                    const bool written = path == kDirect ? WriteDirectly(file, frame.bytes)
                                                         : WriteThroughTemporary(file, frame.bytes, path == kTemporaryFlushed);
                    if (!written) {
                        std::fprintf(stderr, "file_bench: cannot write %s\n", file.c_str());
                        std::exit(1);
                    }
                }
                taken[path] = (Now() - start) / files;
            }
            for (int path = 0; path < kPathCount; ++path) {
                seconds[path].push_back(taken[path]);
                ratios[path].push_back(taken[path] / taken[kDirect]);
            }
        }
        for (int path = 0; path < kPathCount; ++path) {
            std::printf("| %s | %s, %.1f MB | %s | %s | %s |\n", label.c_str(), frame.name, frame.bytes.size() / 1e6,
                        kPathNames[path], Spread(seconds[path], 1e3, "%.3f").c_str(), Spread(ratios[path], 1, "%.3f").c_str());
        }
        std::fflush(stdout);
        RemoveFrames(directory, files);
    }

    // The check of whole files, on the files just written (in the page cache).
    constexpr int kChecks = 200;
    for (FrameCase& frame : cases) {
        if (frame.format.height <= 0) continue;
        RemoveFrames(directory, framesPerCase);
        WriteThroughTemporary(FramePath(directory, 0), frame.bytes, false);
        const std::u16string path = Text(FramePath(directory, 0));
        std::vector<double> runs;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            const double start = Now();
            for (int check = 0; check < kChecks; ++check) {
                if (!IsWholeExrFile(path.c_str(), frame.format)) {
                    std::fprintf(stderr, "file_bench: a whole file fails the check\n");
                    std::exit(1);
                }
            }
            runs.push_back((Now() - start) / kChecks);
        }
        checkRows.push_back("| " + label + " | " + frame.name + " | " + Spread(runs, 1e3, "%.3f") + " |");
    }
    RemoveFrames(directory, framesPerCase);
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 7;
    int framesPerCase = 6;
    std::vector<std::pair<std::string, std::string>> folders;  // label, path
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--quick") {
            repetitions = 3;
            framesPerCase = 3;
        } else if (option == "--repetitions" && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--dir" && i + 1 < argc) {
            const std::string value = argv[++i];
            const size_t equals = value.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "file_bench: --dir takes LABEL=PATH\n");
                return 2;
            }
            folders.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            std::fprintf(stderr, "usage: file_bench [--quick] [--repetitions N] --dir LABEL=PATH...\n");
            return 2;
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: file_bench [--quick] [--repetitions N] --dir LABEL=PATH...\n");
        return 2;
    }
    std::printf("%d frames per case, %d repetitions; medians (min–max), ratios to the write straight under the frame's name\n\n",
                framesPerCase, repetitions);
    std::printf("| folder | frame | path | ms per frame | × straight |\n|---|---|---|---|---|\n");
    for (const auto& folder : folders) {
        std::vector<FrameCase> cases = {
            {"no bytes: the calls alone", {0, 0, kCompressionNone, kDwaLevelDefault, 1, 0}, {}},
            {"1080p uncompressed", {1920, 1080, kCompressionNone, kDwaLevelDefault, 1, 0}, {}},
            {"1080p ZIP", {1920, 1080, kCompressionZip, kDwaLevelDefault, 1, 0}, {}},
            {"4K uncompressed", {3840, 2160, kCompressionNone, kDwaLevelDefault, 1, 0}, {}},
            {"4K ZIP", {3840, 2160, kCompressionZip, kDwaLevelDefault, 1, 0}, {}},
        };
        for (FrameCase& frame : cases) {
            if (frame.format.height > 0) frame.bytes = FileBytes(frame.format, folder.second);
        }
        BenchFolder(folder.first, folder.second, cases, repetitions, framesPerCase);
    }
    std::printf("\n| folder | whole file checked | ms per check |\n|---|---|---|\n");
    for (const std::string& row : checkRows) std::printf("%s\n", row.c_str());
    return 0;
}

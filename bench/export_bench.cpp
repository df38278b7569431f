// One run, every way of writing the same frame: the plain write of the file's bytes (the
// limit), WriteExrFrame with the division off and on for every row path, the writer's loop
// with other write buffers, and OpenEXR's library. Cases are shuffled in every repetition,
// ratios are taken within a repetition, and medians are printed with their min–max.
#include <fcntl.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_frames.h"
#include "frame_writer.h"
#include "exr/pixel_rows.h"

namespace {

// pixels are interleaved RGBA halves, four per pixel. RunSize fills fileBytes from a reference
// file, and both PlainWrite and RegroupAndWrite copy from it.
struct Frame {
    int32_t width, height;
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> fileBytes;  // the file WriteExrFrame writes with the division off
};

// Widens each byte to one char16_t, so only ASCII paths come out right.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Loops because write may take fewer bytes than asked. It returns false on an error or a zero-byte
// write and leaves the rest unwritten. The callers here ignore the result.
bool WriteAll(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// The limit: the finished file's bytes, already in memory, written in 1 MiB chunks.
void PlainWrite(const Frame& frame, const std::string& path) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    constexpr size_t kChunk = 1 << 20;
    // The last chunk is whatever remains. A 2.5 MiB file is written as 1 MiB, 1 MiB, then 0.5 MiB.
    for (size_t at = 0; at < frame.fileBytes.size(); at += kChunk) {
        WriteAll(descriptor, frame.fileBytes.data() + at, std::min(kChunk, frame.fileBytes.size() - at));
    }
    close(descriptor);
}

// The writer's loop (regroup each row into a buffer, write it out when full) with a buffer of
// a given size, on the stack or static, to choose the module's.
uint8_t staticBuffer[4 << 20];

void RegroupAndWrite(const Frame& frame, const std::string& path, uint8_t* buffer, size_t capacity) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const RowPath rowPath = FastestRowPath();
    // The buffer starts with the header and the line offset table, one 8-byte offset per row,
    // copied verbatim from the reference file.
    size_t used = kExrHeaderBytes + 8 * static_cast<size_t>(frame.height);
    std::memcpy(buffer, frame.fileBytes.data(), used);  // header and table, as the writer's are
    // Each uncompressed EXR scanline block is its 8-byte prefix (row number and data size) plus
    // four channels of 2 × width bytes. That makes 8 + 8w, or 30,728 bytes at 3840 wide.
    const size_t blockBytes = 8 + 8 * static_cast<size_t>(frame.width);
    for (int32_t y = 0; y < frame.height; ++y) {
        // The buffer is flushed before a block that would not fit, so a block is never split
        // across two writes.
        if (capacity - used < blockBytes) {
            WriteAll(descriptor, buffer, used);
            used = 0;
        }
        std::memcpy(buffer + used, frame.fileBytes.data() + used, 8);
        uint8_t* at = buffer + used + 8;
        // run is one channel's bytes for one row. The four channel runs follow each other within
        // the block, in the order ChannelRuns is given them.
        const size_t run = 2 * static_cast<size_t>(frame.width);
        // Row y starts y × width × 4 halves into the pixels.
        SplitPixelsIntoChannels(rowPath, frame.pixels.data() + static_cast<size_t>(y) * frame.width * 4, frame.width, 0,
                                ChannelRuns{at, at + run, at + 2 * run, at + 3 * run});
        used += blockBytes;
    }
    WriteAll(descriptor, buffer, used);
    close(descriptor);
}

// The buffer lives on the stack of this call, so kBytes must fit the thread's stack. The cases use
// 64 and 128 KiB.
template <size_t kBytes>
void RegroupAndWriteStack(const Frame& frame, const std::string& path) {
    uint8_t buffer[kBytes];
    RegroupAndWrite(frame, path, buffer, kBytes);
}

// Writes the same frame uncompressed, in increasing Y order. Each slice starts at its sample's
// byte offset 2 × sample (R, G, B, A). The x stride is 8 bytes, one pixel, and the y stride is 8 ×
// width bytes, one row.
void WriteWithOpenExr(const Frame& frame, const std::string& path, int threads) {
    Imf::Header header(frame.width, frame.height);
    header.compression() = Imf::NO_COMPRESSION;
    header.lineOrder() = Imf::INCREASING_Y;
    const char* const names[4] = {"R", "G", "B", "A"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::HALF));
    Imf::OutputFile file(path.c_str(), header, threads);
    Imf::FrameBuffer buffer;
    // Slice takes a non-const char*, but an output file only reads the frame buffer.
    char* base = reinterpret_cast<char*>(const_cast<uint16_t*>(frame.pixels.data()));
    for (int sample = 0; sample < 4; ++sample) {
        buffer.insert(names[sample], Imf::Slice(Imf::HALF, base + 2 * sample, 8, 8 * static_cast<size_t>(frame.width)));
    }
    file.setFrameBuffer(buffer);
    // All rows go out in one call. The file is closed when file leaves scope, still inside the
    // caller's timed run.
    file.writePixels(frame.height);
}

struct Case {
    std::string name;
    std::function<void(const Frame&, const std::string&)> run;
    // milliseconds and ratios gain one entry per repetition. Ratios are taken against the plain
    // write.
    int openExrThreads;  // pool size the case needs set beforehand; -1: no OpenEXR
    std::vector<double> milliseconds, ratios;
};

// Takes a copy, so the caller's order is kept. An even count averages the middle two: {1, 2, 3, 4}
// gives 2.5. It needs at least one value, which main ensures with at least 3 repetitions.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::vector<Case> MakeCases(bool withBuffers) {
    std::vector<Case> cases;
    // The plain write must stay at index 0, because RunSize divides every case's time by
    // seconds[0].
    cases.push_back({"plain write (1 MiB chunks)", PlainWrite, -1, {}, {}});
    for (int divide : {0, 1}) {
        for (int path = 0; path < kRowPathCount; ++path) {
            const RowPath rowPath = static_cast<RowPath>(path);
            // Row paths the CPU cannot run are left out, so the number of cases depends on the
            // machine.
            if (!IsRowPathSupported(rowPath)) continue;
            cases.push_back({std::string("WriteExrFrame ") + (divide ? "divided " : "plain   ") + RowPathName(rowPath),
                             [rowPath, divide](const Frame& frame, const std::string& path) {
                                 WriteExrFrameWithRowPath(frame.pixels.data(), UncompressedFormat(frame.width, frame.height),
                                                          Utf16(path).c_str(), divide, rowPath);
                             },
                             -1, {}, {}});
        }
    }
    if (withBuffers) {
        cases.push_back({"writer loop, 64 KiB stack buffer", RegroupAndWriteStack<64 * 1024>, -1, {}, {}});
        cases.push_back({"writer loop, 128 KiB stack buffer", RegroupAndWriteStack<128 * 1024>, -1, {}, {}});
        for (size_t kib : {256, 512, 1024, 4096}) {
            cases.push_back({"writer loop, " + std::to_string(kib) + " KiB static buffer",
                             [kib](const Frame& f, const std::string& p) { RegroupAndWrite(f, p, staticBuffer, kib * 1024); },
                             -1, {}, {}});
        }
    }
    const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The OpenEXR cases pass the same thread count to OutputFile as RunSize sets for the global
    // pool before running them.
    cases.push_back({"OpenEXR 1 thread", [](const Frame& f, const std::string& p) { WriteWithOpenExr(f, p, 0); }, 0, {}, {}});
    cases.push_back({"OpenEXR " + std::to_string(allThreads) + " threads",
                     [allThreads](const Frame& f, const std::string& p) { WriteWithOpenExr(f, p, allThreads); },
                     allThreads, {}, {}});
    return cases;
}

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void RunSize(const BenchSize& size, int repetitions, bool withBuffers, const std::string& directory, std::mt19937& order) {
    Frame frame{size.width, size.height, MakeBenchFrame(size.width, size.height), {}};
    const std::string reference = directory + "/reference.exr";
    // The last argument 0 turns the division off, which is the file fileBytes must match.
    WriteExrFrame(frame.pixels.data(), frame.width, frame.height, Utf16(reference).c_str(), 0);
    {
        std::FILE* file = std::fopen(reference.c_str(), "rb");
        frame.fileBytes.resize(ExrFileBytes(frame.width, frame.height));
        // The reference file must be exactly ExrFileBytes long. If it is shorter, the run aborts.
        if (std::fread(frame.fileBytes.data(), 1, frame.fileBytes.size(), file) != frame.fileBytes.size()) std::abort();
        std::fclose(file);
        std::remove(reference.c_str());
    }
    std::vector<Case> cases = MakeCases(withBuffers);
    auto pathOf = [&](size_t index) { return directory + "/case" + std::to_string(index) + ".exr"; };
    // Warm-up: every case writes and deletes its file once, untimed, so that no timed run
    // meets memory or disk blocks for the first time.
    for (size_t i = 0; i < cases.size(); ++i) {
        // The pool size is global state and the two OpenEXR cases need different sizes, so it is
        // set before every OpenEXR case.
        if (cases[i].openExrThreads >= 0) Imf::setGlobalThreadCount(cases[i].openExrThreads);
        cases[i].run(frame, pathOf(i));
        std::remove(pathOf(i).c_str());
    }
    std::vector<size_t> sequence(cases.size());
    for (size_t i = 0; i < sequence.size(); ++i) sequence[i] = i;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // The same generator carries on across sizes and repetitions, so each repetition runs the
        // cases in a new order.
        std::shuffle(sequence.begin(), sequence.end(), order);
        std::vector<double> seconds(cases.size());
        for (size_t index : sequence) {
            Case& c = cases[index];
            if (c.openExrThreads >= 0) Imf::setGlobalThreadCount(c.openExrThreads);
            const std::string path = pathOf(index);
            const auto start = std::chrono::steady_clock::now();
            c.run(frame, path);
            seconds[index] = Seconds(std::chrono::steady_clock::now() - start);
            std::remove(path.c_str());
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            cases[i].milliseconds.push_back(1e3 * seconds[i]);
            // Each ratio divides by the plain write's time from the same repetition, so a slow
            // repetition affects both parts of the ratio.
            cases[i].ratios.push_back(seconds[i] / seconds[0]);
        }
    }
    std::printf("\n%s, %zu bytes per file, %d repetitions (median, min-max)\n", size.name, frame.fileBytes.size(),
                repetitions);
    std::printf("| case | ms per frame | GB/s | x plain write |\n|---|---|---|---|\n");
    for (const Case& c : cases) {
        const double ms = Median(c.milliseconds);
        // bytes ÷ ms × 1e-6 gives GB/s. For example, 16,588,800 bytes in 8 ms gives 2.07.
        std::printf("| %s | %.2f (%.2f-%.2f) | %.2f | %.2f (%.2f-%.2f) |\n", c.name.c_str(), ms,
                    *std::min_element(c.milliseconds.begin(), c.milliseconds.end()),
                    *std::max_element(c.milliseconds.begin(), c.milliseconds.end()), frame.fileBytes.size() / ms * 1e-6,
                    Median(c.ratios), *std::min_element(c.ratios.begin(), c.ratios.end()),
                    *std::max_element(c.ratios.begin(), c.ratios.end()));
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double repetitionScale = 1.0;
    bool withBuffers = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        // --quick scales 31, 15, 9, 5 to 10, 5, 3, 1, and the floor of 3 then raises the 1 to 3.
        if (std::strcmp(argv[i], "--quick") == 0) repetitionScale = 0.34;
        else if (std::strcmp(argv[i], "--no-buffers") == 0) withBuffers = false;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: export_bench [--quick] [--no-buffers] [--size WxH]\n");
            return 2;
        }
    }
    // Files go to memory-backed storage by default: the page cache with no disk writeback
    // throttling in the middle of a run, which otherwise makes times swing several-fold.
    const char* base = std::getenv("TAVELIN_BENCH_DIR");
    // TAVELIN_BENCH_DIR overrides the default. Otherwise /dev/shm is used when it exists, else
    // /tmp.
    const std::string root = base != nullptr ? base : std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // The process id keeps runs at the same time apart. The directory is removed at the end of
    // main.
    const std::string directory = root + "/tavelin-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    std::printf("fastest row path: %s; files in %s\n", RowPathName(FastestRowPath()), directory.c_str());
    // A fixed seed makes the shuffled orders the same from run to run.
    std::mt19937 order(20261214);
    // One count per entry of kBenchSizes, by index, so every index used must exist here.
    const int repetitions[] = {31, 15, 9, 5};
    for (size_t i = 0; i < sizeof kBenchSizes / sizeof kBenchSizes[0]; ++i) {
        // --size must equal a size's name exactly. A name that matches none runs nothing and still
        // exits with 0.
        if (!only.empty() && only != kBenchSizes[i].name) continue;
        RunSize(kBenchSizes[i], std::max(3, static_cast<int>(repetitions[i] * repetitionScale)), withBuffers, directory, order);
    }
    std::filesystem::remove_all(directory);
    return 0;
}

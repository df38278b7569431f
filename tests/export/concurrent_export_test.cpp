// Two exports at once on two threads, as two hosts in one process would run them: every file of
// each is byte for byte the file of the same export run alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugin/output_entry.h"
#include "fake_host.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;

bool HOST_CALL SynchronousOutput(HostOutputRecord* record) {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = 0;
    return ExportForHost(record, limits);
}

// One export's frames and the entry it runs through.
struct ExportShape {
    int32_t width, height, frames;
    bool(HOST_CALL* output)(HostOutputRecord* record);
};

FakeHost HostFor(const ExportShape& shape, const ScratchDirectory& directory) {
    FakeHost host;
    host.width = shape.width;
    host.height = shape.height;
    host.frameCount = shape.frames;
    host.path = Text(directory.File("clip.exr"));
    return host;
}

std::string FrameName(int32_t frame) {
    char name[32];
    snprintf(name, sizeof name, "clip_%05d.exr", frame);
    return name;
}

TEST(ConcurrentExports, TwoExportsAtOnceWriteTheFilesOfEachAlone) {
    // A pipelined export beside one written on its host's thread, frames above and below the
    // write buffer's 1 MiB; then both pipelined.
    const ExportShape pairs[2][2] = {{{640, 360, 6, &OutputSequence}, {1000, 40, 9, &SynchronousOutput}},
                                     {{640, 360, 6, &OutputSequence}, {1000, 40, 9, &OutputSequence}}};
    for (const auto& shapes : pairs) {
        std::vector<std::vector<uint8_t>> alone[2];
        for (int e = 0; e < 2; ++e) {
            ScratchDirectory directory;
            FakeHost host = HostFor(shapes[e], directory);
            ASSERT_TRUE(host.Run(shapes[e].output));
            for (int32_t frame = 0; frame < shapes[e].frames; ++frame) alone[e].push_back(ReadBytes(directory.File(FrameName(frame))));
        }
        for (int round = 0; round < 3; ++round) {
            ScratchDirectory directories[2];
            FakeHost hosts[2] = {HostFor(shapes[0], directories[0]), HostFor(shapes[1], directories[1])};
            bool results[2] = {false, false};
            std::thread other([&] { results[1] = hosts[1].Run(shapes[1].output); });
            results[0] = hosts[0].Run(shapes[0].output);
            other.join();
            for (int e = 0; e < 2; ++e) {
                EXPECT_TRUE(results[e]) << "export " << e;
                for (int32_t frame = 0; frame < shapes[e].frames; ++frame) {
                    EXPECT_TRUE(ReadBytes(directories[e].File(FrameName(frame))) == alone[e][frame])
                        << "export " << e << ", frame " << frame << ", round " << round;
                }
            }
        }
    }
}

}  // namespace

// The two ways the compression benchmarks write frames: through the module's export with one
// compression (a host serving the caller's frames), and through an OpenEXR C++ library one file
// after another, as an application writes them. Include after OpenEXR's headers for the second.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/compression.h"

#if defined(TAVELIN_BENCH_MODULE_WRITER)
#include "fake_host.h"
#include "settings/settings.h"

// Exports frameCount frames of width × height through `output` (the host's entry, or one with
// chosen limits) into path (frames named path_00000.exr …), with this compression at DWA level
// 45, alpha written and colour not divided; serve gives frame i's pixels. Exits on failure.
inline void ExportThroughModule(int32_t width, int32_t height, int frameCount, int32_t compression,
                                const std::string& path, std::function<const void*(int32_t)> serve,
                                bool(HOST_CALL* output)(HostOutputRecord*)) {
    ExportSettings settings = SnapshotSettings();
    settings.compression = compression;
    settings.dwaLevel = kDwaLevelDefault;
    settings.writeAlpha = 1;
    settings.divideByAlpha = 0;
    if (ReplaceSettings(settings) != kSettingsAccepted) std::abort();
    testing_host::FakeHost host;
    host.width = width;
    host.height = height;
    host.frameCount = frameCount;
    host.path = std::u16string(path.begin(), path.end());
    host.serve = std::move(serve);
    if (!host.Run(output)) {
        std::fprintf(stderr, "bench: the export failed\n");
        std::exit(1);
    }
}
#endif

#if defined(OPENEXR_VERSION_STRING)
// Writes one frame of width × height RGBA half pixels to path with OpenEXR's library, with this
// compression (its default ZIP level) at DWA level 45, lines in increasing order.
inline void WriteWithOpenExr(const std::string& path, int32_t width, int32_t height, const uint16_t* pixels,
                             int32_t compression) {
    const char* const names[4] = {"R", "G", "B", "A"};
    Imf::Header header(width, height);
    header.compression() = static_cast<Imf::Compression>(compression);
    header.dwaCompressionLevel() = static_cast<float>(kDwaLevelDefault);
    header.lineOrder() = Imf::INCREASING_Y;
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::HALF));
    Imf::OutputFile file(path.c_str(), header);
    Imf::FrameBuffer buffer;
    char* base = reinterpret_cast<char*>(const_cast<uint16_t*>(pixels));
    for (int sample = 0; sample < 4; ++sample) {
        buffer.insert(names[sample], Imf::Slice(Imf::HALF, base + 2 * sample, 8, 8 * static_cast<size_t>(width)));
    }
    file.setFrameBuffer(buffer);
    file.writePixels(height);
}
#endif

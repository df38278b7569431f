// Fuzzes WriteExrFrame on small and extreme geometries, any samples, with or without alpha
// division, and sometimes a write failing at a chosen byte. A file left behind must have the
// exact length, pass OpenEXR's own checker (when its data window is not empty, which OpenEXR
// rejects) and read back through OpenEXR with the samples that went in; no file may be left
// when the writer reports failure.
#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "frame_writer.h"
#include "exr/half_float.h"
#include "file_faults.h"
#include "fuzz_input.h"
#include "fuzz_scratch.h"

namespace {

using fuzz_scratch::Fail;

fuzz_scratch::Scratch scratch;

// Extreme widths, tried only with no rows so that no pixel is read.
constexpr int32_t kExtremeWidths[] = {kExrMaxWidth, kExrMaxWidth + 1, INT32_MAX, INT32_MIN, -1};

void CheckWithOpenExr(const std::vector<uint16_t>& pixels, int32_t width, int32_t height, bool divide) {
    if (Imf::checkOpenEXRFile(scratch.file.c_str(), false, false, true)) Fail("OpenEXR's checker finds a problem");
    try {
        Imf::InputFile file(scratch.file.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        if (window.min.x != 0 || window.min.y != 0 || window.max.x != width - 1 || window.max.y != height - 1) {
            Fail("data window");
        }
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        std::vector<uint16_t> channels[4];
        Imf::FrameBuffer frameBuffer;
        const char* const names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            channels[c].assign(count, 0);
            frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(channels[c].data()), 2,
                                                    2 * static_cast<size_t>(width)));
        }
        file.setFrameBuffer(frameBuffer);
        file.readPixels(0, height - 1);
        for (size_t p = 0; p < count; ++p) {
            const uint16_t alpha = pixels[p * 4 + 3];
            if (channels[3][p] != alpha) Fail("alpha read back differs");
            for (int c = 0; c < 3; ++c) {
                const uint16_t colour = pixels[p * 4 + c];
                const uint16_t expected = divide ? DivideByAlpha(colour, alpha) : colour;
                if (channels[c][p] != expected) Fail("colour read back differs");
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "OpenEXR: %s\n", error.what());
        Fail("OpenEXR cannot read the file back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::Reader input{data, size};
    const uint32_t shape = input.Bytes(1);
    const uint32_t widthByte = input.Bytes(1);
    int32_t height = static_cast<int32_t>(input.Bytes(1) % 36) - 3;
    const uint32_t options = input.Bytes(1);
    const uint32_t faultByte = input.Bytes(3);
    int32_t width = static_cast<int32_t>(widthByte % 70) - 3;
    if ((shape & 7) == 7) {
        width = kExtremeWidths[(shape >> 3) % std::size(kExtremeWidths)];
        if (height > 0) height = 0;
    }
    const int32_t rows = height > 0 ? height : 0;
    const bool divide = (options & 1) != 0;
    const bool inject = (options & 6) == 6;

    // The frame, filled from the data and repeated when the data runs short.
    const size_t sampleCount = width > 0 ? static_cast<size_t>(width) * rows * 4 : 0;
    std::unique_ptr<uint16_t[]> pixels(new uint16_t[sampleCount]);
    std::vector<uint16_t> source;
    while (input.size >= 2) source.push_back(static_cast<uint16_t>(input.Bytes(2)));
    for (size_t i = 0; i < sampleCount; ++i) pixels[i] = source.empty() ? 0x3C00 : source[i % source.size()];

    const bool carried = width >= 0 && width <= kExrMaxWidth;
    const uint64_t fileBytes = ExrFileBytes(width, height);  // divided or not
    unlink(scratch.file.c_str());
    // A width the file cannot carry has no file, and so no byte to fail at.
    FileFaults byteFault{};
    byteFault.faultyFile = 1;
    byteFault.failingByte = fileBytes > 0 ? faultByte % fileBytes : 0;
    if (inject) SetFileFaults(byteFault);
    const int32_t result = WriteExrFrame(pixels.get(), width, height, scratch.filePath.c_str(), divide ? 1 : 0);
    SetFileFaults(FileFaults{});

    const bool exists = access(scratch.file.c_str(), F_OK) == 0;
    if (result != 0 && result != 1) Fail("result neither 0 nor 1");
    if (result != (carried && !inject ? 1 : 0)) Fail("unexpected result");
    if (exists != (result == 1)) Fail(result == 1 ? "success without a file" : "a file left after failure");
    if (scratch.EntryCount() != (exists ? 1u : 0u)) Fail("a temporary file left behind");
    if (!exists) return 0;
    if (std::filesystem::file_size(scratch.file) != fileBytes) Fail("file length");
    if (width > 0 && height > 0) {
        std::vector<uint16_t> frame(pixels.get(), pixels.get() + sampleCount);
        CheckWithOpenExr(frame, width, height, divide);
    }
    return 0;
}

// Checks a frame file with OpenEXR: checkOpenEXRFile (every read path of the library and its
// core checks), then the header fields and the pixels read back through Imf::InputFile.
#include "exr_verify.h"

#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

std::string Describe(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

uint64_t ExpectedFileBytes(int32_t width, int32_t height) {
    if (height <= 0) return 331;
    return 331 + 8ull * static_cast<uint64_t>(height) + static_cast<uint64_t>(height) * (8 + 8ull * static_cast<uint64_t>(width));
}

std::string VerifyHeaderAndPixels(const ExpectedFrame& expected) {
    Imf::InputFile file(expected.path.c_str());
    const Imf::Header& header = file.header();
    const Imath::Box2i data = header.dataWindow();
    const Imath::Box2i display = header.displayWindow();
    if (data.min.x != 0 || data.min.y != 0 || data.max.x != expected.width - 1 || data.max.y != expected.height - 1) {
        return Describe("data window (%lld,%lld)-(%lld,%lld)", data.min.x, data.min.y, data.max.x, data.max.y);
    }
    if (display != data) return "display window differs from data window";
    if (header.compression() != Imf::NO_COMPRESSION) return "compressed";
    if (header.lineOrder() != Imf::INCREASING_Y) return "line order is not increasing y";
    std::string channels;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
        if (channel.channel().type != Imf::HALF) return std::string("channel ") + channel.name() + " is not HALF";
        channels += channel.name();
    }
    if (channels != "ABGR") return "channels are " + channels + ", not A B G R";

    // Read back into the host's own layout, so the comparison is one of bit patterns.
    const size_t pixelCount = static_cast<size_t>(expected.width) * static_cast<size_t>(expected.height);
    std::vector<uint16_t> read(pixelCount * 4, 0xFFFF);
    std::vector<uint16_t> wanted(pixelCount * 4);
    FillClipFrame(expected.clip, expected.width, expected.height, expected.frame, wanted.data());
    Imf::FrameBuffer frameBuffer;
    const char* const names[] = {"R", "G", "B", "A"};
    for (int sample = 0; sample < 4; ++sample) {
        frameBuffer.insert(names[sample], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(read.data() + sample), 8,
                                                     8 * static_cast<size_t>(expected.width)));
    }
    file.setFrameBuffer(frameBuffer);
    file.readPixels(0, expected.height - 1);
    for (size_t i = 0; i < read.size(); ++i) {
        if (read[i] != wanted[i]) {
            const long long pixel = static_cast<long long>(i / 4);
            return Describe("pixel (%lld,%lld) channel %lld holds 0x%llx", pixel % expected.width, pixel / expected.width,
                            static_cast<long long>(i % 4), read[i]) +
                   Describe(", expected 0x%llx", wanted[i]);
        }
    }
    return std::string();
}

}  // namespace

std::string VerifyExrFrame(const ExpectedFrame& expected) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(expected.path, error);
    if (error) return "missing";
    const uint64_t wantedSize = ExpectedFileBytes(expected.width, expected.height);
    if (size != wantedSize) return Describe("%lld bytes, expected %lld", static_cast<long long>(size), static_cast<long long>(wantedSize));

    // checkOpenEXRFile returns true when some read path found the file at fault.
    const bool faulty = Imf::checkOpenEXRFile(expected.path.c_str(), false, false, true);
    if (!expected.readable) return faulty ? std::string() : "OpenEXR accepts a file it should refuse";
    if (faulty) return "OpenEXR's file check reports a fault";
    try {
        return VerifyHeaderAndPixels(expected);
    } catch (const std::exception& exception) {
        return std::string("OpenEXR cannot read it: ") + exception.what();
    }
}

bool ParseManifestLine(const std::string& line, const std::string& root, ExpectedFrame* expected) {
    std::istringstream fields(line);
    std::string path;
    std::string clip;
    std::string readable;
    if (!(fields >> path >> clip >> expected->width >> expected->height >> expected->frame >> readable)) return false;
    if (!ParseClipKind(clip.c_str(), &expected->clip)) return false;
    if (readable != "readable" && readable != "refused") return false;
    expected->readable = readable == "readable";
    expected->path = (std::filesystem::path(root) / path).string();
    return true;
}

// Checks a frame file with OpenEXR: the layout of header, offset table and chunks read here byte
// by byte, checkOpenEXRFile (every read path of the library and of its C core), the header fields
// through Imf::InputFile, then the pixels: bit for bit what went in for the lossless
// compressions, what OpenEXR's own file of the same pixels decodes to for the lossy ones.
#include "exr_verify.h"

#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfFloatAttribute.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <vector>

#include "codec_images.h"
#include "exr/half_float.h"
#include "exr_memory.h"
#include "test_files.h"

namespace {

// What the file format fixes for each compression, in the order of its numbers.
struct CompressionFacts {
    const char* name;  // as OpenEXR's tools name it
    Imf::Compression openExr;
    int32_t linesPerChunk;
    bool lossless;  // on half samples
};

const CompressionFacts kCompressionFacts[] = {
    {"none", Imf::NO_COMPRESSION, 1, true},    {"rle", Imf::RLE_COMPRESSION, 1, true},
    {"zips", Imf::ZIPS_COMPRESSION, 1, true},  {"zip", Imf::ZIP_COMPRESSION, 16, true},
    {"piz", Imf::PIZ_COMPRESSION, 32, true},   {"pxr24", Imf::PXR24_COMPRESSION, 16, true},
    {"b44", Imf::B44_COMPRESSION, 32, false},  {"b44a", Imf::B44A_COMPRESSION, 32, false},
    {"dwaa", Imf::DWAA_COMPRESSION, 32, false}, {"dwab", Imf::DWAB_COMPRESSION, 256, false},
};
static_assert(std::size(kCompressionFacts) == kCompressionCount, "one row per compression");

std::string Describe(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0,
                     long long e = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

uint64_t Load(const std::vector<uint8_t>& file, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + static_cast<size_t>(i)];
    return value;
}

// Returns the header's length: magic and version, attributes (name, type, size, value), up to
// the empty name that ends them; 0 when the bytes end first.
size_t HeaderLength(const std::vector<uint8_t>& file) {
    size_t at = 8;
    for (;;) {
        const size_t name = at;
        while (at < file.size() && file[at] != 0) ++at;
        if (at >= file.size()) return 0;
        if (at++ == name) return at;
        while (at < file.size() && file[at] != 0) ++at;  // the type
        if (at + 5 > file.size()) return 0;
        at += 1 + 4 + Load(file, at + 1, 4);
    }
}

// The bytes around the pixels: magic, version, the fixed 331-byte header of uncompressed RGBA
// (divided or not), an offset table pointing at each chunk in turn, each chunk's first line and a
// byte count no larger than its lines raw (exactly that uncompressed), and nothing after the last
// chunk.
std::string VerifyLayout(const std::vector<uint8_t>& file, const ExpectedFrame& expected) {
    if (file.size() < 8 || Load(file, 0, 4) != 20000630 || Load(file, 4, 4) != 2) return "not a version 2 scanline file";
    const size_t headerBytes = HeaderLength(file);
    if (headerBytes == 0) return "the header runs past the end of the file";
    if (expected.compression == kCompressionNone && expected.alpha && headerBytes != 331) {
        return Describe("a header of %lld bytes, not the fixed 331", static_cast<long long>(headerBytes));
    }
    const CompressionFacts& facts = kCompressionFacts[expected.compression];
    const int32_t chunks = expected.height > 0 ? (expected.height + facts.linesPerChunk - 1) / facts.linesPerChunk : 0;
    const uint64_t lineBytes = (expected.alpha ? 4u : 3u) * 2u * static_cast<uint64_t>(expected.width > 0 ? expected.width : 0);
    uint64_t at = headerBytes + 8 * static_cast<uint64_t>(chunks);
    for (int32_t chunk = 0; chunk < chunks; ++chunk) {
        if (at + 8 > file.size()) return Describe("chunk %lld starts past the end of the file", chunk);
        const uint64_t offset = Load(file, headerBytes + 8 * static_cast<size_t>(chunk), 8);
        if (offset != at) return Describe("chunk %lld's offset is %lld, expected %lld", chunk, offset, at);
        const int32_t firstLine = chunk * facts.linesPerChunk;
        const int32_t lines = std::min(facts.linesPerChunk, expected.height - firstLine);
        const uint64_t y = Load(file, at, 4);
        if (y != static_cast<uint64_t>(firstLine)) return Describe("chunk %lld says y %lld, expected %lld", chunk, y, firstLine);
        const uint64_t stored = Load(file, at + 4, 4);
        const uint64_t raw = lines * lineBytes;
        if (stored > raw || (expected.compression == kCompressionNone && stored != raw)) {
            return Describe("chunk %lld holds %lld bytes for %lld raw", chunk, stored, raw);
        }
        at += 8 + stored;
    }
    if (at != file.size()) return Describe("%lld bytes, the chunks end at %lld", static_cast<long long>(file.size()), at);
    return std::string();
}

std::string VerifyHeader(const Imf::Header& header, const ExpectedFrame& expected) {
    const Imath::Box2i data = header.dataWindow();
    const Imath::Box2i display = header.displayWindow();
    if (data.min.x != 0 || data.min.y != 0 || data.max.x != expected.width - 1 || data.max.y != expected.height - 1) {
        return Describe("data window (%lld,%lld)-(%lld,%lld)", data.min.x, data.min.y, data.max.x, data.max.y);
    }
    if (display != data) return "display window differs from data window";
    const CompressionFacts& facts = kCompressionFacts[expected.compression];
    if (header.compression() != facts.openExr) {
        return Describe("compression %lld, expected %lld", header.compression(), facts.openExr);
    }
    const bool dwa = expected.compression == kCompressionDwaa || expected.compression == kCompressionDwab;
    const Imf::FloatAttribute* level = header.findTypedAttribute<Imf::FloatAttribute>("dwaCompressionLevel");
    if ((level != nullptr) != dwa) return dwa ? "no dwaCompressionLevel" : "a dwaCompressionLevel without DWA";
    // Only the attribute tells: OpenEXR 3.1 leaves Header::dwaCompressionLevel() at its default
    // in a header read from a file (it is what its compressor takes when writing).
    if (dwa && level->value() != static_cast<float>(expected.dwaLevel)) {
        return Describe("DWA level %lld, expected %lld", static_cast<long long>(level->value()), expected.dwaLevel);
    }
    // Divided colour is recorded in every header but the fixed one of uncompressed RGBA.
    const bool fixedLayout = expected.compression == kCompressionNone && expected.alpha;
    const Imf::StringAttribute* division = header.findTypedAttribute<Imf::StringAttribute>("dividedByAlpha");
    if ((division != nullptr) != (expected.divideByAlpha && !fixedLayout)) {
        if (fixedLayout) return "a dividedByAlpha in the fixed layout";
        return expected.divideByAlpha ? "no dividedByAlpha" : "a dividedByAlpha without the division";
    }
    if (division != nullptr && division->value() != "RGB") return "dividedByAlpha is \"" + division->value() + "\", not \"RGB\"";
    if (header.lineOrder() != Imf::INCREASING_Y) return "line order is not increasing y";
    std::string channels;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
        const Imf::Channel& entry = channel.channel();
        if (entry.type != Imf::HALF) return std::string("channel ") + channel.name() + " is not HALF";
        if (entry.xSampling != 1 || entry.ySampling != 1 || entry.pLinear) {
            return std::string("channel ") + channel.name() + " is subsampled or linear";
        }
        channels += channel.name();
    }
    const char* wanted = expected.alpha ? "ABGR" : "BGR";
    if (channels != wanted) return "channels are " + channels + ", not " + wanted;
    return std::string();
}

// The samples that go into the file, as planes of its channels: divided by alpha when asked.
codec_images::PlanarImage WrittenImage(const ExpectedFrame& expected, const uint16_t* hostPixels) {
    const bool hasPixels = expected.width > 0 && expected.height > 0;
    std::vector<uint16_t> written(hostPixels, hostPixels + (hasPixels ? static_cast<size_t>(expected.width) * expected.height * 4 : 0));
    if (expected.divideByAlpha) {
        for (size_t pixel = 0; pixel < written.size(); pixel += 4) {
            for (size_t sample = 0; sample < 3; ++sample) {
                written[pixel + sample] = DivideByAlpha(written[pixel + sample], written[pixel + 3]);
            }
        }
    }
    return codec_images::FromHostPixels(written.data(), hasPixels ? expected.width : 0,
                                        hasPixels ? expected.height : 0, expected.alpha);
}

std::string VerifyPixels(const std::vector<uint8_t>& file, const ExpectedFrame& expected,
                         const codec_images::PlanarImage& wanted) {
    const codec_images::PlanarImage read = exr_memory::ReadImage(file, wanted.channels);
    for (int32_t c = 0; c < static_cast<int32_t>(wanted.channels.size()); ++c) {
        for (int32_t y = 0; y < expected.height; ++y) {
            for (int32_t x = 0; x < expected.width; ++x) {
                if (read.At(c, x, y) == wanted.At(c, x, y)) continue;
                return Describe("pixel (%lld,%lld) channel %c holds 0x%llx", x, y, wanted.channels[c], read.At(c, x, y)) +
                       Describe(", expected 0x%llx", wanted.At(c, x, y));
            }
        }
    }
    return std::string();
}

// Returns true when some read path of OpenEXR's file check (with its C core's, or without)
// finds the file at fault.
bool FailsCheck(const std::vector<uint8_t>& file, bool withCore) {
    return Imf::checkOpenEXRFile(reinterpret_cast<const char*>(file.data()), file.size(), false, false, withCore);
}

}  // namespace

std::string VerifyExrPixels(const ExpectedFrame& expected, const uint16_t* hostPixels) {
    if (expected.compression < kCompressionNone || expected.compression >= kCompressionCount) return "unknown compression";
    const std::vector<uint8_t> file = testing_files::ReadBytes(expected.path);
    if (file.empty()) return std::filesystem::exists(expected.path) ? "empty" : "missing";
    const std::string layout = VerifyLayout(file, expected);
    if (!layout.empty()) return layout;

    const bool faulty = FailsCheck(file, true);
    if (!expected.readable) return faulty ? std::string() : "OpenEXR accepts a file it should refuse";
    try {
        const codec_images::PlanarImage written = WrittenImage(expected, hostPixels);
        const bool lossless = kCompressionFacts[expected.compression].lossless;
        // The lossy compressions' reference: OpenEXR's library writes the same samples itself.
        const std::vector<uint8_t> reference =
            lossless ? std::vector<uint8_t>()
                     : exr_memory::WriteWithLibrary(written, expected.compression, static_cast<float>(expected.dwaLevel));
        // OpenEXR's C core (3.1) cannot decode DWA, nor B44 in some frames narrower than a block,
        // and its check then fails the library's own file of the same samples too: such a file
        // must pass every other read path.
        if (faulty && (lossless || FailsCheck(file, false) || !FailsCheck(reference, true))) {
            return "OpenEXR's file check reports a fault";
        }
        exr_memory::InputBytes stream(file);
        Imf::InputFile input(stream, 1);
        const std::string header = VerifyHeader(input.header(), expected);
        if (!header.empty()) return header;
        return VerifyPixels(file, expected, lossless ? written : exr_memory::ReadImage(reference, written.channels));
    } catch (const std::exception& exception) {
        return std::string("OpenEXR cannot read it: ") + exception.what();
    }
}

std::string VerifyExrFrame(const ExpectedFrame& expected) {
    const bool hasPixels = expected.width > 0 && expected.height > 0;
    std::vector<uint16_t> pixels(hasPixels ? static_cast<size_t>(expected.width) * expected.height * 4 : 0);
    FillClipFrame(expected.clip, expected.width, expected.height, expected.frame, pixels.data());
    return VerifyExrPixels(expected, pixels.data());
}

int32_t CompressionNamed(const std::string& name) {
    for (int32_t compression = 0; compression < kCompressionCount; ++compression) {
        if (name == kCompressionFacts[compression].name) return compression;
    }
    return -1;
}

bool ParseManifestLine(const std::string& line, const std::string& root, ExpectedFrame* expected) {
    std::istringstream fields(line);
    std::string path;
    std::string clip;
    std::string readable;
    *expected = ExpectedFrame{};
    if (!(fields >> path >> clip >> expected->width >> expected->height >> expected->frame >> readable)) return false;
    if (!ParseClipKind(clip.c_str(), &expected->clip)) return false;
    if (readable != "readable" && readable != "refused") return false;
    expected->readable = readable == "readable";
    expected->path = (std::filesystem::path(root) / path).string();
    for (std::string option; fields >> option;) {
        const size_t equals = option.find('=');
        const std::string key = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : option.substr(equals + 1);
        if (key == "compression" && CompressionNamed(value) >= 0) {
            expected->compression = CompressionNamed(value);
        } else if (key == "dwa-level" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
                   value.size() <= 4) {
            expected->dwaLevel = std::stoi(value);
        } else if ((key == "alpha" || key == "divide") && (value == "on" || value == "off")) {
            (key == "alpha" ? expected->alpha : expected->divideByAlpha) = value == "on";
        } else {
            return false;
        }
    }
    return true;
}

// One table of attributes, in the sorted order OpenEXR writes them, turned into header bytes by
// one constexpr routine: the compiler proves the uncompressed RGBA header is 331 bytes.
#include "exr/exr_header.h"

#include <string.h>

#include "common/compression.h"
#include "common/export_settings.h"

namespace {

constexpr uint32_t kExrMagic = 20000630;
constexpr uint32_t kExrVersion = 2;  // version 2, no flags: single-part scanline, short names
constexpr int32_t kPixelTypeHalf = 1;
constexpr int32_t kChannelEntryBytes = 2 + 4 + 1 + 3 + 4 + 4;  // name, type, pLinear, reserved, sampling
constexpr int32_t kBox2iBytes = 16;
constexpr uint32_t kFloatOne = 0x3F800000;
static_assert(kChannelEntryBytes == 18, "chlist entry layout");

struct HeaderBytes {
    uint8_t bytes[kExrHeaderCapacity];
    size_t length;
};

constexpr void PutByte(HeaderBytes& header, uint32_t byte) {
    header.bytes[header.length++] = static_cast<uint8_t>(byte);
}

constexpr void PutUint32(HeaderBytes& header, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) PutByte(header, value >> shift);
}

constexpr void PutName(HeaderBytes& header, const char* text) {
    for (; *text != 0; ++text) PutByte(header, static_cast<uint8_t>(*text));
    PutByte(header, 0);
}

constexpr void PutAttribute(HeaderBytes& header, const char* name, const char* type, int32_t size) {
    PutName(header, name);
    PutName(header, type);
    PutUint32(header, static_cast<uint32_t>(size));
}

constexpr void PutBox(HeaderBytes& header, int32_t width, int32_t height) {
    PutUint32(header, 0);
    PutUint32(header, 0);
    PutUint32(header, static_cast<uint32_t>(width) - 1u);
    PutUint32(header, static_cast<uint32_t>(height) - 1u);
}

// Whether format's header records its division: divided colour in every format but the fixed
// uncompressed four-channel layout, whose bytes are the same divided or not.
constexpr bool RecordsDivision(const ExrFrameFormat& format) {
    const bool fixedLayout = format.compression == kCompressionNone && format.writeAlpha != 0;
    return format.divideByAlpha != 0 && !fixedLayout;
}

// The attributes, sorted by name as OpenEXR writes them; dwaCompressionLevel only for DWA,
// dividedByAlpha only for divided colour outside the fixed layout.
constexpr HeaderBytes BuildHeader(const ExrFrameFormat& format) {
    HeaderBytes header{};
    const ExrChannelList channels = ExrChannels(format);
    PutUint32(header, kExrMagic);
    PutUint32(header, kExrVersion);
    PutAttribute(header, "channels", "chlist", channels.count * kChannelEntryBytes + 1);
    for (int32_t i = 0; i < channels.count; ++i) {
        PutByte(header, static_cast<uint8_t>(channels.names[i]));
        PutByte(header, 0);
        PutUint32(header, kPixelTypeHalf);
        for (int k = 0; k < 4; ++k) PutByte(header, 0);  // pLinear and three reserved bytes
        PutUint32(header, 1);                             // x sampling
        PutUint32(header, 1);                             // y sampling
    }
    PutByte(header, 0);
    PutAttribute(header, "compression", "compression", 1);
    PutByte(header, static_cast<uint32_t>(format.compression));
    PutAttribute(header, "dataWindow", "box2i", kBox2iBytes);
    PutBox(header, format.width, format.height);
    PutAttribute(header, "displayWindow", "box2i", kBox2iBytes);
    PutBox(header, format.width, format.height);
    if (RecordsDivision(format)) {
        // A string's size is its length; no terminator is stored.
        PutAttribute(header, kExrDividedByAlphaName, "string", sizeof kExrDividedByAlphaValue - 1);
        for (const char* at = kExrDividedByAlphaValue; *at != 0; ++at) PutByte(header, static_cast<uint8_t>(*at));
    }
    if (IsDwaFamily(format.compression)) {
        PutAttribute(header, "dwaCompressionLevel", "float", 4);
        PutUint32(header, __builtin_bit_cast(uint32_t, static_cast<float>(format.dwaLevel)));
    }
    PutAttribute(header, "lineOrder", "lineOrder", 1);
    PutByte(header, 0);  // increasing y
    PutAttribute(header, "pixelAspectRatio", "float", 4);
    PutUint32(header, kFloatOne);
    PutAttribute(header, "screenWindowCenter", "v2f", 8);
    PutUint32(header, 0);
    PutUint32(header, 0);
    PutAttribute(header, "screenWindowWidth", "float", 4);
    PutUint32(header, kFloatOne);
    PutByte(header, 0);  // end of the header
    return header;
}

static_assert(BuildHeader(ExrFrameFormat{1920, 1080, kCompressionNone, kDwaLevelDefault, 1, 0}).length ==
                  kExrHeaderBytes &&
                  BuildHeader(ExrFrameFormat{1920, 1080, kCompressionNone, kDwaLevelDefault, 1, 1}).length ==
                      kExrHeaderBytes,
              "the uncompressed RGBA header is 331 bytes, divided or not");
static_assert(BuildHeader(ExrFrameFormat{1, 1, kCompressionDwab, kDwaLevelMax, 1, 1}).length <= kExrHeaderCapacity,
              "the longest header fits its capacity");
// Sorted after displayWindow and before dwaCompressionLevel, as OpenEXR orders names.
static_assert(__builtin_strcmp("displayWindow", kExrDividedByAlphaName) < 0 &&
                  __builtin_strcmp(kExrDividedByAlphaName, "dwaCompressionLevel") < 0,
              "dividedByAlpha sits in the header's sorted order");

}  // namespace

size_t ExrHeaderBytes(const ExrFrameFormat& format) { return BuildHeader(format).length; }

size_t BuildExrHeader(const ExrFrameFormat& format, uint8_t* bytes, size_t capacity) {
    if (capacity < kExrHeaderCapacity) return 0;
    if (format.compression < kCompressionNone || format.compression >= kCompressionCount) return 0;
    const HeaderBytes header = BuildHeader(format);
    memcpy(bytes, header.bytes, header.length);
    return header.length;
}

ExrFrameFormat ExrFrameFormatOf(const ExportSettings& settings, int32_t width, int32_t height) {
    const bool known = settings.compression > kCompressionNone && settings.compression < kCompressionCount;
    return ExrFrameFormat{width, height, known ? settings.compression : kCompressionNone,
                          settings.dwaLevel, settings.writeAlpha != 0 ? 1 : 0, settings.divideByAlpha != 0 ? 1 : 0};
}

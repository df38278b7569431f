// The uncompressed RGBA file of a frame, put together here byte by byte from the file format
// alone (none of the writer's code): the 331-byte header whose only variable bytes are the two
// windows, the offset table, and one block per line of A, B, G and R runs. Tests compare what
// the writer and the module write against it, divided by alpha or not.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace fixed_layout {

// Bytes of the header, whatever the frame and whether its colour was divided.
constexpr size_t kHeaderBytes = 331;

struct Bytes {
    std::vector<uint8_t> bytes;
    void U8(uint8_t value) { bytes.push_back(value); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
    }
    void U64(uint64_t value) {
        for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
    }
    void Text(const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text) + 1); }
    void Attribute(const char* name, const char* type, const Bytes& value) {
        Text(name);
        Text(type);
        U32(static_cast<uint32_t>(value.bytes.size()));
        bytes.insert(bytes.end(), value.bytes.begin(), value.bytes.end());
    }
};

// Returns the header of a width × height frame: magic, version 2, the eight attributes in their
// order, the closing 0.
inline std::vector<uint8_t> Header(int32_t width, int32_t height) {
    Bytes header;
    header.U32(20000630);
    header.U32(2);
    Bytes channels;
    for (const char* name : {"A", "B", "G", "R"}) {
        channels.Text(name);
        channels.U32(1);                             // HALF
        for (int i = 0; i < 4; ++i) channels.U8(0);  // pLinear, reserved
        channels.U32(1);                             // x and y sampling
        channels.U32(1);
    }
    channels.U8(0);
    Bytes zero;
    zero.U8(0);
    Bytes window;
    for (int32_t value : {0, 0, width - 1, height - 1}) window.U32(static_cast<uint32_t>(value));
    Bytes one;
    one.U32(0x3F800000);
    Bytes centre;
    centre.U64(0);
    header.Attribute("channels", "chlist", channels);
    header.Attribute("compression", "compression", zero);
    header.Attribute("dataWindow", "box2i", window);
    header.Attribute("displayWindow", "box2i", window);
    header.Attribute("lineOrder", "lineOrder", zero);
    header.Attribute("pixelAspectRatio", "float", one);
    header.Attribute("screenWindowCenter", "v2f", centre);
    header.Attribute("screenWindowWidth", "float", one);
    header.U8(0);
    return header.bytes;
}

// Returns the whole file of a width × height frame whose samples are to be written as written
// holds them: HF64 pixels (R, G, B, A), rows top first, the colour already divided when the
// division is on. With height ≤ 0 the header alone.
inline std::vector<uint8_t> File(const uint16_t* written, int32_t width, int32_t height) {
    Bytes file;
    file.bytes = Header(width, height);
    const uint64_t blockBytes = 8 + 8 * static_cast<uint64_t>(width);
    for (int32_t y = 0; y < height; ++y) file.U64(kHeaderBytes + 8 * static_cast<uint64_t>(height) + y * blockBytes);
    for (int32_t y = 0; y < height; ++y) {
        file.U32(static_cast<uint32_t>(y));
        file.U32(static_cast<uint32_t>(8 * width));
        for (int sample : {3, 2, 1, 0}) {
            for (int32_t x = 0; x < width; ++x) file.U16(written[(static_cast<size_t>(y) * width + x) * 4 + sample]);
        }
    }
    return file.bytes;
}

}  // namespace fixed_layout

// EXR files in memory for the codec's tests: chunks wrapped into a file by OpenEXR's C core,
// and files written and read by OpenEXR's C++ library, each independent of the codec.
#pragma once
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <openexr.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec_images.h"
#include "exr/exr_header.h"

namespace exr_memory {

class InputBytes : public Imf::IStream {
  public:
    explicit InputBytes(const std::vector<uint8_t>& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        if (n < 0 || position_ + static_cast<uint64_t>(n) > bytes_.size()) throw std::runtime_error("read past the end");
        std::memcpy(c, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<uint64_t>(n);
        return position_ < bytes_.size();
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }

  private:
    const std::vector<uint8_t>& bytes_;
    uint64_t position_ = 0;
};

class OutputBytes : public Imf::OStream {
  public:
    explicit OutputBytes(std::vector<uint8_t>& bytes) : Imf::OStream("memory"), bytes_(bytes) {}
    void write(const char c[], int n) override {
        if (bytes_.size() < position_ + static_cast<uint64_t>(n)) bytes_.resize(position_ + static_cast<uint64_t>(n));
        std::memcpy(bytes_.data() + position_, c, static_cast<size_t>(n));
        position_ += static_cast<uint64_t>(n);
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = position; }

  private:
    std::vector<uint8_t>& bytes_;
    uint64_t position_ = 0;
};

// One chunk as the file stores it: compressed, or raw when compression did not make it smaller.
struct StoredChunk {
    int32_t firstLine;
    std::vector<uint8_t> bytes;
};

inline int64_t WriteAt(exr_const_context_t, void* userData, const void* buffer, uint64_t size, uint64_t offset,
                       exr_stream_error_func_ptr_t) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(userData);
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, buffer, size);
    return static_cast<int64_t>(size);
}

// A single-part scanline file of the image's geometry, channels (HALF, not linear) and
// compression holding the given chunks as they are, laid out by OpenEXR's C core.
inline std::vector<uint8_t> WrapChunks(const codec_images::PlanarImage& image, int32_t compression,
                                       const std::vector<StoredChunk>& chunks) {
    std::vector<uint8_t> file;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &file;
    init.write_fn = WriteAt;
    exr_context_t context = nullptr;
    int part = 0;
    auto check = [&](exr_result_t result, const char* what) {
        if (result != EXR_ERR_SUCCESS) throw std::runtime_error(std::string("OpenEXR core: ") + what);
    };
    check(exr_start_write(&context, "memory", EXR_WRITE_FILE_DIRECTLY, &init), "start");
    check(exr_add_part(context, "", EXR_STORAGE_SCANLINE, &part), "part");
    check(exr_initialize_required_attr_simple(context, part, image.width, image.height,
                                              static_cast<exr_compression_t>(compression)),
          "attributes");
    for (char name : image.channels) {
        const char channel[2] = {name, '\0'};
        check(exr_add_channel(context, part, channel, EXR_PIXEL_HALF, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1), "channel");
    }
    check(exr_write_header(context), "header");
    for (const StoredChunk& chunk : chunks) {
        check(exr_write_scanline_chunk(context, part, chunk.firstLine, chunk.bytes.data(), chunk.bytes.size()),
              "chunk");
    }
    check(exr_finish(&context), "finish");
    return file;
}

// A file of the writer's own header for the image (channels A, B, G, R or B, G, R) with the given
// compression and level, then its offset table and the chunks as they are.
inline std::vector<uint8_t> WrapChunksWithHeader(const codec_images::PlanarImage& image, int32_t compression,
                                                 int32_t dwaLevel, const std::vector<StoredChunk>& chunks) {
    const ExrFrameFormat format{image.width, image.height, compression, dwaLevel, image.channels == "ABGR" ? 1 : 0, 0};
    if (image.channels != "ABGR" && image.channels != "BGR") throw std::runtime_error("no header for these channels");
    std::vector<uint8_t> file(kExrHeaderCapacity);
    const size_t headerBytes = BuildExrHeader(format, file.data(), file.size());
    if (headerBytes == 0) throw std::runtime_error("BuildExrHeader refused the format");
    file.resize(headerBytes + 8 * chunks.size());
    auto put = [&file](size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    for (size_t i = 0; i < chunks.size(); ++i) {
        put(headerBytes + 8 * i, file.size(), 8);
        const size_t at = file.size();
        file.resize(at + 8 + chunks[i].bytes.size());
        put(at, static_cast<uint32_t>(chunks[i].firstLine), 4);
        put(at + 4, chunks[i].bytes.size(), 4);
        std::memcpy(file.data() + at + 8, chunks[i].bytes.data(), chunks[i].bytes.size());
    }
    return file;
}

// The image read from a file by OpenEXR's C++ library, as HALF planes of the given channels.
inline codec_images::PlanarImage ReadImage(const std::vector<uint8_t>& file, const std::string& channels) {
    InputBytes stream(file);
    Imf::InputFile input(stream, 1);
    const Imath::Box2i window = input.header().dataWindow();
    codec_images::PlanarImage image;
    image.width = window.max.x - window.min.x + 1;
    image.height = window.max.y - window.min.y + 1;
    image.channels = channels;
    image.samples.assign(static_cast<size_t>(image.width) * image.height * channels.size(), 0);
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < channels.size(); ++c) {
        char* base = reinterpret_cast<char*>(image.Plane(static_cast<int32_t>(c)));
        frame.insert(std::string(1, channels[c]),
                     Imf::Slice(Imf::HALF, base, sizeof(uint16_t), sizeof(uint16_t) * image.width));
    }
    input.setFrameBuffer(frame);
    input.readPixels(window.min.y, window.max.y);
    return image;
}

// The image written by OpenEXR's C++ library with a compression (and DWA level).
inline std::vector<uint8_t> WriteWithLibrary(const codec_images::PlanarImage& image, int32_t compression,
                                             float dwaLevel) {
    std::vector<uint8_t> file;
    Imf::Header header(image.width, image.height);
    header.compression() = static_cast<Imf::Compression>(compression);
    header.dwaCompressionLevel() = dwaLevel;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < image.channels.size(); ++c) {
        const std::string name(1, image.channels[c]);
        header.channels().insert(name, Imf::Channel(Imf::HALF));
        const char* base = reinterpret_cast<const char*>(image.Plane(static_cast<int32_t>(c)));
        frame.insert(name, Imf::Slice(Imf::HALF, const_cast<char*>(base), sizeof(uint16_t),
                                      sizeof(uint16_t) * image.width));
    }
    OutputBytes stream(file);
    Imf::OutputFile output(stream, header, 1);
    output.setFrameBuffer(frame);
    output.writePixels(image.height);
    return file;
}

}  // namespace exr_memory

// Scratch directories and file reading for tests, the same natively and under Wine.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace testing_files {

// A fresh directory under the system's temporary folder, removed with the object.
struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory() {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() / ("tavelin-test-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// UTF-16 text of an ASCII or UTF-8-free string, as the module takes paths.
inline std::u16string Text(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The whole file in one read (byte-wise stream reading is slow in the sanitizer builds); empty
// when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) return {};
    const std::streamoff size = stream.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

#ifdef _WIN32
// Returns a Unix path of the build (UTF-8, as CMake knows it) in the form Windows programs take
// under Wine: decoded to UTF-16, so that folders named in Japanese load too, on drive Z:.
inline std::wstring WindowsPathOfBuild(const std::string& unixPath) {
    std::wstring wide = std::filesystem::u8path(unixPath).wstring();
    for (wchar_t& unit : wide) {
        if (unit == L'/') unit = L'\\';
    }
    return wide.size() > 0 && wide[0] == L'\\' ? L"Z:" + wide : wide;
}
#endif

}  // namespace testing_files

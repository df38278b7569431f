// What the fuzz targets that write frame files share: how a finding is reported, and the one
// scratch file a run writes to, alone in its directory.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

namespace fuzz_scratch {

// Reports a finding and stops the run, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// One scratch file for the whole run, in a directory of its own removed at exit.
struct Scratch {
    std::string directory;
    std::string file;
    std::u16string filePath;
    Scratch() {
        char pattern[] = "/tmp/tavelin-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("no scratch directory");
        directory = pattern;
        file = directory + "/frame.exr";
        filePath.assign(file.begin(), file.end());
    }
    // Returns the number of entries in the directory: the frame's file, and nothing else that a
    // write could have left behind.
    size_t EntryCount() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                 std::filesystem::directory_iterator()));
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

}  // namespace fuzz_scratch

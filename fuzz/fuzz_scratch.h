// What the fuzz targets that write frame files share: how a finding is reported, and the one
// scratch file a run writes to.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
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
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

}  // namespace fuzz_scratch

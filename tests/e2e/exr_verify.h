// Native verification of exported frames through OpenEXR: the library's own file checker,
// the header the module promises, and every pixel against the clip generator.
#pragma once
#include <cstdint>
#include <string>

#include "sample_clip.h"

// What a file is expected to be: frame `frame` of `clip` at width × height. With readable
// false the file must exist but OpenEXR must refuse it (frames with an empty data window).
struct ExpectedFrame {
    std::string path;
    ClipKind clip;
    int32_t width;
    int32_t height;
    int32_t frame;
    bool readable;
};

// Returns an empty text when the file is as expected, otherwise what is wrong with it.
std::string VerifyExrFrame(const ExpectedFrame& expected);

// Reads one manifest line "PATH CLIP WIDTH HEIGHT FRAME readable|refused" (PATH relative to
// root, no spaces). Returns false when the line does not have that form.
bool ParseManifestLine(const std::string& line, const std::string& root, ExpectedFrame* expected);

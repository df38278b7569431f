// Native verification of exported frames through OpenEXR: the library's own file checker,
// the header and layout the module promises for a format, and every pixel against the frame
// that went in (the clip generator's, or any frame a test hands over).
#pragma once
#include <cstdint>
#include <string>

#include "common/compression.h"
#include "sample_clip.h"

// What a file is expected to be: frame `frame` of `clip` at width × height, written with the
// compression (an ExrCompression), the DWA level, alpha written or not and colour divided by
// alpha or not. With readable false the file must exist but OpenEXR must refuse it (frames with
// an empty data window).
struct ExpectedFrame {
    std::string path;
    ClipKind clip;
    int32_t width;
    int32_t height;
    int32_t frame;
    bool readable;
    int32_t compression = kCompressionNone;
    int32_t dwaLevel = kDwaLevelDefault;
    bool alpha = true;
    bool divideByAlpha = false;
};

// Returns an empty text when the file is as expected, otherwise what is wrong with it.
std::string VerifyExrFrame(const ExpectedFrame& expected);

// As VerifyExrFrame, for the frame hostPixels (expected's width × height HF64 pixels, R, G, B, A
// as the host served them, before any division; the caller's) instead of a clip's frame.
// Lossless compressions must give every sample bit for bit; lossy ones the samples OpenEXR's
// library gets when it writes the same pixels with the same compression and level.
std::string VerifyExrPixels(const ExpectedFrame& expected, const uint16_t* hostPixels);

// Returns the compression OpenEXR's tools name `name` (none, rle, zips, zip, piz, pxr24, b44,
// b44a, dwaa, dwab), or -1.
int32_t CompressionNamed(const std::string& name);

// Reads one manifest line "PATH CLIP WIDTH HEIGHT FRAME readable|refused [OPTION=VALUE…]" (PATH
// relative to root, no spaces; options compression=NAME, dwa-level=N, alpha=on|off,
// divide=on|off, defaults none, 45, on, off). Returns false when the line does not have that form.
bool ParseManifestLine(const std::string& line, const std::string& root, ExpectedFrame* expected);

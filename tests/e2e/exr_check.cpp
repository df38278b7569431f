// tavelin_exr_check: verifies exported frame files with OpenEXR (the checker Debian's openexr
// package lacks) and compares their pixels with the reference host's clip generator.
//   tavelin_exr_check --manifest FILE --root DIR     every line of FILE (see exr_verify.h)
//   tavelin_exr_check --clip sample --width W --height H --first-frame N
//                     --compression zips --dwa-level 45 --alpha on --divide off FILE...
//                                                    FILE k must hold frame N + k, so written
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "exr_verify.h"

namespace {

// Usage returns 2, the status main also gives for an unreadable or malformed manifest, so a bad
// invocation is told apart from faulty files, which give 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: tavelin_exr_check --manifest FILE --root DIR\n"
                 "       tavelin_exr_check [--clip sample|distinct] [--width 1920] [--height 1080] [--first-frame 0]\n"
                 "                         [--compression none|rle|zips|zip|piz|pxr24|b44|b44a|dwaa|dwab]\n"
                 "                         [--dwa-level 45] [--alpha on|off] [--divide on|off] FILE...\n");
    return 2;
}

// Takes "on" or "off".
bool ParseSwitch(const std::string& text, bool* on) {
    // Any other word, the empty one included, is refused and leaves *on as it was.
    if (text != "on" && text != "off") return false;
    *on = text == "on";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ExpectedFrame> frames;
    std::string manifest;
    std::string root = ".";
    // next holds the settings for files named on the command line: each option changes it, and
    // every file after that option inherits the change.
    ExpectedFrame next{std::string(), kClipSample, kSampleClipWidth, kSampleClipHeight, 0, true};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given as the last argument has no value, so it falls through to the "--"
        // branch below and ends in Usage.
        const bool hasValue = i + 1 < argc;
        if (argument == "--manifest" && hasValue) {
            manifest = argv[++i];
        } else if (argument == "--root" && hasValue) {
            root = argv[++i];
        } else if (argument == "--clip" && hasValue) {
            if (!ParseClipKind(argv[++i], &next.clip)) return Usage();
        } else if (argument == "--width" && hasValue) {
            // std::atoi gives 0 for text that is not a number, so a bad width or height is not
            // reported here.
            next.width = std::atoi(argv[++i]);
        } else if (argument == "--height" && hasValue) {
            next.height = std::atoi(argv[++i]);
        } else if (argument == "--first-frame" && hasValue) {
            next.frame = std::atoi(argv[++i]);
        } else if (argument == "--compression" && hasValue) {
            // CompressionNamed returns -1 for a name outside its table.
            next.compression = CompressionNamed(argv[++i]);
            if (next.compression < 0) return Usage();
        } else if (argument == "--dwa-level" && hasValue) {
            next.dwaLevel = std::atoi(argv[++i]);
        } else if (argument == "--alpha" && hasValue) {
            if (!ParseSwitch(argv[++i], &next.alpha)) return Usage();
        } else if (argument == "--divide" && hasValue) {
            if (!ParseSwitch(argv[++i], &next.divideByAlpha)) return Usage();
        } else if (argument.rfind("--", 0) == 0) {
            return Usage();
        } else {
            // Each file takes a copy of next, then the frame advances: with --first-frame 5 a b, a
            // is checked as frame 5 and b as frame 6.
            next.path = argument;
            frames.push_back(next);
            ++next.frame;
        }
    }
    // Manifest entries are appended after any files from the command line, their paths joined to
    // root.
    if (!manifest.empty()) {
        std::ifstream lines(manifest);
        if (!lines) {
            std::fprintf(stderr, "tavelin_exr_check: cannot read %s\n", manifest.c_str());
            return 2;
        }
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            ExpectedFrame expected;
            // One bad line stops the whole run before any file is checked.
            if (!ParseManifestLine(line, root, &expected)) {
                std::fprintf(stderr, "tavelin_exr_check: bad manifest line: %s\n", line.c_str());
                return 2;
            }
            frames.push_back(expected);
        }
    }
    // With neither files nor manifest entries there is nothing to check, which counts as a usage
    // error.
    if (frames.empty()) return Usage();

    int faulty = 0;
    for (const ExpectedFrame& frame : frames) {
        const std::string problem = VerifyExrFrame(frame);
        // For a frame expected to be refused, an empty problem means OpenEXR did refuse it.
        const char* verdict = !problem.empty() ? "FAULT" : frame.readable ? "ok" : "ok (refused by OpenEXR as expected)";
        std::printf("%s: %s%s%s\n", frame.path.c_str(), verdict, problem.empty() ? "" : ": ", problem.c_str());
        faulty += problem.empty() ? 0 : 1;
    }
    std::printf("%zu files checked with OpenEXR, %d as expected, %d at fault\n", frames.size(),
                static_cast<int>(frames.size()) - faulty, faulty);
    // The exit status is 0 only when every file matched its expectation.
    return faulty == 0 ? 0 : 1;
}

// Whether an export's frames are worth copying: a copy lets the host render the next frame while
// the pool encodes this one, but its buffers cost first touches in every export. Decided from
// what the export's frames read in one pass measured.
#pragma once
#include <cstdint>

// What the frames read in one pass (the caller waiting while the pool reads the host's frame)
// measured, summed over frames.
struct OnePassFigures {
    uint64_t hostMicroseconds;    // the caller's time between hand-overs: its turns and the host's renders
    uint64_t waitMicroseconds;    // the caller's time in hand-overs, waiting while the pool read its frame
    uint64_t encodeMicroseconds;  // the pool's time encoding those frames' bands, summed over its threads
    int32_t frames;
};

// What copying a frame would take.
struct CopyCosts {
    double copyMicroseconds;  // one thread's copy of a frame
    uint64_t frameBytes;      // one frame buffer, touched for the first time when first filled
    int32_t framesHeld;       // frame buffers the pipeline may take
    int32_t poolThreads;
};

// A fresh page's first touch on these machines (10-15 µs, natively and under Wine); where pages
// are cheaper, an export only begins copying a few frames later than it could.
constexpr double kFreshPageMicroseconds = 12.0;
constexpr uint64_t kPageBytes = 4096;

// Returns whether copying each of the framesLeft frames still to come saves more of the export's
// time than the first touches of the frame buffers it would fill. False without figures.
bool CopiesPay(const OnePassFigures& figures, int64_t framesLeft, const CopyCosts& costs);

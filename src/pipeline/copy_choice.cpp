// The choice between reading each frame in one pass and copying it, as a cost model over what the
// one-pass frames measured.
#include "pipeline/copy_choice.h"

bool CopiesPay(const OnePassFigures& figures, int64_t framesLeft, const CopyCosts& costs) {
    if (figures.frames <= 0 || framesLeft <= 0 || costs.framesHeld <= 0 || costs.poolThreads <= 0) return false;
    const double frames = static_cast<double>(figures.frames);
    const double host = static_cast<double>(figures.hostMicroseconds) / frames;
    const double wait = static_cast<double>(figures.waitMicroseconds) / frames;
    // With copies the pool encodes one frame while the host renders the next: a frame then takes
    // the longer of the host's part (render and copy) and the pool's work spread over its threads.
    const double poolShare = static_cast<double>(figures.encodeMicroseconds) / frames / costs.poolThreads;
    const double hostPart = host + costs.copyMicroseconds;
    const double copied = hostPart > poolShare ? hostPart : poolShare;
    const double saved = host + wait - copied;
    if (saved <= 0) return false;
    // Frame buffers filled: one while the host is the slower part, more as the pool falls behind
    // it, as many as the pipeline may hold when the host takes no time at all.
    double buffers = 1.0 + (hostPart > 0 ? static_cast<double>(static_cast<int64_t>(poolShare / hostPart)) : costs.framesHeld);
    if (buffers > costs.framesHeld) buffers = costs.framesHeld;
    const double pages = static_cast<double>((costs.frameBytes + kPageBytes - 1) / kPageBytes);
    return saved * static_cast<double>(framesLeft) > buffers * pages * kFreshPageMicroseconds;
}

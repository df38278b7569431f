// How long the module waits on files others hold, every limit in one place. The README and the
// guides quote the figures (100 ms, 15 s, 250 ms): a change here changes them there too.
#pragma once
#include <cstdint>

// An export's end, on frames it left to others. A frame another export of ours holds is waited
// for as long as that export holds it, however long its host renders: its hold ends with its
// process. One a program that is not an export holds (a virus scanner, an indexer, a viewer, a
// sync tool) is waited for as long as a scanner takes with a large file. Every round looks at the
// held frames again, reports progress and asks about a cancel, so a poll of a tenth of a second
// answers a cancel at once and costs nothing beside the host's rendering.
constexpr uint32_t kWaitPollMilliseconds = 100;
constexpr uint64_t kProgramHoldLimitMilliseconds = 15 * 1000;

// A frame that is whole but held is one another export has renamed into place and not yet
// closed: microseconds, milliseconds when the machine is loaded (two exports of 300 frames at
// once, five times under Wine: no frame rendered twice with this wait). Timed by the clock, so a
// poll that sleeps a timer tick (some 16 ms on Windows) does not stretch it.
constexpr uint32_t kMomentaryHoldMilliseconds = 250;
constexpr uint32_t kMomentaryPollMilliseconds = 2;

// A commit's rename onto a frame's name fails while someone reads the earlier file there (a
// viewer, an indexer, another export's check of whole frames); a check takes well under a
// millisecond, so the rename is tried this many times, this far apart, before the frame fails.
constexpr int kRenameAttempts = 5;
constexpr uint32_t kRenameRetryMilliseconds = 10;

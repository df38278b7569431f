// Rows of HF64 pixels regrouped into the file's four channel runs A, B, G, R, with the colour
// optionally divided by alpha. Several paths give the same bits; the scalar one follows
// half_float.h literally, the x86 ones are chosen by what the processor offers.
#pragma once
#include <cstddef>
#include <cstdint>

enum RowPath : int32_t {
    kRowPathScalar,
    kRowPathSse2,  // the x86-64 baseline
    kRowPathF16c,  // hardware half-float conversion, 256-bit float arithmetic
    kRowPathAvx2,  // F16C with 256-bit integer regrouping
    kRowPathCount,
};

// Where one row's four channel runs go: `count` little-endian samples each, any alignment.
struct ChannelRuns {
    uint8_t* a;
    uint8_t* b;
    uint8_t* g;
    uint8_t* r;
};

// Returns whether this build and this processor can run path.
bool IsRowPathSupported(RowPath path);

// Returns the fastest path this processor runs (the processor is asked once per process).
RowPath FastestRowPath();

// Returns the path's short name ("scalar", "sse2", "f16c", "avx2") for reports; static text.
const char* RowPathName(RowPath path);

// Writes count pixels (owned by the caller) into the four runs, each colour sample replaced by
// DivideByAlpha(colour, alpha) when divideByAlpha is non-zero. path must be supported. Every path
// gives the same bits in any floating-point mode; the rules' own results need the default one.
void SplitPixelsIntoChannels(RowPath path, const uint16_t* pixels, size_t count, int32_t divideByAlpha,
                             ChannelRuns runs);

// The caller's floating-point control state, kept while the division runs in the default one.
struct FloatMode {
    uint32_t saved;
};

// Switches to round-to-nearest with every exception masked and no flush-to-zero, as the
// division rules assume whatever the host set. Returns the state to give back.
FloatMode EnterDefaultFloatMode();

// Gives back the state returned by EnterDefaultFloatMode, its exception flags included.
void RestoreFloatMode(FloatMode mode);

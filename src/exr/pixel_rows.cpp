// The scalar row path, the choice among the paths, and the floating-point mode of the division.
#include "exr/pixel_rows.h"

#include <string.h>

#include "common/host_pixels.h"
#include "exr/half_float.h"
#include "exr/pixel_rows_x86.h"

#if defined(TAVELIN_X86_ROW_PATHS)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

void StoreSample(uint8_t* at, uint16_t sample) {
    at[0] = static_cast<uint8_t>(sample);
    at[1] = static_cast<uint8_t>(sample >> 8);
}

#if defined(TAVELIN_X86_ROW_PATHS)
constexpr uint32_t kCpuidAvx2 = 1u << 5;      // leaf 7, EBX
constexpr uint32_t kCpuidF16c = 1u << 29;     // leaf 1, ECX
constexpr uint32_t kCpuidAvx = 1u << 28;      // leaf 1, ECX
constexpr uint32_t kCpuidOsxsave = 1u << 27;  // leaf 1, ECX
constexpr uint32_t kXcrSseAndAvxState = 0x6;  // the system saves XMM and YMM registers

struct ProcessorFeatures {
    bool f16c;
    bool avx2;
};

uint64_t ReadXcr0() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
}

ProcessorFeatures AskProcessor() {
    ProcessorFeatures features{false, false};
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    const bool avxUsable = (ecx & kCpuidAvx) != 0 && (ecx & kCpuidOsxsave) != 0 &&
                           (ReadXcr0() & kXcrSseAndAvxState) == kXcrSseAndAvxState;
    features.f16c = avxUsable && (ecx & kCpuidF16c) != 0;
    if (features.f16c && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        features.avx2 = (ebx & kCpuidAvx2) != 0;
    }
    return features;
}

// The processor is asked once per process: CPUID costs microseconds under a hypervisor, which
// traps it, and the answer never changes.
const ProcessorFeatures& Features() {
    static const ProcessorFeatures features = AskProcessor();
    return features;
}
#endif

// The scalar path: half_float.h's rules one pixel at a time, and the tail of the vector paths.
void SplitPixelsScalar(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs) {
    for (size_t x = 0; x < count; ++x, pixels += kSamplesPerPixel) {
        const uint16_t alpha = pixels[3];
        uint16_t blue = pixels[2], green = pixels[1], red = pixels[0];
        if (divideByAlpha != 0) {
            blue = DivideByAlpha(blue, alpha);
            green = DivideByAlpha(green, alpha);
            red = DivideByAlpha(red, alpha);
        }
        StoreSample(runs.a + 2 * x, alpha);
        StoreSample(runs.b + 2 * x, blue);
        StoreSample(runs.g + 2 * x, green);
        StoreSample(runs.r + 2 * x, red);
    }
}

}  // namespace

bool IsRowPathSupported(RowPath path) {
    switch (path) {
        case kRowPathScalar:
            return true;
#if defined(TAVELIN_X86_ROW_PATHS)
        case kRowPathSse2:
            return true;
        case kRowPathF16c:
            return Features().f16c;
        case kRowPathAvx2:
            return Features().avx2;
#endif
        default:
            return false;
    }
}

RowPath FastestRowPath() {
#if defined(TAVELIN_X86_ROW_PATHS)
    const ProcessorFeatures& features = Features();
    if (features.avx2) return kRowPathAvx2;
    if (features.f16c) return kRowPathF16c;
    return kRowPathSse2;
#else
    return kRowPathScalar;
#endif
}

const char* RowPathName(RowPath path) {
    switch (path) {
        case kRowPathScalar:
            return "scalar";
        case kRowPathSse2:
            return "sse2";
        case kRowPathF16c:
            return "f16c";
        case kRowPathAvx2:
            return "avx2";
        default:
            return "?";
    }
}

void SplitPixelsIntoChannels(RowPath path, const uint16_t* pixels, size_t count, int32_t divideByAlpha,
                             ChannelRuns runs) {
    // The vector paths take the whole vectors; the pixels after the last one go the scalar way.
    size_t done = 0;
    switch (path) {
#if defined(TAVELIN_X86_ROW_PATHS)
        case kRowPathSse2:
            done = SplitPixelsSse2(pixels, count, divideByAlpha, runs);
            break;
        case kRowPathF16c:
            done = SplitPixelsF16c(pixels, count, divideByAlpha, runs);
            break;
        case kRowPathAvx2:
            done = SplitPixelsAvx2(pixels, count, divideByAlpha, runs);
            break;
#endif
        default:
            break;
    }
    SplitPixelsScalar(pixels + done * kSamplesPerPixel, count - done, divideByAlpha, AdvanceRuns(runs, done));
}

#if defined(TAVELIN_X86_ROW_PATHS)
// Round to nearest, all six exceptions masked, no flush-to-zero, no denormals-are-zero.
constexpr uint32_t kDefaultMxcsr = 0x1F80;

FloatMode EnterDefaultFloatMode() {
    const FloatMode mode{_mm_getcsr()};
    _mm_setcsr(kDefaultMxcsr);
    return mode;
}

void RestoreFloatMode(FloatMode mode) { _mm_setcsr(mode.saved); }
#else
FloatMode EnterDefaultFloatMode() { return FloatMode{0}; }

void RestoreFloatMode(FloatMode) {}
#endif

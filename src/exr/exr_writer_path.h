// WriteExrFrame on a chosen row path, for the tests and benchmarks that compare the paths.
#pragma once
#include "exr/exr_writer.h"
#include "exr/pixel_rows.h"

// Returns what WriteExrFrame returns, writing the same bytes through rowPath instead of the
// fastest path; 0 with no file when this processor cannot run rowPath.
int32_t WriteExrFrameOnPath(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                            int32_t divideByAlpha, RowPath rowPath);

// Writer of a frame as a single-part scanline OpenEXR file of HALF channels (A, B, G, R, or B, G,
// R), uncompressed or in chunks compressed by src/codec. A frame goes through in bands: each band
// is encoded by EncodeExrBand (the one place a chunk is encoded) and appended to the file by
// PutExrBand; the offset table is written up front when every chunk's size is known, and filled
// last otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include "exr/exr_header.h"
#include "exr/frame_plan.h"
#include "exr/pixel_rows.h"
#include "platform/file.h"

struct ChunkCodec;

// Encodes band of a frame of plan (pixels: the HF64 frame, the caller's, read only) into out
// (plan.bandBytes, the caller's) as the file stores it: for each chunk its first line's y, its
// byte count and its bytes, compressed with codec when that makes them smaller, raw otherwise.
// A compressed plan needs scratch (plan.chunkScratchBytes) for a chunk's raw lines; with no codec
// or no scratch the chunks are stored raw, which every reader takes. Rows are regrouped on
// rowPath (every path writes the same bytes). Returns the band's length.
size_t EncodeExrBand(const FramePlan& plan, const uint16_t* pixels, int32_t divideByAlpha, int32_t band,
                     ChunkCodec* codec, uint8_t* scratch, uint8_t* out, RowPath rowPath);

// A frame's file while its bands are appended.
struct ExrFileWriter {
    const FramePlan* plan;
    OutputFile file;
    uint64_t* offsets;   // the offset table as the file stores it, plan.offsetTableBytes, the caller's
    int32_t chunksPut;
    uint64_t fileBytes;  // written so far
    bool failed;
    FrameFailureReason failure;  // why, when failed: the first failed call's reason
};

// Starts the frame's file in file (claimed, empty): the header, then the offset table, whole
// for an uncompressed plan, as zeros to be filled by CompleteExrFile otherwise.
void BeginExrFile(ExrFileWriter* writer, const FramePlan& plan, OutputFile file, uint64_t* offsets);

// Appends a band as EncodeExrBand made it (bytes long, the caller's) and notes its chunks'
// offsets. A band that does not hold the chunks the file expects next fails the file.
void PutExrBand(ExrFileWriter* writer, const uint8_t* band, size_t bytes);

// Fills the offset table if it was not known up front. Returns true when every byte of the file
// is written; the caller then commits the file under its name, or discards it otherwise (the
// reason is in writer->failure).
bool CompleteExrFile(ExrFileWriter* writer);

// The compute function "frame_tag": reads a 128-pixel tag from row y,
// columns x .. x + 127 of a BGRA8 texture into four 32-bit words.
#pragma once

namespace qrb::frame_tag {

// The Metal source text the reader compiles at run time.
extern const char* const kFrameTagSource;

// Registers the function under its Metal name (once per process).
void EnsureFrameTagKernelRegistered();

}  // namespace qrb::frame_tag

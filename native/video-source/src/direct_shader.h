// The direct path's conversion program: its Metal source text and the
// registration of the functions it declares ("directVertex", "directFragment").
#pragma once

namespace qrb::video_source {

extern const char* const kDirectShaderSource;

// Registers the two functions once; links them into the plug-in.
void EnsureDirectShaderRegistered();

}  // namespace qrb::video_source

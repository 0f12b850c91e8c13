// image_normalize_tool: checks an image's decoded size against a memory
// budget, writes an upright PNG thumbnail and, when asked, the full-size
// upright image as PNG, and describes the image in one JSON line.
#pragma once

#include <string>
#include <vector>

namespace qrb::imagenormalize {

constexpr int kFailureStatus = 1;

// Runs the tool on its arguments (without the program name); the exit status.
int runImageNormalizeTool(const std::vector<std::string>& arguments);

}  // namespace qrb::imagenormalize

// File URLs from command-line paths.
#pragma once

#include <CoreFoundation/CFURL.h>

#include <string>

namespace qrb::tools {

// A file URL for path (relative paths against the current folder); the caller
// releases it. Null when path is not a usable file name.
CFURLRef fileURL(const std::string& path);

}  // namespace qrb::tools

// Start-up of libvips for the image sources.
#pragma once

namespace qrb::vips {

// Starts libvips once per process. False when it cannot start.
bool ensureStarted();

}  // namespace qrb::vips

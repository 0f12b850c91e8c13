// Start-up of libvips, shared by the image types of Core Graphics and ImageIO.
#pragma once

namespace qrb::vips {

// Starts libvips once per process. False when it cannot start.
bool ensureStarted();

}  // namespace qrb::vips

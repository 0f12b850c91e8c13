#include "capture_geometry.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace pptx_capture {

CaptureGeometry ComputeCaptureGeometry(double contentWidth, double contentHeight, double cropTop, double slideAspect) {
  const double W = contentWidth < 1 ? 1 : contentWidth;
  const double H = contentHeight < 1 ? 1 : contentHeight;
  double y = std::min(cropTop < 0 ? 0.0 : cropTop, H - 1);
  double h = H - y, x = 0, w = W;
  if (std::isfinite(slideAspect) && slideAspect >= 0.1 && slideAspect <= 10) {
    if (w / h > slideAspect) {
      const double narrowed = slideAspect * h;
      x = (w - narrowed) / 2;
      w = narrowed;
    } else {
      const double lowered = w / slideAspect;
      y += (h - lowered) / 2;
      h = lowered;
    }
  }
  double s = std::max(320.0 / w, 180.0 / h);
  if (s < 1) s = 1;
  // std::llround rounds halves away from zero.
  const int64_t outW = std::max<int64_t>(1, std::llround(w * s));
  const int64_t outH = std::max<int64_t>(1, std::llround(h * s));
  return CaptureGeometry{.x = x, .y = y, .width = w, .height = h, .outputWidth = outW, .outputHeight = outH};
}

bool IsLateFrame(int64_t gapNs, int32_t targetFps) {
  const int64_t rate = targetFps <= 1 ? 1 : targetFps;
  const int64_t interval = 1'000'000'000 / rate;
  return gapNs > interval + interval / 2;
}

int32_t ClampFps(int32_t fps) { return fps > 60 ? 60 : fps < 1 ? 1 : fps; }

ParsedSourceId ParseSourceId(const char* sourceId) {
  ParsedSourceId parsed;
  unsigned long number = 0;
  if (std::sscanf(sourceId, "window:%lu", &number) == 1 && uint32_t(number) != 0) {
    parsed.windowId = uint32_t(number);
  } else if (number = 0; std::sscanf(sourceId, "display:%lu", &number) == 1 && uint32_t(number) != 0) {
    parsed.displayId = uint32_t(number);
  }
  return parsed;
}

}  // namespace pptx_capture

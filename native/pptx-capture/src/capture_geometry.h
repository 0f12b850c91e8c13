// The capture geometry: which part of a window or display is captured (the
// content below a cropped top band, narrowed to the slide's aspect) and at
// what output size.
#pragma once
#include <cstdint>

namespace pptx_capture {

struct CaptureGeometry {
  double x, y, width, height;  // source rectangle in points
  int64_t outputWidth, outputHeight;  // pixels
};

// `contentWidth` x `contentHeight` in points, `cropTop` points cut from the
// top, `slideAspect` the slide's width/height (outside 0.1..10: none).
CaptureGeometry ComputeCaptureGeometry(double contentWidth, double contentHeight, double cropTop, double slideAspect);

// A frame is late when it comes more than 1.5 frame intervals of the target
// rate after the previous one.
bool IsLateFrame(int64_t gapNs, int32_t targetFps);

// Frame rates the host asks for are kept to 1..60.
int32_t ClampFps(int32_t fps);

struct ParsedSourceId {
  uint32_t windowId = 0;
  uint32_t displayId = 0;
};
// "window:<CGWindowID>" or "display:<CGDirectDisplayID>" (blanks before the
// number allowed, anything after it ignored, the number taken modulo 2^32);
// both ids 0 when neither form holds a number other than 0.
ParsedSourceId ParseSourceId(const char* sourceId);

}  // namespace pptx_capture

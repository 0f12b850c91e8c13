// The device RGB colour space, the only one drawing here uses.
#include <CoreGraphics/CGColorSpace.h>

#include <atomic>

struct CGColorSpace {
  std::atomic<int> references{1};
  size_t components = 3;
};

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) space->references.fetch_add(1, std::memory_order_relaxed);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space && space->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete space;
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) { return space ? space->components : 0; }

}  // extern "C"

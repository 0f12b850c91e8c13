// One frame message without a reply port, for a surface the host holds: the
// receiver hands it to its host and never returns it.
#pragma once
#include <IOSurface/IOSurface.h>
#include <mach/mach.h>

#include <cstdint>
#include <string>

namespace FrameTransport {

struct OneShotFrame {
  std::string serviceName;
  std::string token;
  uint64_t sequence;
  uint64_t generation;
  bool topDown;
  IOSurfaceRef surface;
};

struct OneShotResult {
  enum class Outcome { kSent, kLookupFailed, kNoSurfacePort, kSendFailed } outcome;
  kern_return_t status;
};

OneShotResult SendOneShotFrame(const OneShotFrame& frame);

}  // namespace FrameTransport

// The run loop's sources as the layer's own timed sources see them.
#pragma once
#include <CoreFoundation/CFRunLoop.h>

#include <cstdint>

namespace qrb::cf {

class RunLoopSource {
 public:
  virtual ~RunLoopSource() = default;
  // Mach-clock nanoseconds when the source wants to run; UINT64_MAX for never.
  virtual uint64_t DueNs() = 0;
  virtual void Fire() = 0;
};

// The loop does not own its sources; they are removed before they go.
void AddRunLoopSource(CFRunLoopRef loop, RunLoopSource* source);
void RemoveRunLoopSource(CFRunLoopRef loop, RunLoopSource* source);

}  // namespace qrb::cf

// One reader hold on a received frame, carried to the host and on into a
// copy, given back exactly once and never while a copy from it still runs.
#pragma once
#include <IOSurface/IOSurface.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "frame_provider/frame_provider_state.h"

class OstrelTransportReadLease {
 public:
  // Takes over one retain of `surface` and, when `state` is set, one reader
  // hold on it taken from `state` with its budget.
  OstrelTransportReadLease(IOSurfaceRef surface, std::shared_ptr<OstrelFrameProviderState> state);
  ~OstrelTransportReadLease();
  OstrelTransportReadLease(const OstrelTransportReadLease&) = delete;
  OstrelTransportReadLease& operator=(const OstrelTransportReadLease&) = delete;

  // One allocation for the lease and its shared count.
  static std::shared_ptr<OstrelTransportReadLease> Make(IOSurfaceRef surface,
                                                        std::shared_ptr<OstrelFrameProviderState> state) {
    return std::make_shared<OstrelTransportReadLease>(surface, std::move(state));
  }

  // Starts a copy from `leased`; refused while another copy runs, for any
  // other surface, and once the lease was released.
  bool beginCopy(IOSurfaceRef leased);
  // Ends the copy; releases now when asked to or when a release came in
  // while the copy ran.
  void endCopy(bool releaseNow);
  // Gives the hold back, or defers that to the running copy's end. Only the
  // first effective call gives anything back.
  void release();

  // The leased surface, null once released.
  IOSurfaceRef leasedSurface() const { return surface.load(); }

 private:
  // Called with `mutex` held through `lock`; unlocks before giving back.
  void ReleaseAndUnlock(std::unique_lock<std::mutex>& lock);

  std::atomic<IOSurfaceRef> surface;
  const std::shared_ptr<OstrelFrameProviderState> state;
  std::mutex mutex;
  bool copying = false;
  bool releaseRequested = false;
};

#include "frame_provider/transport_read_lease.h"

OstrelTransportReadLease::OstrelTransportReadLease(IOSurfaceRef leased,
                                                   std::shared_ptr<OstrelFrameProviderState> provider)
    : surface(leased), state(std::move(provider)) {}

OstrelTransportReadLease::~OstrelTransportReadLease() {
  // Nothing can be copying any more: every copy job holds a reference.
  release();
}

bool OstrelTransportReadLease::beginCopy(IOSurfaceRef leased) {
  std::lock_guard lock(mutex);
  if (copying || !leased || surface.load() != leased) return false;
  copying = true;
  return true;
}

void OstrelTransportReadLease::endCopy(bool releaseNow) {
  std::unique_lock lock(mutex);
  copying = false;
  if (releaseNow || releaseRequested) ReleaseAndUnlock(lock);
}

void OstrelTransportReadLease::release() {
  std::unique_lock lock(mutex);
  if (copying) {
    releaseRequested = true;
    return;
  }
  ReleaseAndUnlock(lock);
}

void OstrelTransportReadLease::ReleaseAndUnlock(std::unique_lock<std::mutex>& lock) {
  // The exchange hands the surface to exactly one caller, however many race.
  IOSurfaceRef leased = surface.exchange(nullptr);
  lock.unlock();
  if (!leased) return;
  if (state) {
    state->ReleaseSurface(leased, true);
  } else {
    CFRelease(leased);
  }
}

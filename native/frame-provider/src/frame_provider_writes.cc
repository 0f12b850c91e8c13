// Ring writes: write claims, completed writes and the completed-frame history.
#include "frame_provider/frame_provider_state.h"
#include "frame_provider/frame_trace.h"

bool OstrelFrameProviderState::BeginWriteSurface(IOSurfaceRef surface) {
  if (!surface) return false;
  uint32_t id = IOSurfaceGetID(surface);
  std::lock_guard lock(mutex);
  auto readers = readerCounts.find(id);
  bool claimed = writingSurfaces.count(id) != 0;
  if (readers != readerCounts.end() || claimed) {
    QrbTrace(kQrbTraceWriteClaimRefused, QrbTraceIdentity(this), id, generation.load(std::memory_order_relaxed),
             readers == readerCounts.end() ? 0 : readers->second, claimed ? 1 : 0);
    return false;
  }
  // Readers must not take the old content from the history while it is rewritten.
  RemoveCompletedSurfaceLocked(id);
  writingSurfaces.insert(id);
  return true;
}

void OstrelFrameProviderState::PublishCompletedWrite(IOSurfaceRef surface, uint32_t frameWidth,
                                                     uint32_t frameHeight, uint32_t format,
                                                     uint64_t frameGeneration, bool rowsTopDown, unsigned depth) {
  if (!surface) return;
  CFRetain(surface);
  {
    std::lock_guard lock(mutex);
    uint32_t id = IOSurfaceGetID(surface);
    writingSurfaces.erase(id);
    IOSurfaceRef previous = latestSurface;
    latestSurface = surface;
    if (previous) CFRelease(previous);
    CleanupRetiredBackingsLocked();
    MakeCurrentLocked(id, frameWidth, frameHeight, format, frameGeneration, rowsTopDown);
    PushCompletedFrameLocked(surface, frameGeneration, frameWidth, frameHeight, depth);
  }
  changed.notify_all();
}

void OstrelFrameProviderState::EndWriteSurface(IOSurfaceRef surface) {
  if (!surface) return;
  uint32_t id = IOSurfaceGetID(surface);
  std::lock_guard lock(mutex);
  writingSurfaces.erase(id);
}

bool OstrelFrameProviderState::RetireHistoricalSurface(IOSurfaceRef surface) {
  if (!surface) return true;
  uint32_t id = IOSurfaceGetID(surface);
  std::lock_guard lock(mutex);
  if (latestSurface && IOSurfaceGetID(latestSurface) == id) return false;
  if (readerCounts.count(id)) return false;
  RemoveCompletedSurfaceLocked(id);
  return true;
}

void OstrelFrameProviderState::PushCompletedFrameLocked(IOSurfaceRef surface, uint64_t frameGeneration,
                                                        uint32_t frameWidth, uint32_t frameHeight, unsigned depth) {
  if (!surface) return;
  RemoveCompletedSurfaceLocked(IOSurfaceGetID(surface));
  CFRetain(surface);
  completedFrames.push_back({surface, frameGeneration, frameWidth, frameHeight});
  while (completedFrames.size() > depth) {
    CFRelease(completedFrames.front().surface);
    completedFrames.pop_front();
  }
}

void OstrelFrameProviderState::RemoveCompletedSurfaceLocked(uint32_t id) {
  for (auto it = completedFrames.begin(); it != completedFrames.end();) {
    if (IOSurfaceGetID(it->surface) == id) {
      CFRelease(it->surface);
      it = completedFrames.erase(it);
    } else {
      ++it;
    }
  }
}

void OstrelFrameProviderState::ClearCompletedHistoryLocked() {
  for (CompletedFrame& frame : completedFrames) CFRelease(frame.surface);
  completedFrames.clear();
}

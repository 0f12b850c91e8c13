// Construction, single-buffer publish, clear, reader holds and waits.
#include <algorithm>
#include <chrono>
#include <limits>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/frame_trace.h"

OstrelFrameProviderState::OstrelFrameProviderState() = default;

void OstrelFrameProviderState::SetReadBudget(std::shared_ptr<OstrelFrameReadBudget> budget) {
  std::lock_guard lock(mutex);
  readBudget = std::move(budget);
}

std::shared_ptr<OstrelFrameReadBudget> OstrelFrameProviderState::ReadBudget() {
  std::lock_guard lock(mutex);
  return readBudget;
}

OstrelFrameProviderState::~OstrelFrameProviderState() {
  Clear();
  readBudget.reset();
  // Holds never given back leave their backings behind; nothing can read
  // them any more.
  for (auto& [id, backing] : retainedBackings) CFRelease(backing);
  retainedBackings.clear();
}

void OstrelFrameProviderState::Publish(IOSurfaceRef surface, uint32_t frameWidth, uint32_t frameHeight,
                                       uint32_t format, uint64_t frameGeneration, CFTypeRef backing,
                                       bool rowsTopDown) {
  if (!surface) return;
  CFRetain(surface);
  if (backing) CFRetain(backing);
  {
    std::lock_guard lock(mutex);
    ClearCompletedHistoryLocked();
    uint32_t id = IOSurfaceGetID(surface);
    IOSurfaceRef previous = latestSurface;
    latestSurface = surface;
    if (previous) CFRelease(previous);
    if (backing) {
      auto [it, added] = retainedBackings.try_emplace(id, backing);
      if (!added) {
        CFRelease(it->second);
        it->second = backing;
      }
    }
    CleanupRetiredBackingsLocked();
    MakeCurrentLocked(id, frameWidth, frameHeight, format, frameGeneration, rowsTopDown);
    PushCompletedFrameLocked(surface, frameGeneration, frameWidth, frameHeight, kOstrelHistoryDepth);
  }
  changed.notify_all();
}

void OstrelFrameProviderState::Clear() {
  live.store(false);
  surfaceId.store(0);
  topDown.store(false);
  std::lock_guard lock(mutex);
  ClearCompletedHistoryLocked();
  if (latestSurface) CFRelease(latestSurface);
  latestSurface = nullptr;
  CleanupRetiredBackingsLocked();
  changed.notify_all();
}

// The scalars, in the order lock-free readers rely on: `generation` and
// `live` last.
void OstrelFrameProviderState::MakeCurrentLocked(uint32_t id, uint32_t frameWidth,
                                                 uint32_t frameHeight, uint32_t format, uint64_t frameGeneration,
                                                 bool rowsTopDown) {
  surfaceId.store(id);
  width.store(frameWidth);
  height.store(frameHeight);
  pixelFormat.store(format);
  topDown.store(rowsTopDown);
  generation.store(frameGeneration);
  live.store(true);
}

bool OstrelFrameProviderState::AskBudgetLocked(uint32_t id) { return !readBudget || readBudget->acquire(id); }

void OstrelFrameProviderState::CountReaderLocked(IOSurfaceRef surface, uint32_t id, bool trace) {
  CFRetain(surface);
  uint32_t count = ++readerCounts[id];
  if (trace)
    QrbTrace(kQrbTraceReaderHoldTaken, QrbTraceIdentity(this), id, generation.load(std::memory_order_relaxed),
             count, 0);
}

IOSurfaceRef OstrelFrameProviderState::AcquireSurface(uint64_t* outGeneration, uint32_t* outWidth,
                                                      uint32_t* outHeight) {
  return AcquireLatestSurface(outGeneration, outWidth, outHeight, true, nullptr);
}

IOSurfaceRef OstrelFrameProviderState::AcquireLatestSurface(uint64_t* outGeneration, uint32_t* outWidth,
                                                            uint32_t* outHeight, bool useBudget,
                                                            bool* outBudgetRefused) {
  if (outBudgetRefused) *outBudgetRefused = false;
  std::lock_guard lock(mutex);
  if (!latestSurface) return nullptr;
  uint32_t id = IOSurfaceGetID(latestSurface);
  if (writingSurfaces.count(id)) return nullptr;
  if (useBudget && !AskBudgetLocked(id)) {
    if (outBudgetRefused) *outBudgetRefused = true;
    return nullptr;
  }
  CountReaderLocked(latestSurface, id, true);
  if (outGeneration) *outGeneration = generation.load(std::memory_order_relaxed);
  if (outWidth) *outWidth = width.load(std::memory_order_relaxed);
  if (outHeight) *outHeight = height.load(std::memory_order_relaxed);
  return latestSurface;
}

IOSurfaceRef OstrelFrameProviderState::AcquireNextSurfaceAfter(uint64_t afterGeneration, uint64_t* outGeneration,
                                                               uint32_t* outWidth, uint32_t* outHeight) {
  std::lock_guard lock(mutex);
  const CompletedFrame* chosen = nullptr;
  if (afterGeneration == 0 && !completedFrames.empty()) {
    chosen = &completedFrames.back();
  } else {
    for (const CompletedFrame& frame : completedFrames) {
      if (frame.generation > afterGeneration) {
        chosen = &frame;
        break;
      }
    }
  }
  CompletedFrame candidate{};
  if (chosen) {
    candidate = *chosen;
  } else if (latestSurface && generation.load(std::memory_order_relaxed) > afterGeneration) {
    candidate = {latestSurface, generation.load(std::memory_order_relaxed), width.load(std::memory_order_relaxed),
                 height.load(std::memory_order_relaxed)};
  } else {
    return nullptr;
  }
  uint32_t id = IOSurfaceGetID(candidate.surface);
  if (writingSurfaces.count(id) || !AskBudgetLocked(id)) return nullptr;
  CountReaderLocked(candidate.surface, id, true);
  if (outGeneration) *outGeneration = candidate.generation;
  if (outWidth) *outWidth = candidate.width;
  if (outHeight) *outHeight = candidate.height;
  return candidate.surface;
}

IOSurfaceRef OstrelFrameProviderState::AcquireCompletedFrame(uint64_t frameGeneration, uint32_t* outWidth,
                                                             uint32_t* outHeight) {
  std::lock_guard lock(mutex);
  auto frame = std::find_if(completedFrames.begin(), completedFrames.end(),
                            [&](const CompletedFrame& f) { return f.generation == frameGeneration; });
  if (frame == completedFrames.end()) return nullptr;
  uint32_t id = IOSurfaceGetID(frame->surface);
  if (writingSurfaces.count(id) || !AskBudgetLocked(id)) return nullptr;
  CountReaderLocked(frame->surface, id, false);
  if (outWidth) *outWidth = frame->width;
  if (outHeight) *outHeight = frame->height;
  return frame->surface;
}

bool OstrelFrameProviderState::HoldSurfaceUnlessWriting(IOSurfaceRef surface) {
  if (!surface) return false;
  uint32_t id = IOSurfaceGetID(surface);
  std::lock_guard lock(mutex);
  if (writingSurfaces.count(id)) return false;
  CountReaderLocked(surface, id, false);
  return true;
}

void OstrelFrameProviderState::ReleaseSurface(IOSurfaceRef surface, bool releaseBudget) {
  if (!surface) return;
  uint32_t id = IOSurfaceGetID(surface);
  {
    std::lock_guard lock(mutex);
    uint32_t left = 0;
    auto it = readerCounts.find(id);
    if (it != readerCounts.end()) {
      if (releaseBudget && readBudget) readBudget->release(id);
      if (--it->second == 0) {
        readerCounts.erase(it);
      } else {
        left = it->second;
      }
    }
    QrbTrace(kQrbTraceReaderHoldReleased, QrbTraceIdentity(this), id, generation.load(std::memory_order_relaxed),
             left, 0);
    CleanupRetiredBackingsLocked();
  }
  CFRelease(surface);
}

bool OstrelFrameProviderState::HasReaders(IOSurfaceRef surface) {
  if (!surface) return false;
  uint32_t id = IOSurfaceGetID(surface);
  std::lock_guard lock(mutex);
  return readerCounts.count(id) != 0;
}

bool OstrelFrameProviderState::WaitForGenerationAfter(uint64_t afterGeneration, uint64_t timeoutNs) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex);
  Clock::time_point now = Clock::now();
  // A timeout past the clock's range waits until the end of that range.
  auto room = static_cast<uint64_t>((Clock::time_point::max() - now).count());
  Clock::time_point deadline = now + Clock::duration(std::min<uint64_t>(timeoutNs, room));
  auto nothingNew = [&] { return live.load() && generation.load() == afterGeneration; };
  while (nothingNew()) {
    if (changed.wait_until(lock, deadline) == std::cv_status::timeout) return !nothingNew();
  }
  return true;
}

uint32_t OstrelFrameProviderState::ReaderCount(uint32_t id) {
  std::lock_guard lock(mutex);
  auto it = readerCounts.find(id);
  return it == readerCounts.end() ? 0 : it->second;
}

std::vector<uint64_t> OstrelFrameProviderState::HistoryGenerations() {
  std::lock_guard lock(mutex);
  std::vector<uint64_t> generations;
  for (const CompletedFrame& frame : completedFrames) generations.push_back(frame.generation);
  return generations;
}

void OstrelFrameProviderState::CleanupRetiredBackingsLocked() {
  uint32_t currentId = latestSurface ? IOSurfaceGetID(latestSurface) : 0;
  for (auto it = retainedBackings.begin(); it != retainedBackings.end();) {
    if (it->first != currentId && !readerCounts.count(it->first)) {
      CFRelease(it->second);
      it = retainedBackings.erase(it);
    } else {
      ++it;
    }
  }
}

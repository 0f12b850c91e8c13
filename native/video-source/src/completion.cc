// The completion thread "qrb-video-complete": polls the fences of drawn
// slots in sequence order and publishes each finished one that still belongs
// to what the host asked for.
#include <pthread/pthread.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "frame_provider/frame_trace.h"
#include "gl_calls.h"
#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr auto kPollInterval = std::chrono::nanoseconds(500000);

std::vector<Slot*> OrderedPendingFrames(Player& p) {
  std::vector<Slot*> pending;
  for (Slot& slot : p.slots)
    if (slot.fence) pending.push_back(&slot);
  std::sort(pending.begin(), pending.end(), [](const Slot* a, const Slot* b) { return a->sequence < b->sequence; });
  return pending;
}

// One look at the pending fences, lowest sequence first; stops at the first
// that has not signalled so that frames publish in order.
void PollFences(Player& p) {
  std::lock_guard<std::recursive_mutex> ring(p.ringLock);
  for (Slot* slot : OrderedPendingFrames(p)) {
    GLsync fence = static_cast<GLsync>(slot->fence);
    GLenum result = Gl().ClientWaitSync(fence, 0, 0);
    if (result == GL_TIMEOUT_EXPIRED) return;
    Gl().DeleteSync(fence);
    slot->fence = nullptr;
    slot->inFlight = false;
    p.pendingFences.fetch_sub(1);
    if (result == GL_WAIT_FAILED) {
      AbandonWrite(p, *slot);
      p.SetError("GPU не подтвердил готовность видеокадра.");
      continue;
    }
    QrbTrace(kQrbTraceVideoSlotFinished, slot->sequence, IOSurfaceGetID(slot->surface), p.provider->Generation(),
             slot->epoch, p.epoch.load());
    PublishFrame(p, *slot);
  }
}

void Notify(Player& p) {
  if (!p.subscribed.load() || p.notice->pending.exchange(true)) return;
  std::lock_guard<std::mutex> hold(p.notifyLock);
  if (!p.notify || !p.notify(p.notice)) p.notice->pending.store(false);
}

}  // namespace

void PublishFrame(Player& p, Slot& slot) {
  const bool gateOpen = !p.gateClosed.load();
  const uint64_t surfaceId = IOSurfaceGetID(slot.surface);
  if (!slot.visible || !gateOpen || slot.epoch != p.epoch.load() || slot.sequence < p.provider->Generation()) {
    QrbTrace(kQrbTraceVideoSlotNotPublished, slot.sequence, surfaceId, p.provider->Generation(), slot.visible,
             !gateOpen);
    AbandonWrite(p, slot);
    return;
  }
  p.provider->PublishCompletedWrite(slot.surface, p.allocatedWidth, p.allocatedHeight, kOstrelPixelFormatBGRA,
                                    slot.sequence, true, kOstrelHistoryDepth);
  QrbTrace(kQrbTraceVideoSlotPublished, slot.sequence, surfaceId, QrbTraceIdentity(p.provider.get()));
  p.ready.store(true);
  Notify(p);
}

void RunCompletionThread(Player* player) {
  Player& p = *player;
  pthread_setname_np("qrb-video-complete");
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  CGLSetCurrentContext(p.completionGL);
  {
    std::unique_lock<std::mutex> hold(p.completionLock);
    p.completionCond.wait(hold, [&] { return p.completionStop || p.pendingFences.load() != 0; });
  }
  for (;;) {
    PollFences(p);
    std::unique_lock<std::mutex> hold(p.completionLock);
    if (p.completionStop) break;
    if (p.pendingFences.load() == 0)
      p.completionCond.wait(hold, [&] { return p.completionStop || p.pendingFences.load() != 0; });
    else
      p.completionCond.wait_for(hold, kPollInterval, [&] { return p.completionStop; });
  }
  CGLSetCurrentContext(nullptr);
}

}  // namespace qrb::video_source

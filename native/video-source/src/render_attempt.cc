// One render attempt: the target size, a free ring slot, the engine's render
// call into the slot's framebuffer (or the hand-out of a direct frame), and
// the fence the completion thread waits for.
#include "frame_provider/frame_trace.h"
#include "gl_calls.h"
#include "video_player.h"

namespace qrb::video_source {

namespace {

// Why an attempt could not go on.
enum class Stuck { kNone, kSize, kSlots };

struct Target {
  uint32_t width, height;
  uint64_t request;  // the explicit resize being applied, 0 for the load size
};

Target ChooseTarget(Player& p) {
  uint64_t request = p.resizeRequest.load();
  if (request) return {static_cast<uint32_t>(request >> 32), static_cast<uint32_t>(request), request};
  return {p.loadWidth.load(), p.loadHeight.load(), 0};
}

// With ringLock held: the size in place, then the first slot from the
// cursor on that nothing writes and no reader holds; -1 when none.
int ClaimSlot(Player& p, const Target& t, Stuck* stuck) {
  if (!t.width || !t.height) {
    *stuck = Stuck::kSize;
    return -1;
  }
  if (t.width != p.allocatedWidth || t.height != p.allocatedHeight) {
    Rebuild rebuilt = RebuildRing(p, t.width, t.height, t.request != 0);
    if (rebuilt != Rebuild::kDone) {
      *stuck = rebuilt == Rebuild::kNotNow ? Stuck::kSlots : Stuck::kSize;
      return -1;
    }
  }
  if (t.request) {
    p.loadWidth.store(t.width);
    p.loadHeight.store(t.height);
    uint64_t expected = t.request;
    p.resizeRequest.compare_exchange_strong(expected, 0);
  }
  for (int k = 0; k < kRingSize; ++k) {
    int index = static_cast<int>((p.cursor + k) % kRingSize);
    Slot& slot = p.slots[index];
    if (slot.inFlight || !p.provider->BeginWriteSurface(slot.surface)) continue;
    p.cursor = (p.cursor + k + 1) % kRingSize;
    return index;
  }
  *stuck = Stuck::kSlots;
  return -1;
}

// The attempt cannot proceed: count it and wait for a change (a freed slot,
// or a new size from the host).
void CannotProceed(Player& p, const Target& t, Stuck stuck) {
  if (t.request && p.resizeFailed.load()) {
    uint64_t expected = t.request;
    p.resizeRequest.compare_exchange_strong(expected, 0);
  }
  p.busy.fetch_add(1);
  p.blocked = true;
  p.blockedOnSlots = stuck == Stuck::kSlots;
}

// The engine drew into the slot: fence it for the completion thread.
void FenceDrawnFrame(Player& p, Slot& slot, uint64_t epoch, bool visible) {
  p.legacyFrames.fetch_add(1);
  {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    slot.visible = visible;
    slot.epoch = epoch;
    slot.sequence = ++p.sequence;
    slot.inFlight = true;
    slot.fence = Gl().FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    Gl().Flush();
    if (!slot.fence) {
      slot.inFlight = false;
      AbandonWrite(p, slot);
      p.SetError("Не удалось установить GPU-барьер видеокадра.");
      return;
    }
  }
  {
    std::lock_guard<std::mutex> hold(p.completionLock);
    p.pendingFences.fetch_add(1);
  }
  p.completionCond.notify_one();
  p.renderPending = false;
  p.rendered.fetch_add(1);
}

}  // namespace

void RenderAttempt(Player& p) {
  const Target target = ChooseTarget(p);
  Stuck stuck = Stuck::kNone;
  int index;
  {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    index = ClaimSlot(p, target, &stuck);
  }
  if (index < 0) {
    CannotProceed(p, target, stuck);
    return;
  }
  Slot& slot = p.slots[index];
  qov_opengl_fbo fbo = {.fbo = static_cast<int>(slot.framebuffer),
                        .w = static_cast<int>(p.allocatedWidth),
                        .h = static_cast<int>(p.allocatedHeight),
                        .internal_format = GL_RGBA8};
  int flip = 0, block = 1;
  qov_ostrel_frame direct = {};
  qov_render_param params[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {QOV_RENDER_PARAM_FLIP_Y, &flip},
                               {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {p.directPipeline ? QOV_RENDER_PARAM_DIRECT_FRAME : QOV_RENDER_PARAM_INVALID, &direct},
                               {QOV_RENDER_PARAM_INVALID, nullptr}};
  const uint64_t epoch = p.epoch.load();
  const bool visible = !p.gateClosed.load();
  const uint32_t surfaceId = IOSurfaceGetID(slot.surface);
  QrbTrace(kQrbTraceVideoRenderBegin, p.sequence + 1, surfaceId);
  int rc = qov_render_context_render(p.renderContext, params);
  QrbTrace(kQrbTraceVideoRenderEnd, p.sequence + 1, surfaceId);
  if (rc < 0) {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    AbandonWrite(p, slot);
    p.SetError(qov_error_string(rc));
    return;
  }
  if (direct.buffer) {
    if (SubmitDirectFrame(p, slot, direct, epoch, visible)) {
      p.renderPending = false;
      p.rendered.fetch_add(1);
    }
    return;
  }
  FenceDrawnFrame(p, slot, epoch, visible);
}

}  // namespace qrb::video_source

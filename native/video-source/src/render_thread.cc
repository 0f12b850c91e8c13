// The render thread "qrb-video-render": owns the OpenGL contexts and the
// engine's render context, renders each offered frame into a ring slot, and
// releases the ring after an unload.
#include <pthread/pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "frame_provider/frame_trace.h"
#include "gl_calls.h"
#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr auto kPassWait = std::chrono::milliseconds(2);
// While every slot is held, the look for a freed one backs off to this
// (while playing, each frame the engine offers looks again at once).
constexpr auto kLongestSlotWait = std::chrono::milliseconds(32);

void* LookUp(const char* name) { return qrb_cgl_get_proc_address(name); }

template <typename F>
void Get(F& f, const char* name) {
  f = reinterpret_cast<F>(LookUp(name));
}

GlCalls LoadGl() {
  GlCalls g{};
  Get(g.GenTextures, "glGenTextures");
  Get(g.DeleteTextures, "glDeleteTextures");
  Get(g.BindTexture, "glBindTexture");
  Get(g.TexParameteri, "glTexParameteri");
  Get(g.GenFramebuffers, "glGenFramebuffers");
  Get(g.DeleteFramebuffers, "glDeleteFramebuffers");
  Get(g.BindFramebuffer, "glBindFramebuffer");
  Get(g.FramebufferTexture2D, "glFramebufferTexture2D");
  Get(g.CheckFramebufferStatus, "glCheckFramebufferStatus");
  Get(g.FenceSync, "glFenceSync");
  Get(g.ClientWaitSync, "glClientWaitSync");
  Get(g.DeleteSync, "glDeleteSync");
  Get(g.Flush, "glFlush");
  Get(g.Finish, "glFinish");
  return g;
}

void OnRenderUpdate(void* data) {
  VideoDeadlineThread(data);
  static_cast<Player*>(data)->RequestUpdate();
}

void DestroyContexts(Player& p) {
  CGLSetCurrentContext(nullptr);
  if (p.completionGL) CGLDestroyContext(p.completionGL);
  if (p.renderGL) CGLDestroyContext(p.renderGL);
  if (p.pixelFormat) CGLReleasePixelFormat(p.pixelFormat);
  p.completionGL = p.renderGL = nullptr;
  p.pixelFormat = nullptr;
}

// Steps up to the ready state; false (with `error` set) when the thread ends.
bool SetUp(Player& p) {
  const CGLPixelFormatAttribute attributes[] = {
      kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core),
      kCGLPFAAccelerated,   kCGLPFANoRecovery,
      kCGLPFAColorSize,     static_cast<CGLPixelFormatAttribute>(24),
      kCGLPFAAlphaSize,     static_cast<CGLPixelFormatAttribute>(8),
      kCGLPFATerminator};
  GLint count = 0;
  if (CGLChoosePixelFormat(attributes, &p.pixelFormat, &count) != kCGLNoError || !p.pixelFormat ||
      CGLCreateContext(p.pixelFormat, nullptr, &p.renderGL) != kCGLNoError ||
      CGLSetCurrentContext(p.renderGL) != kCGLNoError) {
    p.SetError("Не удалось создать контекст нативного видео.");
    return false;
  }
  Gl();
  qov_opengl_init_params init = {.get_proc_address = GetProc, .get_proc_address_ctx = nullptr};
  int advanced = 0;
  qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, const_cast<char*>(QOV_RENDER_API_TYPE_OPENGL)},
                               {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                               {QOV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                               {QOV_RENDER_PARAM_INVALID, nullptr}};
  int rc = qov_render_context_create(&p.renderContext, p.engine, params);
  if (rc < 0) {
    p.SetError(qov_error_string(rc));
    return false;
  }
  qov_render_context_set_update_callback(p.renderContext, OnRenderUpdate, &p);
  if (CGLCreateContext(p.pixelFormat, p.renderGL, &p.completionGL) != kCGLNoError) {
    p.SetError("Не удалось создать контекст завершения видеокадров.");
    qov_render_context_set_update_callback(p.renderContext, nullptr, nullptr);
    qov_render_context_free(p.renderContext);
    p.renderContext = nullptr;
    return false;
  }
  p.completionThread = std::thread(RunCompletionThread, &p);
  const char* direct = std::getenv("QRB_DUZOROZ_DIRECT_MOV");
  if (!(direct && std::strcmp(direct, "0") == 0)) SetUpDirectPath(p);
  p.contextReady.store(true);
  return true;
}

// After an unload: once nothing is in flight, readers see no frame. The
// surfaces stay for the next load.
void ReleaseAfterUnload(Player& p) {
  if (!p.unloadRequested.load() || p.released.load()) return;
  std::lock_guard<std::recursive_mutex> ring(p.ringLock);
  for (const Slot& slot : p.slots)
    if (slot.inFlight) return;
  p.provider->Clear();
  if (p.textureCache) CVMetalTextureCacheFlush(p.textureCache, 0);
  p.released.store(true);
}

// Whether a slot that was taken may be free now: none in flight and no
// reader on its surface.
bool SlotMayBeFree(Player& p) {
  std::lock_guard<std::recursive_mutex> ring(p.ringLock);
  for (const Slot& slot : p.slots)
    if (slot.surface && !slot.inFlight && !p.provider->HasReaders(slot.surface)) return true;
  return false;
}

// Until the host, the engine or a finished pass asks for one. Only what no
// one announces is looked at again after a short wait: a slot a reader
// gives back, the last slot in flight after an unload, a render the engine
// has not taken yet.
void WaitForChange(Player& p) {
  const bool slotsHeld = p.blocked && p.blockedOnSlots;
  p.slotWait = slotsHeld ? std::min(p.slotWait * 2, std::chrono::nanoseconds(kLongestSlotWait))
                         : std::chrono::nanoseconds(kPassWait / 2);
  const bool poll = slotsHeld || (p.unloadRequested.load() && !p.released.load()) || (p.renderPending && !p.blocked);
  auto changed = [&] { return p.stop.load() || p.updateRequested.load(); };
  std::unique_lock<std::mutex> hold(p.stateLock);
  if (!poll)
    p.stateCond.wait(hold, changed);
  else
    p.stateCond.wait_for(hold, slotsHeld ? p.slotWait : std::chrono::nanoseconds(kPassWait), changed);
}

void Pass(Player& p) {
  const bool update = p.updateRequested.exchange(false);
  if (update || (p.renderPending && !p.blocked)) {
    uint64_t flags = qov_render_context_update(p.renderContext);
    if (!p.renderPending) p.renderPending = p.forceRender.exchange(false) || (flags & QOV_RENDER_UPDATE_FRAME);
  }
  if (p.unloadRequested.load()) {
    p.renderPending = p.blocked = false;
  } else if (p.renderPending && (!p.blocked || update || (p.blockedOnSlots && SlotMayBeFree(p)))) {
    p.blocked = false;
    RenderAttempt(p);
  }
  ReleaseAfterUnload(p);
  WaitForChange(p);
}

void ShutDown(Player& p) {
  qov_render_context_set_update_callback(p.renderContext, nullptr, nullptr);
  Gl().Finish();
  if (p.metalQueue) {
    std::unique_lock<std::mutex> hold(p.completionLock);
    p.completionCond.wait(hold, [&] { return p.pendingDirect == 0; });
  }
  if (p.textureCache) {
    CFRelease(p.textureCache);
    p.textureCache = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(p.completionLock);
    p.completionStop = true;
  }
  p.completionCond.notify_all();
  if (p.completionThread.joinable()) p.completionThread.join();
  p.provider->Clear();
  {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    ReleaseSlots(p, p.slots);
    p.allocatedWidth = p.allocatedHeight = 0;
  }
  qov_render_context_free(p.renderContext);
  p.renderContext = nullptr;
}

}  // namespace

const GlCalls& Gl() {
  static const GlCalls calls = LoadGl();
  return calls;
}

void* GetProc(void*, const char* name) { return LookUp(name); }

void RunRenderThread(Player* player) {
  Player& p = *player;
  pthread_setname_np("qrb-video-render");
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  if (!SetUp(p)) {
    if (p.renderContext) {
      qov_render_context_free(p.renderContext);
      p.renderContext = nullptr;
    }
    DestroyContexts(p);
    return;
  }
  while (!p.stop.load()) Pass(p);
  ShutDown(p);
  DestroyContexts(p);
}

}  // namespace qrb::video_source

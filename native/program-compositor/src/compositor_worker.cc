// The worker thread: one tick after another, a snapshot of the
// configuration, the compositions the cadence asks for, then a wait.
#include <pthread/qos.h>

#include <Foundation/Foundation.hpp>

#include <algorithm>
#include <thread>

#include "program_compositor.h"
#include "worker_cadence.h"

namespace ProgramCompositor {

namespace {

struct Snapshot {
  ProgramCompositorRuntime::AcceptedScene scene;
  ProviderRef base, outgoing, overlay;
  uint32_t width = 0, height = 0;
  int32_t fps = 60;
  bool liveOverlay = false, strictBaseCadence = false;
  Transform incomingTransform, outgoingTransform;
  int32_t transitionType = 0, transitionDurationMs = 0;
  int64_t transitionStartTime = 0;
  bool transitionPending = false, transitionDeferred = false;
  uint64_t frameToken = 0, revision = 0;
};

uint64_t GenerationOf(const ProviderRef& p) { return p ? p->Generation() : 0; }

bool IsLive(const ProviderRef& p) {
  return p && p->Live() && p->SurfaceId() != 0;
}

// Waits are cut into short slices that look at `running` in between, so a
// stop at a low frame rate does not wait out a whole frame interval.
constexpr int64_t kWaitSliceNs = 20'000'000;

void SleepUntil(int64_t untilNs, const std::atomic<bool>& running) {
  for (int64_t now = SteadyNowNs(); now < untilNs && running.load(std::memory_order_acquire); now = SteadyNowNs())
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(untilNs - now, kWaitSliceNs)));
}

void WaitForFrame(OstrelFrameProviderState& provider, uint64_t afterGeneration, int64_t untilNs,
                  const std::atomic<bool>& running) {
  for (int64_t now = SteadyNowNs(); now < untilNs && running.load(std::memory_order_acquire); now = SteadyNowNs())
    if (provider.WaitForGenerationAfter(afterGeneration, static_cast<uint64_t>(std::min(untilNs - now, kWaitSliceNs))))
      return;
}

}  // namespace

void ProgramCompositor::RunWorker() {
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  WorkerCadence cadence(SteadyNowNs());
  // Keeps the providers the cadence names by identity alive, so an identity
  // is never reused by another provider while it is remembered.
  ProviderRef prevBase, prevOverlay, committedBase;

  while (runtime.running.load(std::memory_order_acquire)) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    runtime.workerTicks.fetch_add(1, std::memory_order_relaxed);
    Snapshot s;
    {
      std::lock_guard<std::mutex> config(runtime.configMutex);
      s.scene = runtime.acceptedScene;
      s.base = runtime.baseProvider;
      s.outgoing = runtime.outgoingProvider;
      s.overlay = runtime.overlayProvider;
      s.width = runtime.outputWidth;
      s.height = runtime.outputHeight;
      s.fps = runtime.requestedFps;
      s.liveOverlay = runtime.liveOverlay;
      s.strictBaseCadence = runtime.strictBaseCadence;
      s.incomingTransform = runtime.incomingTransform;
      s.outgoingTransform = runtime.outgoingTransform;
      s.transitionType = runtime.transitionType;
      s.transitionDurationMs = runtime.transitionDurationMs;
      s.transitionStartTime = runtime.transitionStartTime;
      s.transitionPending = runtime.transitionPending;
      s.transitionDeferred = runtime.transitionDeferred;
      s.frameToken = runtime.frameToken;
      s.revision = runtime.configurationRevision.load(std::memory_order_acquire);
    }
    uint64_t baseGeneration = GenerationOf(s.base);
    uint64_t overlayGeneration = GenerationOf(s.overlay);
    bool baseLive = IsLive(s.base);
    int64_t now = SteadyNowNs();

    if (s.transitionPending && !s.transitionDeferred && baseLive) {
      std::lock_guard<std::mutex> config(runtime.configMutex);
      if (runtime.transitionPending && runtime.baseProvider == s.base) {
        runtime.transitionStartTime = now;
        runtime.transitionPending = false;
      }
      s.transitionStartTime = runtime.transitionStartTime;
    }
    bool transitionActive = s.transitionType > 0 && s.transitionDurationMs > 0 && s.outgoing;
    float progress =
        ProgramTransitionProgress(s.transitionType, s.transitionDurationMs, s.outgoing != nullptr,
                                  s.transitionStartTime, now);

    uint64_t accepted = acceptedFrameToken.load(std::memory_order_acquire);
    TickView view;
    view.base = s.base.get();
    view.overlay = s.overlay.get();
    view.baseGeneration = baseGeneration;
    view.overlayGeneration = overlayGeneration;
    view.revision = s.revision;
    view.frameToken = s.frameToken;
    view.acceptedToken = accepted;
    view.fps = s.fps;
    view.baseLive = baseLive;
    view.transitionActive = transitionActive;
    view.transitionDeferred = s.transitionDeferred;
    view.liveOverlay = s.liveOverlay;
    view.strictBaseCadence = s.strictBaseCadence;
    view.sceneSeparate = s.scene.frameToken != 0 && s.scene.frameToken != s.frameToken && s.scene.frameToken == accepted;
    view.sceneLiveOverlay = s.scene.liveOverlay;
    cadence.BeginTick(view, SteadyNowNs());

    int64_t now3 = SteadyNowNs();
    ComposePlan program = cadence.PlanProgram(now3);
    if (program.kind == ComposePlan::kCompose) {
      runtime.composeAttempts.fetch_add(1, std::memory_order_relaxed);
      ComposeRequest request{s.base,          s.outgoing,          s.overlay,        s.width,
                             s.height,        s.incomingTransform, s.outgoingTransform, s.transitionType,
                             progress,        s.frameToken,        program.afterGeneration, true,
                             program.publishCommitted};
      uint64_t usedBase = 0, usedOverlay = 0;
      bool ok = ComposeProgramFrameOnce(request, &usedBase, &usedOverlay);
      if (ok) {
        cadence.ProgramComposed(now3, usedBase, usedOverlay);
        prevBase = s.base;
        prevOverlay = s.overlay;
        if (s.frameToken == accepted) committedBase = s.base;
      } else {
        cadence.ProgramFailed();
      }
      uint64_t us = static_cast<uint64_t>((SteadyNowNs() - now3) / 1000);
      uint64_t seen = runtime.maximumComposeUs.load(std::memory_order_relaxed);
      while (us > seen && !runtime.maximumComposeUs.compare_exchange_weak(seen, us, std::memory_order_relaxed)) {
      }
    } else if (program.kind == ComposePlan::kSkip && baseLive) {
      runtime.skippedUnchanged.fetch_add(1, std::memory_order_relaxed);
    }

    if (view.sceneSeparate && s.scene.width == s.width && s.scene.height == s.height && IsLive(s.scene.baseProvider)) {
      SceneView scene;
      scene.base = s.scene.baseProvider.get();
      scene.token = s.scene.frameToken;
      scene.baseGeneration = GenerationOf(s.scene.baseProvider);
      scene.overlayGeneration = GenerationOf(s.scene.overlayProvider);
      scene.strict = s.fps == 60 && s.scene.strictBaseCadence;
      int64_t now5 = SteadyNowNs();
      ComposePlan plan = cadence.PlanScene(scene, now5);
      if (plan.kind == ComposePlan::kCompose) {
        ComposeRequest request{s.scene.baseProvider, nullptr,          s.scene.overlayProvider, s.scene.width,
                               s.scene.height,       s.scene.transform, s.scene.transform,      0,
                               1.0f,                 s.scene.frameToken, plan.afterGeneration,  false,
                               true};
        uint64_t usedBase = 0, usedOverlay = 0;
        if (ComposeProgramFrameOnce(request, &usedBase, &usedOverlay)) {
          cadence.SceneComposed(scene, plan.atOnce, now5, usedBase, usedOverlay);
          committedBase = s.scene.baseProvider;
        }
      }
    }

    const ProviderRef& waitProvider = view.sceneSeparate ? s.scene.baseProvider : s.base;
    int64_t waitStart = SteadyNowNs();
    WaitPlan wait = cadence.PlanWait(waitStart, waitProvider != nullptr, IsLive(waitProvider));
    if (wait.kind == WaitPlan::kGenerationWait) {
      const ProviderRef& provider = wait.sceneProvider ? s.scene.baseProvider : s.base;
      if (provider) WaitForFrame(*provider, wait.afterGeneration, wait.untilNs, runtime.running);
    } else {
      SleepUntil(wait.untilNs, runtime.running);
    }
    cadence.WaitEnded(wait, SteadyNowNs());
    pool->drain();
  }
}

}  // namespace ProgramCompositor

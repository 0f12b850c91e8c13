// The worker thread: one tick after another, a copy of the configuration,
// the compositions the cadence asks for, then a wait.
#include <pthread/qos.h>

#include <Foundation/Foundation.hpp>

#include <algorithm>
#include <thread>

#include "program_compositor.h"
#include "worker_cadence.h"

namespace ProgramCompositor {

namespace {

uint64_t GenerationOf(const ProviderRef& p) { return p ? p->Generation() : 0; }

bool IsLive(const ProviderRef& p) { return p && p->Live() && p->SurfaceId() != 0; }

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

// The worker's state between ticks: the cadence, and the providers it names
// by identity, kept alive so that an identity is never reused by another
// provider while it is remembered.
struct WorkerLoop {
  explicit WorkerLoop(int64_t startNs) : cadence(startNs) {}
  WorkerCadence cadence;
  ProviderRef prevBase, prevOverlay, committedBase;
};

// What one tick works from: the configuration as it stood at the tick's
// start, and what the providers showed then.
struct WorkerTick {
  ProgramConfiguration config;
  TickView view;
  float progress = 1.0f;
};

void ProgramCompositor::RunWorker() {
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  WorkerLoop loop(SteadyNowNs());
  while (runtime_.Running()) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    runtime_.counters.workerTicks.fetch_add(1, std::memory_order_relaxed);
    WorkerTick tick = TakeTick();
    loop.cadence.BeginTick(tick.view, SteadyNowNs());
    ComposeProgramIfDue(loop, tick);
    ComposeAcceptedSceneIfDue(loop, tick);
    WaitForNextTick(loop.cadence, tick);
    pool->drain();
  }
}

// Copies the configuration, begins a transition that waited for a live base,
// and describes the tick for the cadence.
WorkerTick ProgramCompositor::TakeTick() {
  WorkerTick tick;
  uint64_t revision;
  {
    std::lock_guard<std::mutex> configLock(runtime_.configMutex);
    tick.config = runtime_.config;
    revision = runtime_.configurationRevision.load(std::memory_order_acquire);
  }
  ProgramConfiguration& c = tick.config;
  uint64_t baseGeneration = GenerationOf(c.baseProvider);
  uint64_t overlayGeneration = GenerationOf(c.overlayProvider);
  bool baseLive = IsLive(c.baseProvider);
  int64_t now = SteadyNowNs();
  if (c.transitionPending && !c.transitionDeferred && baseLive) {
    std::lock_guard<std::mutex> configLock(runtime_.configMutex);
    if (runtime_.config.transitionPending && runtime_.config.baseProvider == c.baseProvider) {
      runtime_.config.transitionStartTime = now;
      runtime_.config.transitionPending = false;
    }
    c.transitionStartTime = runtime_.config.transitionStartTime;
  }
  bool hasOutgoing = c.outgoingProvider != nullptr;
  tick.progress = ProgramTransitionProgress(c.transitionType, c.transitionDurationMs, hasOutgoing,
                                            c.transitionStartTime, now);
  uint64_t accepted = acceptedFrameToken_.load(std::memory_order_acquire);
  uint64_t sceneToken = c.acceptedScene.frameToken;
  tick.view = TickView{
      .base = c.baseProvider.get(),
      .overlay = c.overlayProvider.get(),
      .baseGeneration = baseGeneration,
      .overlayGeneration = overlayGeneration,
      .revision = revision,
      .frameToken = c.frameToken,
      .acceptedToken = accepted,
      .fps = c.requestedFps,
      .baseLive = baseLive,
      .transitionActive = c.transitionType > 0 && c.transitionDurationMs > 0 && hasOutgoing,
      .transitionDeferred = c.transitionDeferred,
      .liveOverlay = c.liveOverlay,
      .strictBaseCadence = c.strictBaseCadence,
      .sceneSeparate = sceneToken != 0 && sceneToken != c.frameToken && sceneToken == accepted,
      .sceneLiveOverlay = c.acceptedScene.liveOverlay,
  };
  return tick;
}

void ProgramCompositor::ComposeProgramIfDue(WorkerLoop& loop, const WorkerTick& tick) {
  const ProgramConfiguration& c = tick.config;
  int64_t start = SteadyNowNs();
  ComposePlan plan = loop.cadence.PlanProgram(start);
  if (plan.kind == ComposePlan::kSkip && tick.view.baseLive)
    runtime_.counters.skippedUnchanged.fetch_add(1, std::memory_order_relaxed);
  if (plan.kind != ComposePlan::kCompose) return;
  runtime_.counters.composeAttempts.fetch_add(1, std::memory_order_relaxed);
  ComposeRequest request{
      .base = c.baseProvider,
      .outgoing = c.outgoingProvider,
      .overlay = c.overlayProvider,
      .width = c.outputWidth,
      .height = c.outputHeight,
      .incomingTransform = c.incomingTransform,
      .outgoingTransform = c.outgoingTransform,
      .transitionType = c.transitionType,
      .progress = tick.progress,
      .frameToken = c.frameToken,
      .afterGeneration = plan.afterGeneration,
      .publishProgram = true,
      .publishCommitted = plan.publishCommitted,
  };
  uint64_t usedBase = 0, usedOverlay = 0;
  if (ComposeProgramFrameOnce(request, &usedBase, &usedOverlay)) {
    loop.cadence.ProgramComposed(start, usedBase, usedOverlay);
    loop.prevBase = c.baseProvider;
    loop.prevOverlay = c.overlayProvider;
    if (c.frameToken == tick.view.acceptedToken) loop.committedBase = c.baseProvider;
  } else {
    loop.cadence.ProgramFailed();
  }
  runtime_.counters.RaiseMaximumComposeUs(static_cast<uint64_t>((SteadyNowNs() - start) / 1000));
}

// The accepted scene, composed for the committed frames only, while the
// configuration has moved on to a token the host has not accepted yet.
void ProgramCompositor::ComposeAcceptedSceneIfDue(WorkerLoop& loop, const WorkerTick& tick) {
  const ProgramConfiguration& c = tick.config;
  const AcceptedScene& accepted = c.acceptedScene;
  if (!tick.view.sceneSeparate || accepted.width != c.outputWidth || accepted.height != c.outputHeight ||
      !IsLive(accepted.baseProvider))
    return;
  SceneView scene{
      .base = accepted.baseProvider.get(),
      .token = accepted.frameToken,
      .baseGeneration = GenerationOf(accepted.baseProvider),
      .overlayGeneration = GenerationOf(accepted.overlayProvider),
      .strict = c.requestedFps == 60 && accepted.strictBaseCadence,
  };
  int64_t start = SteadyNowNs();
  ComposePlan plan = loop.cadence.PlanScene(scene, start);
  if (plan.kind != ComposePlan::kCompose) return;
  ComposeRequest request{
      .base = accepted.baseProvider,
      .outgoing = nullptr,
      .overlay = accepted.overlayProvider,
      .width = accepted.width,
      .height = accepted.height,
      .incomingTransform = accepted.transform,
      .outgoingTransform = accepted.transform,
      .transitionType = 0,
      .progress = 1.0f,
      .frameToken = accepted.frameToken,
      .afterGeneration = plan.afterGeneration,
      .publishProgram = false,
      .publishCommitted = true,
  };
  uint64_t usedBase = 0, usedOverlay = 0;
  if (ComposeProgramFrameOnce(request, &usedBase, &usedOverlay)) {
    loop.cadence.SceneComposed(scene, plan.atOnce, start, usedBase, usedOverlay);
    loop.committedBase = accepted.baseProvider;
  }
}

// For the next base frame (of the accepted scene while it is composed
// separately), or until the cadence's next time.
void ProgramCompositor::WaitForNextTick(WorkerCadence& cadence, const WorkerTick& tick) {
  const ProgramConfiguration& c = tick.config;
  const ProviderRef& sceneBase = c.acceptedScene.baseProvider;
  const ProviderRef& waitProvider = tick.view.sceneSeparate ? sceneBase : c.baseProvider;
  WaitPlan wait = cadence.PlanWait(SteadyNowNs(), waitProvider != nullptr, IsLive(waitProvider));
  if (wait.kind == WaitPlan::kGenerationWait) {
    const ProviderRef& provider = wait.sceneProvider ? sceneBase : c.baseProvider;
    if (provider) WaitForFrame(*provider, wait.afterGeneration, wait.untilNs, runtime_.running);
  } else {
    SleepUntil(wait.untilNs, runtime_.running);
  }
  cadence.WaitEnded(wait, SteadyNowNs());
}

}  // namespace ProgramCompositor

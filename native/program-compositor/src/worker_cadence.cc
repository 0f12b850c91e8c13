#include "worker_cadence.h"

#include <algorithm>

namespace ProgramCompositor {

namespace {
constexpr int64_t kStrictRecentNs = 250'000'000;
constexpr int64_t kDeadlineWaitCapNs = 4'000'000;
constexpr int64_t kLiveOverlayFrameWaitCapNs = 4'000'000;
// Pause before retrying a composition that failed (no slot, resize pending,
// GPU busy), so a lasting failure does not turn the worker into a busy loop.
constexpr int64_t kRetryPauseNs = 2'000'000;
}  // namespace

void WorkerCadence::BeginTick(const TickView& view, int64_t nowNs) {
  view_ = view;
  baseChanged_ = view.base != prevBase_;
  overlayProviderChanged_ = view.overlay != prevOverlay_;
  sourcesChanged_ = baseChanged_ || overlayProviderChanged_;
  newBaseFrame_ = baseChanged_ || view.baseGeneration != prevBaseGeneration_;
  revisionChanged_ = view.revision != prevRevision_;
  strict_ = view.fps == 60 && view.strictBaseCadence;
  strictRecentBase_ = strict_ && lastBaseArrival_ != 0 && nowNs - lastBaseArrival_ < kStrictRecentNs;
  paced_ = !view.transitionActive && view.frameToken == view.acceptedToken;
  if (view.fps != lastFps_ || !(paced_ || view.sceneSeparate)) {
    deadline_ = 0;
    lastFps_ = view.fps;
  }
  deadlineMarked_ = false;
  markedTarget_ = deadline_;
  programFailed_ = false;
}

int64_t WorkerCadence::NextDeadline(int64_t nowNs) const {
  int64_t interval = Interval();
  // Keep the cadence's phase unless it fell a whole interval behind.
  return deadline_ == 0 || nowNs - deadline_ >= interval ? nowNs + interval : deadline_ + interval;
}

ComposePlan WorkerCadence::PlanProgram(int64_t nowNs) {
  ComposePlan plan;
  bool composeWanted = !strictRecentBase_ || overlayProviderChanged_ || newBaseFrame_ || revisionChanged_;
  bool changed = revisionChanged_ || sourcesChanged_ || view_.baseGeneration != prevBaseGeneration_ ||
                 view_.overlayGeneration != prevOverlayGeneration_ || view_.transitionActive;
  if (!(view_.baseLive && composeWanted && changed)) return plan;  // kSkip

  int64_t interval = Interval();
  int64_t effective = deadline_;
  if (!strict_ && view_.liveOverlay && view_.fps == 60 && deadline_ != 0) {
    if (overlayProviderChanged_ || newBaseFrame_)
      effective = deadline_ - interval / 5;
    else if (nowNs - lastBaseArrival_ < 2 * interval)
      effective = deadline_ + interval / 5;
  }
  if (paced_ && !(strict_ && newBaseFrame_) && !sourcesChanged_ && !revisionChanged_ && nowNs < effective) {
    plan.kind = ComposePlan::kDeadlineWait;
    deadlineMarked_ = true;
    markedTarget_ = effective;
    return plan;
  }
  plan.kind = ComposePlan::kCompose;
  bool followOn = view_.base == prevBase_ && view_.baseGeneration != prevBaseGeneration_ && view_.fps != 30 &&
                  (strict_ || !(revisionChanged_ || view_.transitionActive || sourcesChanged_));
  plan.afterGeneration = followOn ? prevBaseGeneration_ : 0;
  plan.publishCommitted = !(view_.transitionActive && view_.transitionDeferred);
  return plan;
}

void WorkerCadence::ProgramComposed(int64_t nowNs, uint64_t usedBase, uint64_t usedOverlay) {
  if (usedBase != prevBaseGeneration_ || view_.base != prevBase_) lastBaseArrival_ = nowNs;
  if (view_.frameToken == view_.acceptedToken) {
    if (!(usedBase == committedBaseGeneration_ && view_.base == committedBase_ &&
          view_.frameToken == committedToken_))
      committedBaseArrival_ = nowNs;
    committedBase_ = view_.base;
    committedToken_ = view_.frameToken;
    committedBaseGeneration_ = usedBase;
    committedOverlayGeneration_ = usedOverlay;
  }
  prevOverlay_ = view_.overlay;
  prevOverlayGeneration_ = usedOverlay;
  if (paced_) deadline_ = strict_ && newBaseFrame_ ? nowNs + Interval() : NextDeadline(nowNs);
  prevRevision_ = view_.revision;
  prevBaseGeneration_ = usedBase;
  prevBase_ = view_.base;
}

ComposePlan WorkerCadence::PlanScene(const SceneView& scene, int64_t nowNs) {
  ComposePlan plan;
  plan.publishCommitted = true;
  auto atOnce = [&](uint64_t after) {
    plan.kind = ComposePlan::kCompose;
    plan.atOnce = true;
    plan.afterGeneration = after;
    return plan;
  };
  auto deadlineCheck = [&]() {
    if (nowNs >= deadline_) {
      plan.kind = ComposePlan::kCompose;
      plan.afterGeneration = 0;
    } else {
      plan.kind = ComposePlan::kDeadlineWait;
      deadlineMarked_ = true;
    }
    return plan;
  };
  bool sameToken = scene.token == committedToken_;
  bool sameBase = scene.base == committedBase_;
  if (sameToken && sameBase) {
    bool sameFrame = scene.baseGeneration == committedBaseGeneration_;
    bool sameOverlay = scene.overlayGeneration == committedOverlayGeneration_;
    if (scene.strict) {
      if (!sameFrame) return atOnce(committedBaseGeneration_);
      if (nowNs - committedBaseArrival_ < kStrictRecentNs || sameOverlay) return plan;
      return deadlineCheck();
    }
    if (sameFrame && sameOverlay) return plan;
    return deadlineCheck();
  }
  if (scene.strict) return atOnce(0);
  return deadlineCheck();
}

void WorkerCadence::SceneComposed(const SceneView& scene, bool atOnce, int64_t nowNs, uint64_t usedBase,
                                  uint64_t usedOverlay) {
  committedOverlayGeneration_ = usedOverlay;
  if (!(usedBase == committedBaseGeneration_ && scene.base == committedBase_ && scene.token == committedToken_))
    committedBaseArrival_ = nowNs;
  deadline_ = atOnce ? nowNs + Interval() : NextDeadline(nowNs);
  committedToken_ = scene.token;
  committedBase_ = scene.base;
  committedBaseGeneration_ = usedBase;
}

WaitPlan WorkerCadence::PlanWait(int64_t nowNs, bool waitProviderExists, bool waitProviderLive) {
  WaitPlan plan;
  plan.sceneProvider = view_.sceneSeparate;
  if (deadlineMarked_) {
    int64_t target = std::min(nowNs + kDeadlineWaitCapNs, markedTarget_);
    plan.untilNs = target;
    if (view_.liveOverlay && view_.base && view_.baseGeneration == prevBaseGeneration_ && markedTarget_ > nowNs) {
      plan.kind = WaitPlan::kGenerationWait;
      plan.sceneProvider = false;
      plan.afterGeneration = view_.baseGeneration;
    }
    return plan;
  }
  if (programFailed_) {
    plan.untilNs = nowNs + kRetryPauseNs;
    return plan;
  }
  // A provider that is not live answers a generation wait at once; pace on
  // the fixed-rate clock instead of spinning until it publishes again.
  if ((!view_.transitionActive || strictRecentBase_) && waitProviderExists && waitProviderLive) {
    int32_t fps = view_.fps > 0 ? view_.fps : 1;
    int64_t timeout = static_cast<int64_t>((fps + 999) / fps) * 1'000'000;
    if (view_.liveOverlay || (view_.sceneSeparate && view_.sceneLiveOverlay))
      timeout = std::min(timeout, kLiveOverlayFrameWaitCapNs);
    plan.kind = WaitPlan::kGenerationWait;
    plan.afterGeneration = view_.sceneSeparate ? committedBaseGeneration_ : prevBaseGeneration_;
    plan.untilNs = nowNs + timeout;
    return plan;
  }
  int64_t period = (1'000'000LL / (view_.fps > 0 ? view_.fps : 1)) * 1000;
  int64_t elapsed = std::max(nowNs - tickBase_, period);
  tickBase_ += (elapsed + period - 1) / period * period;
  plan.untilNs = tickBase_;
  plan.kind = WaitPlan::kSleep;
  plan.fixedRate = true;
  return plan;
}

void WorkerCadence::WaitEnded(const WaitPlan& plan, int64_t nowNs) {
  if (!plan.fixedRate) tickBase_ = nowNs;
}

}  // namespace ProgramCompositor

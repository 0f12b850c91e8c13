// The compositor worker's decisions, kept apart from its thread so they can
// be checked tick by tick: when to compose the program picture, when to
// compose the accepted scene for the committed frames, and how to wait.
// Times are steady-clock nanoseconds; providers are named by identity.
#pragma once
#include <cstdint>

namespace ProgramCompositor {

// What one tick sees, taken from the configuration snapshot and the
// providers' atomics.
struct TickView {
  const void* base = nullptr;
  const void* overlay = nullptr;
  uint64_t baseGeneration = 0;
  uint64_t overlayGeneration = 0;
  uint64_t revision = 0;
  uint64_t frameToken = 0;
  uint64_t acceptedToken = 0;
  int32_t fps = 60;
  bool baseLive = false;
  bool transitionActive = false;
  bool transitionDeferred = false;
  bool liveOverlay = false;
  bool strictBaseCadence = false;
  bool sceneSeparate = false;  // the accepted scene is no longer the configuration
  bool sceneLiveOverlay = false;
};

// The accepted scene's side of a tick.
struct SceneView {
  const void* base = nullptr;
  uint64_t token = 0;
  uint64_t baseGeneration = 0;
  uint64_t overlayGeneration = 0;
  bool strict = false;  // 60 frames per second and the scene's strict flag
};

struct ComposePlan {
  enum Kind { kSkip, kDeadlineWait, kCompose } kind = kSkip;
  uint64_t afterGeneration = 0;
  bool publishCommitted = true;
  bool atOnce = false;  // accepted scene: composed at once rather than on the deadline
};

struct WaitPlan {
  enum Kind {
    kGenerationWait,  // the provider's WaitForGenerationAfter(afterGeneration, untilNs - now)
    kSleep,           // sleep until untilNs
  } kind = kSleep;
  bool sceneProvider = false;  // wait on the accepted scene's base, not the program base
  uint64_t afterGeneration = 0;
  int64_t untilNs = 0;
  bool fixedRate = false;  // a tick of the fixed-rate clock
};

class WorkerCadence {
 public:
  explicit WorkerCadence(int64_t startNs) : tickBase_(startNs) {}

  // Step one of every tick: derives the changes since the last composition.
  void BeginTick(const TickView& view, int64_t nowNs);
  ComposePlan PlanProgram(int64_t nowNs);
  void ProgramComposed(int64_t nowNs, uint64_t usedBaseGeneration, uint64_t usedOverlayGeneration);
  void ProgramFailed() { programFailed_ = true; }

  ComposePlan PlanScene(const SceneView& scene, int64_t nowNs);
  void SceneComposed(const SceneView& scene, bool atOnce, int64_t nowNs, uint64_t usedBaseGeneration,
                     uint64_t usedOverlayGeneration);

  // How to wait before the next tick; the flags describe the provider a
  // frame wait would use (the scene's base when the scene is separate).
  WaitPlan PlanWait(int64_t nowNs, bool waitProviderExists, bool waitProviderLive);
  // After the wait: the fixed-rate clock restarts from here, except after a
  // fixed-rate tick (which already advanced it).
  void WaitEnded(const WaitPlan& plan, int64_t nowNs);

  int64_t deadline() const { return deadline_; }
  uint64_t prevBaseGeneration() const { return prevBaseGeneration_; }
  uint64_t committedBaseGeneration() const { return committedBaseGeneration_; }
  bool strictRecentBase() const { return strictRecentBase_; }
  bool paced() const { return paced_; }

 private:
  int64_t Interval() const { return 1'000'000'000LL / (view_.fps > 0 ? view_.fps : 1); }
  int64_t NextDeadline(int64_t nowNs) const;

  // Between ticks.
  int64_t tickBase_;
  const void* prevBase_ = nullptr;
  const void* prevOverlay_ = nullptr;
  uint64_t prevBaseGeneration_ = 0, prevOverlayGeneration_ = 0, prevRevision_ = 0;
  int64_t lastBaseArrival_ = 0;
  int32_t lastFps_ = 0;
  int64_t deadline_ = 0;
  uint64_t committedToken_ = 0;
  const void* committedBase_ = nullptr;
  uint64_t committedBaseGeneration_ = 0, committedOverlayGeneration_ = 0;
  int64_t committedBaseArrival_ = 0;

  // This tick.
  TickView view_;
  bool baseChanged_ = false, overlayProviderChanged_ = false, sourcesChanged_ = false;
  bool newBaseFrame_ = false, revisionChanged_ = false, strict_ = false;
  bool strictRecentBase_ = false, paced_ = false;
  bool deadlineMarked_ = false;
  int64_t markedTarget_ = 0;
  bool programFailed_ = false;
};

}  // namespace ProgramCompositor

#include "worker_cadence.h"

#include <gtest/gtest.h>

using namespace ProgramCompositor;

namespace {

constexpr int64_t kMs = 1'000'000;
int baseObject, overlayObject, otherBase;

TickView LiveView(uint64_t baseGeneration, int32_t fps = 60) {
  TickView v;
  v.base = &baseObject;
  v.baseGeneration = baseGeneration;
  v.baseLive = true;
  v.revision = 1;
  v.fps = fps;
  return v;
}

// Runs one tick at `now`; composes successfully when asked, using the
// view's generations. Returns the plan.
ComposePlan Tick(WorkerCadence& c, const TickView& v, int64_t now, bool composeOk = true) {
  c.BeginTick(v, now);
  ComposePlan plan = c.PlanProgram(now);
  if (plan.kind == ComposePlan::kCompose) {
    if (composeOk)
      c.ProgramComposed(now, v.baseGeneration, v.overlayGeneration);
    else
      c.ProgramFailed();
  }
  return plan;
}

}  // namespace

TEST(WorkerCadence, StaticBaseComposesOnceThenWaitsForFrames) {
  for (int fps : {60, 30}) {
    WorkerCadence c(0);
    int64_t now = 100 * kMs;
    EXPECT_EQ(Tick(c, LiveView(5, fps), now).kind, ComposePlan::kCompose);
    EXPECT_EQ(Tick(c, LiveView(5, fps), now + kMs).kind, ComposePlan::kSkip);
    WaitPlan w = c.PlanWait(now + kMs, true, true);
    EXPECT_EQ(w.kind, WaitPlan::kGenerationWait);
    EXPECT_EQ(w.afterGeneration, 5u);
    EXPECT_EQ(w.untilNs - (now + kMs), (fps == 60 ? 17 : 34) * kMs);
  }
}

TEST(WorkerCadence, PacedFramesFollowTheDeadline) {
  WorkerCadence c(0);
  int64_t t0 = 100 * kMs;
  ASSERT_EQ(Tick(c, LiveView(1), t0).kind, ComposePlan::kCompose);
  // A new frame before the deadline waits for it, at most 4 ms at a time.
  EXPECT_EQ(Tick(c, LiveView(2), t0 + 5 * kMs).kind, ComposePlan::kDeadlineWait);
  WaitPlan w = c.PlanWait(t0 + 5 * kMs, true, true);
  EXPECT_EQ(w.kind, WaitPlan::kSleep);
  EXPECT_EQ(w.untilNs, t0 + 9 * kMs);
  // Past the deadline: composes the next frame after the last one at 60 fps...
  ComposePlan p = Tick(c, LiveView(3), t0 + 17 * kMs);
  EXPECT_EQ(p.kind, ComposePlan::kCompose);
  EXPECT_EQ(p.afterGeneration, 1u);
  EXPECT_TRUE(p.publishCommitted);
  // ... and keeps its phase: the next deadline is t0 + 2 intervals.
  EXPECT_EQ(c.deadline(), t0 + 2 * (1'000'000'000 / 60));

  // At 30 fps the newest frame is always taken.
  WorkerCadence c30(0);
  Tick(c30, LiveView(1, 30), t0);
  ComposePlan p30 = Tick(c30, LiveView(4, 30), t0 + 40 * kMs);
  EXPECT_EQ(p30.kind, ComposePlan::kCompose);
  EXPECT_EQ(p30.afterGeneration, 0u);
}

TEST(WorkerCadence, ConfigurationChangesComposeAtOnce) {
  WorkerCadence c(0);
  int64_t t0 = 100 * kMs;
  Tick(c, LiveView(1), t0);
  TickView revised = LiveView(1);
  revised.revision = 2;
  EXPECT_EQ(Tick(c, revised, t0 + kMs).kind, ComposePlan::kCompose);
  TickView switched = revised;
  switched.base = &otherBase;
  ComposePlan p = Tick(c, switched, t0 + 2 * kMs);
  EXPECT_EQ(p.kind, ComposePlan::kCompose);
  EXPECT_EQ(p.afterGeneration, 0u);
  // An unaccepted token is not paced: the frame for it comes at once.
  TickView token = switched;
  token.baseGeneration = 2;
  token.frameToken = 9;
  EXPECT_EQ(Tick(c, token, t0 + 3 * kMs).kind, ComposePlan::kCompose);
}

TEST(WorkerCadence, TransitionsComposeEveryTickOnTheFixedClock) {
  WorkerCadence c(0);
  TickView v = LiveView(1);
  v.transitionActive = true;
  v.transitionDeferred = true;
  int64_t t = 100 * kMs;
  for (int i = 0; i < 3; ++i, t += 17 * kMs) {
    ComposePlan p = Tick(c, v, t);
    EXPECT_EQ(p.kind, ComposePlan::kCompose);
    EXPECT_FALSE(p.publishCommitted);  // deferred: program provider only
    WaitPlan w = c.PlanWait(t, true, true);
    EXPECT_TRUE(w.fixedRate);
    EXPECT_GT(w.untilNs, t);
    EXPECT_EQ(w.untilNs % (16666 * 1000), 0);  // ticks keep their phase from tickBase 0
    c.WaitEnded(w, w.untilNs);
  }
}

TEST(WorkerCadence, StrictCadenceIgnoresOverlayWhileBaseFramesArrive) {
  WorkerCadence c(0);
  TickView v = LiveView(1);
  v.strictBaseCadence = true;
  v.overlay = &overlayObject;
  int64_t t0 = 100 * kMs;
  ASSERT_EQ(Tick(c, v, t0).kind, ComposePlan::kCompose);
  v.overlayGeneration = 7;
  EXPECT_EQ(Tick(c, v, t0 + 10 * kMs).kind, ComposePlan::kSkip);
  v.baseGeneration = 2;  // a new base frame composes at once, before the deadline
  EXPECT_EQ(Tick(c, v, t0 + 12 * kMs).kind, ComposePlan::kCompose);
  v.overlayGeneration = 8;
  EXPECT_EQ(Tick(c, v, t0 + 200 * kMs).kind, ComposePlan::kSkip);
  EXPECT_EQ(Tick(c, v, t0 + 300 * kMs).kind, ComposePlan::kCompose);  // base quiet > 250 ms

  // At 30 frames per second the strict rules do not apply.
  WorkerCadence c30(0);
  TickView v30 = v;
  v30.fps = 30;
  Tick(c30, v30, t0);
  v30.overlayGeneration = 9;
  EXPECT_NE(Tick(c30, v30, t0 + 40 * kMs).kind, ComposePlan::kSkip);
}

TEST(WorkerCadence, ClearedBaseAndFailuresNeverSpin) {
  WorkerCadence c(0);
  TickView cleared = LiveView(3);
  cleared.baseLive = false;
  int64_t t = 100 * kMs;
  EXPECT_EQ(Tick(c, cleared, t).kind, ComposePlan::kSkip);
  WaitPlan w = c.PlanWait(t, true, false);
  EXPECT_TRUE(w.fixedRate);
  EXPECT_GT(w.untilNs, t);

  WorkerCadence f(0);
  EXPECT_EQ(Tick(f, LiveView(1), t, false).kind, ComposePlan::kCompose);
  WaitPlan retry = f.PlanWait(t, true, true);
  EXPECT_EQ(retry.kind, WaitPlan::kSleep);
  EXPECT_GT(retry.untilNs, t);
  // The failed composition changed nothing: the next tick tries again.
  EXPECT_EQ(Tick(f, LiveView(1), t + 2 * kMs).kind, ComposePlan::kCompose);
}

TEST(WorkerCadence, AcceptedSceneComposesForTheCommittedFrames) {
  int64_t t0 = 100 * kMs;
  SceneView scene{&otherBase, 4, 10, 0, false};
  for (bool strict : {false, true}) {
    WorkerCadence c(0);
    TickView v = LiveView(1);
    v.frameToken = 5;
    v.acceptedToken = 4;
    v.sceneSeparate = true;
    c.BeginTick(v, t0);
    scene.strict = strict;
    ComposePlan p = c.PlanScene(scene, t0);
    ASSERT_EQ(p.kind, ComposePlan::kCompose);
    EXPECT_EQ(p.atOnce, strict);
    EXPECT_EQ(p.afterGeneration, 0u);
    c.SceneComposed(scene, p.atOnce, t0, 10, 0);
    EXPECT_EQ(c.committedBaseGeneration(), 10u);
    // Nothing new in the scene: nothing to compose.
    c.BeginTick(v, t0 + kMs);
    EXPECT_EQ(c.PlanScene(scene, t0 + kMs).kind, ComposePlan::kSkip);
    // A new scene frame: strict composes at once after the committed one,
    // otherwise on the deadline.
    SceneView next = scene;
    next.baseGeneration = 11;
    c.BeginTick(v, t0 + 2 * kMs);
    ComposePlan q = c.PlanScene(next, t0 + 2 * kMs);
    EXPECT_EQ(q.kind, strict ? ComposePlan::kCompose : ComposePlan::kDeadlineWait);
    if (strict) {
      EXPECT_EQ(q.afterGeneration, 10u);
    }
    WaitPlan w = c.PlanWait(t0 + 2 * kMs, true, true);
    if (!strict) {
      EXPECT_LE(w.untilNs, t0 + 6 * kMs);
    }
  }
}

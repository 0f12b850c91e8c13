// The read, history, write-claim and budget rules of the provider state, as
// one table of scripted cases run against real surfaces. After every case
// all holds are given back, the state is cleared, and each surface must be
// back at the one retain the test owns.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/frame_trace.h"
#include "support/stamped_surface.h"
#include "support/trace_session.h"

namespace {

using frame_provider_test::CreateBGRASurface;

enum class Op {
  Publish,    // single-buffer publish of `surface` with `gen`
  Write,      // claim (must succeed) and publish `surface` with `gen` at `depth`
  Claim,      // BeginWriteSurface, expecting `ok`
  Commit,     // PublishCompletedWrite of `surface`, `gen`, `depth`
  End,        // EndWriteSurface
  Clear,
  Current,    // AcquireSurface, expecting `want` / `wantGen`
  Latest,     // AcquireLatestSurface with budget `ok`, expecting `want`, `wantGen`, refused `flag`
  Next,       // AcquireNextSurfaceAfter(`gen`), expecting `want` / `wantGen`
  Completed,  // AcquireCompletedFrame(`gen`), expecting `want`
  Shown,      // HoldSurfaceUnlessWriting(`surface`), expecting `ok`
  Release,    // gives back one hold on `surface`
  Retire,     // RetireHistoricalSurface, expecting `ok`
  History,    // the history's generations, oldest first
  Readers,    // reader count of `surface` is `gen`
  Wait,       // WaitForGenerationAfter(`gen`, `depth` ms), expecting `ok`
  Live,       // `live` is `ok` and `generation` is `gen`
  Budget,     // attaches a read budget of `depth`
  TraceLast,  // the last record `gen` of this provider is for `surface` with values d=`depth`, e=`flag`
};

struct Step {
  Op op;
  int surface = 0;
  uint64_t gen = 0;
  unsigned depth = kOstrelHistoryDepth;
  bool ok = true;
  int want = 0;  // surface index expected from an acquire, 0 for none
  uint64_t wantGen = 0;
  bool flag = false;
  std::vector<uint64_t> history = {};
};

Step Publish(int s, uint64_t g) { return {.op = Op::Publish, .surface = s, .gen = g}; }
Step Write(int s, uint64_t g, unsigned depth = kOstrelHistoryDepth) {
  return {.op = Op::Write, .surface = s, .gen = g, .depth = depth};
}
Step Claim(int s, bool ok) { return {.op = Op::Claim, .surface = s, .ok = ok}; }
Step Commit(int s, uint64_t g) { return {.op = Op::Commit, .surface = s, .gen = g}; }
Step End(int s) { return {.op = Op::End, .surface = s}; }
Step Clear() { return {.op = Op::Clear}; }
Step Current(int want, uint64_t g = 0) { return {.op = Op::Current, .want = want, .wantGen = g}; }
Step Latest(bool useBudget, int want, uint64_t g, bool refused) {
  return {.op = Op::Latest, .ok = useBudget, .want = want, .wantGen = g, .flag = refused};
}
Step Next(uint64_t after, int want, uint64_t g = 0) { return {.op = Op::Next, .gen = after, .want = want, .wantGen = g}; }
Step Completed(uint64_t g, int want) { return {.op = Op::Completed, .gen = g, .want = want, .wantGen = g}; }
Step Shown(int s, bool ok) { return {.op = Op::Shown, .surface = s, .ok = ok}; }
Step Release(int s) { return {.op = Op::Release, .surface = s}; }
Step Retire(int s, bool ok) { return {.op = Op::Retire, .surface = s, .ok = ok}; }
Step History(std::vector<uint64_t> gens) { return {.op = Op::History, .history = std::move(gens)}; }
Step Readers(int s, uint64_t n) { return {.op = Op::Readers, .surface = s, .gen = n}; }
Step Wait(uint64_t after, unsigned ms, bool ok) { return {.op = Op::Wait, .gen = after, .depth = ms, .ok = ok}; }
Step Live(bool live, uint64_t g) { return {.op = Op::Live, .gen = g, .ok = live}; }
Step Budget(unsigned limit) { return {.op = Op::Budget, .depth = limit}; }
Step TraceLast(uint64_t code, int s, unsigned d, bool e) {
  return {.op = Op::TraceLast, .surface = s, .gen = code, .depth = d, .flag = e};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const Case kCases[] = {
    {"a new state has no frame and waits out its timeout",
     {Live(true, 0), Current(0), Next(0, 0), Wait(0, 20, false)}},
    {"a single-buffer frame is the next frame after any older generation",
     {Publish(1, 7), Next(0, 1, 7), Next(6, 1, 7), Next(7, 0), Current(1, 7), History({7})}},
    {"the next frame comes from the history in order",
     {Write(1, 10), Write(2, 11), Write(3, 12), Next(10, 2, 11), Next(0, 3, 12), Next(12, 0), Next(5, 1, 10)}},
    {"a single-buffer publish empties the history",
     {Write(1, 10), Write(2, 11), Publish(3, 12), History({12}), Next(10, 3, 12)}},
    {"a claimed current surface is never handed out until the write ends",
     {Write(1, 1), Claim(1, true), Current(0), Next(0, 0), History({}), End(1), Current(1, 1), History({})}},
    {"a claimed surface reappears when its write is published",
     {Write(1, 1), Claim(1, true), Current(0), Commit(1, 2), Current(1, 2), History({2})}},
    {"claiming removes the history entry at once",
     {Write(1, 10), Write(2, 11), Write(3, 12), Claim(1, true), History({11, 12}), Next(9, 2, 11), End(1)}},
    {"a surface with a reader cannot be claimed and the refusal is traced",
     {Write(1, 1), Write(2, 2), Next(0, 2, 2), Claim(2, false), TraceLast(kQrbTraceWriteClaimRefused, 2, 1, false),
      Release(2), Claim(2, true), Claim(2, false), TraceLast(kQrbTraceWriteClaimRefused, 2, 0, true), End(2)}},
    {"depth 3 keeps the last three and re-publishing moves a surface to the back",
     {Write(1, 1), Write(2, 2), Write(3, 3), Write(4, 4), History({2, 3, 4}), Write(2, 5), History({3, 4, 5})}},
    {"depth 5 keeps the last five",
     {Write(1, 1, 5), Write(2, 2, 5), Write(3, 3, 5), Write(4, 4, 5), Write(5, 5, 5), Write(6, 6, 5),
      History({2, 3, 4, 5, 6})}},
    {"retiring refuses the current and read surfaces only",
     {Write(1, 1), Write(2, 2), Retire(2, false), Next(0, 2, 2), Write(3, 3), Retire(2, false), Release(2),
      Retire(2, true), History({1, 3}), Retire(0, true)}},
    {"clear keeps holds valid and the generation, and ends waits at once",
     {Publish(1, 7), Current(1, 7), Clear(), Live(false, 7), Current(0), Next(0, 0), Wait(7, 5000, true),
      Readers(1, 1), Release(1), Readers(1, 0)}},
    {"after clear only generations beyond the last one are next frames",
     {Write(1, 7), Clear(), Write(2, 5), Live(true, 5), Next(7, 0), Write(3, 8), Next(7, 3, 8)}},
    {"releases count down and trace the count left",
     {Publish(1, 3), Current(1, 3), Current(1, 3), Readers(1, 2), TraceLast(kQrbTraceReaderHoldTaken, 1, 2, false),
      Release(1), Readers(1, 1), TraceLast(kQrbTraceReaderHoldReleased, 1, 1, false), Release(1), Readers(1, 0),
      TraceLast(kQrbTraceReaderHoldReleased, 1, 0, false)}},
    {"releasing a surface the state never handed out changes no count",
     {Publish(1, 1), Current(1, 1), Release(2), Readers(1, 1), Readers(2, 0), Release(1)}},
    {"the budget bounds distinct surfaces across all acquire forms",
     {Budget(2), Write(1, 1), Current(1, 1), Write(2, 2), Next(1, 2, 2), Write(3, 3), Current(0), Next(2, 0),
      Latest(true, 0, 0, true), Next(1, 2, 2), Release(1), Current(3, 3)}},
    {"a surface already held passes a full budget again",
     {Budget(1), Write(1, 1), Current(1, 1), Current(1, 1), Readers(1, 2)}},
    {"latest without the budget succeeds on an exhausted budget",
     {Budget(1), Write(1, 1), Current(1, 1), Write(2, 2), Latest(true, 0, 0, true), Latest(false, 2, 2, false),
      Readers(2, 1)}},
    {"a write-claim refusal of latest is not a budget refusal",
     {Budget(4), Write(1, 1), Claim(1, true), Latest(true, 0, 0, false), End(1)}},
    {"a completed frame is taken by its exact generation while in the history and not rewritten",
     {Write(1, 10), Write(2, 11), Write(3, 12), Completed(11, 2), Readers(2, 1), Completed(9, 0), Completed(13, 0),
      Claim(3, true), Completed(12, 0), End(3), Write(4, 13), Write(5, 14), Completed(10, 0)}},
    {"a completed frame counts against the budget",
     {Budget(1), Write(1, 10), Write(2, 11), Completed(10, 1), Completed(11, 0), Completed(10, 1), Readers(1, 2)}},
    {"a surface shown elsewhere is held outside the budget unless a writer has it",
     {Budget(1), Write(1, 1), Current(1, 1), Write(2, 2), Shown(2, true), Readers(2, 1), Claim(2, false),
      Claim(3, true), Shown(3, false), Readers(3, 0), End(3)}},
};

class ProviderSemantics : public ::testing::TestWithParam<Case> {
 protected:
  struct Hold {
    IOSurfaceRef surface;
    bool budget;
  };

  void SetUp() override {
    for (auto& s : surfaces) {
      s = CreateBGRASurface(8, 4);
      ASSERT_NE(s, nullptr);
    }
    state = OstrelFrameProviderState::Make();
    traceStart = frame_provider_test::TraceRecordCount();
  }

  void TearDown() override {
    for (const Hold& hold : holds) state->ReleaseSurface(hold.surface, hold.budget);
    holds.clear();
    for (auto& s : surfaces) {
      if (s) {
        EXPECT_FALSE(state->HasReaders(s));
      }
    }
    state->Clear();
    state.reset();
    for (auto& s : surfaces) {
      if (!s) continue;
      EXPECT_EQ(CFGetRetainCount(s), 1) << "surface " << (&s - surfaces.data()) + 1;
      CFRelease(s);
    }
  }

  IOSurfaceRef S(int index) const { return index == 0 ? nullptr : surfaces[index - 1]; }

  void ExpectAcquired(IOSurfaceRef got, const Step& step, uint64_t gotGen, uint32_t gotWidth, bool budget) {
    if (step.want == 0) {
      EXPECT_EQ(got, nullptr);
      if (got) state->ReleaseSurface(got, budget);
      return;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(IOSurfaceGetID(got), IOSurfaceGetID(S(step.want)));
    EXPECT_EQ(gotGen, step.wantGen);
    EXPECT_EQ(gotWidth, 8u);
    holds.push_back({got, budget});
  }

  void Run(const Step& step) {
    uint64_t gen = 0;
    uint32_t w = 0, h = 0;
    switch (step.op) {
      case Op::Publish:
        state->Publish(S(step.surface), 8, 4, kOstrelPixelFormatBGRA, step.gen, nullptr, true);
        break;
      case Op::Write:
        ASSERT_TRUE(state->BeginWriteSurface(S(step.surface)));
        state->PublishCompletedWrite(S(step.surface), 8, 4, kOstrelPixelFormatBGRA, step.gen, true, step.depth);
        break;
      case Op::Claim:
        EXPECT_EQ(state->BeginWriteSurface(S(step.surface)), step.ok);
        break;
      case Op::Commit:
        state->PublishCompletedWrite(S(step.surface), 8, 4, kOstrelPixelFormatBGRA, step.gen, true, step.depth);
        break;
      case Op::End:
        state->EndWriteSurface(S(step.surface));
        break;
      case Op::Clear:
        state->Clear();
        break;
      case Op::Current: {
        IOSurfaceRef got = state->AcquireSurface(&gen, &w, &h);
        ExpectAcquired(got, step, gen, w, true);
        break;
      }
      case Op::Latest: {
        bool refused = !step.flag;
        IOSurfaceRef got = state->AcquireLatestSurface(&gen, &w, &h, step.ok, &refused);
        EXPECT_EQ(refused, step.flag);
        ExpectAcquired(got, step, gen, w, step.ok);
        break;
      }
      case Op::Next: {
        IOSurfaceRef got = state->AcquireNextSurfaceAfter(step.gen, &gen, &w, &h);
        ExpectAcquired(got, step, gen, w, true);
        break;
      }
      case Op::Completed: {
        IOSurfaceRef got = state->AcquireCompletedFrame(step.gen, &w, &h);
        ExpectAcquired(got, step, got ? step.gen : 0, w, true);
        break;
      }
      case Op::Shown:
        EXPECT_EQ(state->HoldSurfaceUnlessWriting(S(step.surface)), step.ok);
        if (step.ok) holds.push_back({S(step.surface), false});
        break;
      case Op::Release: {
        IOSurfaceRef surface = S(step.surface);
        for (auto it = holds.begin(); it != holds.end(); ++it) {
          if (it->surface == surface) {
            state->ReleaseSurface(it->surface, it->budget);
            holds.erase(it);
            return;
          }
        }
        // Not handed out: the state must still drop the caller's retain.
        CFRetain(surface);
        state->ReleaseSurface(surface, true);
        break;
      }
      case Op::Retire:
        EXPECT_EQ(state->RetireHistoricalSurface(S(step.surface)), step.ok);
        break;
      case Op::History:
        EXPECT_EQ(state->HistoryGenerations(), step.history);
        break;
      case Op::Readers:
        EXPECT_EQ(state->ReaderCount(IOSurfaceGetID(S(step.surface))), step.gen);
        EXPECT_EQ(state->HasReaders(S(step.surface)), step.gen != 0);
        break;
      case Op::Wait: {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(state->WaitForGenerationAfter(step.gen, step.depth * 1000000ull), step.ok);
        auto waited = std::chrono::steady_clock::now() - start;
        // A false result means the whole timeout passed; a true one here
        // must come at once, not at the end of a long timeout.
        if (step.ok) {
          EXPECT_LT(waited, std::chrono::milliseconds(step.depth));
        } else {
          EXPECT_GE(waited, std::chrono::milliseconds(step.depth));
        }
        break;
      }
      case Op::Live:
        EXPECT_EQ(state->Live(), step.ok);
        EXPECT_EQ(state->Generation(), step.gen);
        break;
      case Op::Budget:
        state->SetReadBudget(OstrelFrameReadBudget::Make(step.depth));
        break;
      case Op::TraceLast: {
        auto records = frame_provider_test::TraceRecordsOf(step.gen, QrbTraceIdentity(state.get()), traceStart);
        ASSERT_FALSE(records.empty());
        const QrbTraceRecord& last = records.back();
        EXPECT_EQ(last.b, IOSurfaceGetID(S(step.surface)));
        EXPECT_EQ(last.c, state->Generation());
        EXPECT_EQ(last.d, step.depth);
        EXPECT_EQ(last.e, step.flag ? 1u : 0u);
        break;
      }
    }
  }

  std::array<IOSurfaceRef, 6> surfaces{};
  std::shared_ptr<OstrelFrameProviderState> state;
  std::vector<Hold> holds;
  uint64_t traceStart = 0;
};

TEST_P(ProviderSemantics, Script) {
  const std::vector<Step>& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    Run(steps[i]);
    if (HasFatalFailure()) return;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, ProviderSemantics, ::testing::ValuesIn(kCases), CaseName);

// The budget's own rules, without a provider.
TEST(ReadBudget, GrantsRefusesAndReleasesByDistinctSurface) {
  auto budget = OstrelFrameReadBudget::Make(4);
  for (uint32_t id : {1u, 2u, 3u, 4u}) EXPECT_TRUE(budget->acquire(id));
  EXPECT_FALSE(budget->acquire(5));
  EXPECT_TRUE(budget->acquire(2));
  budget->release(9);  // never acquired: nothing changes
  EXPECT_FALSE(budget->acquire(5));
  budget->release(2);
  EXPECT_FALSE(budget->acquire(5));  // 2 still has one hold
  budget->release(1);
  EXPECT_TRUE(budget->acquire(5));
  EXPECT_EQ(budget->heldSurfaces(), 4u);
}

// Backings live exactly as long as their surface is current or read.
TEST(ProviderBackings, ReleasedWhenSurfaceNeitherCurrentNorRead) {
  IOSurfaceRef s1 = CreateBGRASurface(4, 4);
  IOSurfaceRef s2 = CreateBGRASurface(4, 4);
  // Any CF object can back a surface; captured frames pass their pixel buffer.
  IOSurfaceRef backing = CreateBGRASurface(2, 2);
  IOSurfaceRef replacement = CreateBGRASurface(2, 2);
  CFIndex base = CFGetRetainCount(backing);
  {
    auto state = OstrelFrameProviderState::Make();
    state->Publish(s1, 4, 4, kOstrelPixelFormatBGRA, 1, backing, false);
    EXPECT_EQ(CFGetRetainCount(backing), base + 1);
    IOSurfaceRef held = state->AcquireSurface(nullptr, nullptr, nullptr);
    ASSERT_EQ(held, s1);
    state->Publish(s2, 4, 4, kOstrelPixelFormatBGRA, 2, nullptr, false);
    EXPECT_EQ(CFGetRetainCount(backing), base + 1) << "still read";
    state->ReleaseSurface(held, true);
    EXPECT_EQ(CFGetRetainCount(backing), base) << "neither current nor read";

    state->Publish(s2, 4, 4, kOstrelPixelFormatBGRA, 3, backing, false);
    state->Publish(s2, 4, 4, kOstrelPixelFormatBGRA, 4, replacement, false);
    EXPECT_EQ(CFGetRetainCount(backing), base) << "replaced for the same surface";
    EXPECT_EQ(CFGetRetainCount(replacement), base + 1);
  }
  EXPECT_EQ(CFGetRetainCount(replacement), base) << "the state's end releases it";
  EXPECT_EQ(CFGetRetainCount(s1), 1);
  EXPECT_EQ(CFGetRetainCount(s2), 1);
  CFRelease(backing);
  CFRelease(replacement);
  CFRelease(s1);
  CFRelease(s2);
}

// A waiting reader wakes on a publish from another thread, long before its timeout.
TEST(ProviderWaits, PublishWakesWaiter) {
  IOSurfaceRef s1 = CreateBGRASurface(4, 4);
  auto state = OstrelFrameProviderState::Make();
  std::thread publisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state->Publish(s1, 4, 4, kOstrelPixelFormatBGRA, 1, nullptr, false);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(state->WaitForGenerationAfter(0, 60'000'000'000ull));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(state->Generation(), 1u);
  publisher.join();
  state.reset();
  CFRelease(s1);
}

}  // namespace

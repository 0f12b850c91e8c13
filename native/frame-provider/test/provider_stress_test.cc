// Threaded stress of the provider: one ring writer stamps each claimed
// surface with its generation as fast as it can, while readers of every
// acquire form check that a held frame never changes, that next-frame reads
// move forward without skipping a frame still in the history, and that
// every hold is given back. Run it under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/frame_trace.h"
#include "support/stamped_surface.h"
#include "support/trace_reader.h"
#include "support/trace_session.h"

namespace {

using frame_provider_test::CreateBGRASurface;
using frame_provider_test::ReadStamp;
using frame_provider_test::StampGeneration;

constexpr uint64_t kFrames = 20000;
constexpr int kSlots = 8;

enum class ReadForm { Next, Current, LatestWithoutBudget };

struct ReaderResult {
  uint64_t acquired = 0;
  uint64_t released = 0;
  uint64_t changedWhileHeld = 0;
  uint64_t wentBackwards = 0;
  uint64_t skippedHistory = 0;
};

void Read(OstrelFrameProviderState& state, ReadForm form, const std::atomic<bool>& done, ReaderResult& result,
          unsigned seed) {
  uint64_t last = 0;
  while (!done.load()) {
    state.WaitForGenerationAfter(last, 2'000'000);
    uint64_t generation = 0;
    bool budget = form != ReadForm::LatestWithoutBudget;
    IOSurfaceRef surface = nullptr;
    switch (form) {
      case ReadForm::Next:
        surface = state.AcquireNextSurfaceAfter(last, &generation, nullptr, nullptr);
        break;
      case ReadForm::Current:
        surface = state.AcquireSurface(&generation, nullptr, nullptr);
        break;
      case ReadForm::LatestWithoutBudget:
        surface = state.AcquireLatestSurface(&generation, nullptr, nullptr, false, nullptr);
        break;
    }
    if (!surface) continue;
    ++result.acquired;
    if (form == ReadForm::Next) {
      if (last != 0 && generation <= last) ++result.wentBackwards;
      // An entry between the two reads that is still in the history now was
      // there at the read too (generations are never reused): a skip.
      for (uint64_t h : state.HistoryGenerations()) {
        if (last != 0 && h > last && h < generation) ++result.skippedHistory;
      }
      last = generation;
    } else {
      last = state.Generation();
    }
    if (ReadStamp(surface) != generation) ++result.changedWhileHeld;
    // Hold it a little, as a GPU read would, then look again.
    seed = seed * 1103515245u + 12345u;
    for (unsigned spin = (seed >> 16) % 64; spin > 0; --spin) std::this_thread::yield();
    if (ReadStamp(surface) != generation) ++result.changedWhileHeld;
    state.ReleaseSurface(surface, budget);
    ++result.released;
  }
}

TEST(ProviderStress, RingWriterAndReadersNeverShareASurface) {
  frame_provider_test::SetTraceWindowOpen(false);
  std::array<IOSurfaceRef, kSlots> ring{};
  for (auto& s : ring) {
    s = CreateBGRASurface(32, 8);
    ASSERT_NE(s, nullptr);
  }
  auto state = OstrelFrameProviderState::Make();
  state->SetReadBudget(OstrelFrameReadBudget::Make(4));

  std::atomic<bool> done{false};
  const std::array<ReadForm, 4> forms = {ReadForm::Next, ReadForm::Next, ReadForm::Current,
                                         ReadForm::LatestWithoutBudget};
  std::array<ReaderResult, 4> results{};
  std::vector<std::thread> readers;
  for (size_t i = 0; i < forms.size(); ++i) {
    readers.emplace_back(Read, std::ref(*state), forms[i], std::cref(done), std::ref(results[i]), unsigned(i + 1));
  }

  uint64_t refusedClaims = 0;
  size_t slot = 0;
  for (uint64_t generation = 1; generation <= kFrames;) {
    IOSurfaceRef surface = ring[slot];
    slot = (slot + 1) % kSlots;
    if (state->HasReaders(surface) || !state->BeginWriteSurface(surface)) {
      ++refusedClaims;
      std::this_thread::yield();
      continue;
    }
    StampGeneration(surface, generation);
    state->PublishCompletedWrite(surface, 32, 8, kOstrelPixelFormatBGRA, generation, true, kOstrelHistoryDepth);
    ++generation;
  }
  done.store(true);
  for (auto& t : readers) t.join();

  uint64_t total = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE("reader " + std::to_string(i));
    EXPECT_EQ(results[i].acquired, results[i].released);
    EXPECT_EQ(results[i].changedWhileHeld, 0u);
    EXPECT_EQ(results[i].wentBackwards, 0u);
    EXPECT_EQ(results[i].skippedHistory, 0u);
    total += results[i].acquired;
  }
  EXPECT_GT(total, 0u);
  for (IOSurfaceRef s : ring) EXPECT_EQ(state->ReaderCount(IOSurfaceGetID(s)), 0u);
  EXPECT_EQ(state->ReadBudget()->heldSurfaces(), 0u);
  state->Clear();
  state.reset();
  for (IOSurfaceRef s : ring) {
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
  }
  frame_provider_test::SetTraceWindowOpen(true);
}

// Concurrent trace writers claim distinct slots and write whole records.
TEST(TraceStress, ConcurrentWritersNeverShareASlot) {
  ASSERT_TRUE(QrbTraceEnabled());
  constexpr uint64_t kCode = 0x7fff0001;  // a code no provider records
  constexpr int kThreads = 6;
  constexpr uint64_t kEach = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (uint64_t i = 0; i < kEach; ++i) QrbTrace(kCode, uint64_t(t), i, i * 3, ~i, uint64_t(t) ^ i);
    });
  }
  for (auto& w : writers) w.join();
  std::vector<std::vector<uint64_t>> seen(kThreads);
  std::vector<uint64_t> threadIds(kThreads, 0);
  for (const QrbTraceRecord& r : frame_provider_test::ReadRecords(frame_provider_test::TraceRecordPath())) {
    if (r.code != kCode) continue;
    ASSERT_LT(r.a, uint64_t(kThreads));
    EXPECT_EQ(r.c, r.b * 3);
    EXPECT_EQ(r.d, ~r.b);
    EXPECT_EQ(r.e, r.a ^ r.b);
    if (threadIds[r.a] == 0) threadIds[r.a] = r.threadId;
    EXPECT_EQ(r.threadId, threadIds[r.a]);
    seen[r.a].push_back(r.b);
  }
  for (int t = 0; t < kThreads; ++t) {
    // One thread's records are in its own call order.
    ASSERT_EQ(seen[t].size(), kEach);
    EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end()));
  }
}

}  // namespace

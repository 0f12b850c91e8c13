// The presentation's pure rules: cadence statistics of presented times, the
// display clock's rate limit, grace and present times, and the physical
// trace's rows and capacity.
#include <gtest/gtest.h>

#include <vector>

#include "display_clock_rules.h"
#include "presentation_cadence.h"
#include "presentation_trace.h"

namespace {

using namespace OutputView;

TEST(PhysicalPresentationCadence, FoldsReportsInTimeOrder) {
  struct Case {
    const char* what;
    uint64_t period;
    std::vector<uint64_t> times;
    CadenceCounts expected;  // with the buffered times folded in
  };
  const Case cases[] = {
      {"one period apart", 100, {100, 200, 300},
       {.presentedFrames = 3, .intervals = 2, .largestIntervalNs = 100, .firstPresentedNs = 100, .lastPresentedNs = 300}},
      {"reorder while buffered", 100, {100, 300, 200},
       {.presentedFrames = 3, .intervals = 2, .largestIntervalNs = 100, .reorderedReports = 1, .firstPresentedNs = 100,
        .lastPresentedNs = 300}},
      {"a gap of 2.6 periods", 100, {100, 360},
       {.presentedFrames = 2, .intervals = 1, .gapIntervals = 1, .missedSlots = 2, .largestIntervalNs = 260,
        .firstPresentedNs = 100, .lastPresentedNs = 360}},
      {"0.4 periods: the same slot", 100, {100, 140},
       {.presentedFrames = 2, .intervals = 1, .largestIntervalNs = 40, .sameSlotReports = 1, .firstPresentedNs = 100,
        .lastPresentedNs = 140}},
  };
  for (const Case& c : cases) {
    PhysicalPresentationCadence cadence;
    const uint64_t epoch = cadence.Reset(c.period);
    for (uint64_t t : c.times) cadence.Record(epoch, t);
    const CadenceSnapshot s = cadence.Snapshot();
    const CadenceCounts& e = c.expected;
    const CadenceCounts& a = s.counts;
    EXPECT_EQ(a.presentedFrames, e.presentedFrames) << c.what;
    EXPECT_EQ(a.intervals, e.intervals) << c.what;
    EXPECT_EQ(a.gapIntervals, e.gapIntervals) << c.what;
    EXPECT_EQ(a.missedSlots, e.missedSlots) << c.what;
    EXPECT_EQ(a.largestIntervalNs, e.largestIntervalNs) << c.what;
    EXPECT_EQ(a.sameSlotReports, e.sameSlotReports) << c.what;
    EXPECT_EQ(a.reorderedReports, e.reorderedReports) << c.what;
    EXPECT_EQ(a.tooLateReports, e.tooLateReports) << c.what;
    EXPECT_EQ(a.firstPresentedNs, e.firstPresentedNs) << c.what;
    EXPECT_EQ(a.lastPresentedNs, e.lastPresentedNs) << c.what;
    EXPECT_EQ(cadence.Snapshot().counts.presentedFrames, a.presentedFrames) << "reading changes nothing: " << c.what;
  }
}

TEST(PhysicalPresentationCadence, TooLateOtherEpochsAndAFullBuffer) {
  PhysicalPresentationCadence cadence;
  const uint64_t epoch = cadence.Reset(100);
  // Nine times: the ninth pushes the oldest out of the buffer, folded for good.
  for (uint64_t t = 1; t <= 9; ++t) cadence.Record(epoch, t * 100);
  cadence.Record(epoch, 100);  // not after the last folded time: too late
  cadence.Record(epoch + 1, 5000);  // another epoch: ignored
  CadenceSnapshot s = cadence.Snapshot();
  EXPECT_EQ(s.counts.tooLateReports, 1u);
  EXPECT_EQ(s.counts.presentedFrames, 9u);
  EXPECT_EQ(s.counts.lastPresentedNs, 900u);
  const uint64_t next = cadence.Reset(0);
  cadence.Record(next, 1000);
  EXPECT_EQ(cadence.Snapshot().counts.presentedFrames, 0u) << "period 0: statistics off";
  EXPECT_EQ(cadence.Snapshot().epoch, next);
  EXPECT_EQ(cadence.PublishedEpoch(), next);
}

TEST(DisplayClockRules, RateLimitGraceAndPresentTimes) {
  const uint64_t p60 = 16666667, p120 = 8333333;
  EXPECT_FALSE(RateLimited(true, 60, p60));
  EXPECT_TRUE(RateLimited(true, 30, p60));
  EXPECT_TRUE(RateLimited(true, 60, p120));
  EXPECT_FALSE(RateLimited(false, 30, p60)) << "only a physical display is rate-limited";
  // At 30 on 60 Hz every second tick passes.
  uint64_t next = 0;
  int presented = 0;
  for (uint64_t tick = 0; tick < 10; ++tick) {
    const uint64_t target = 1000000000 + tick * p60;
    if (TooEarlyForRate(target, p60, next)) continue;
    ++presented;
    next = AdvanceRate(next, target, PresentIntervalNs(30));
  }
  EXPECT_EQ(presented, 5);
  EXPECT_EQ(LateSourceGraceNs(true, 60, false, p60), p60 / 4);
  EXPECT_EQ(LateSourceGraceNs(true, 60, true, p60), 0u);
  EXPECT_EQ(LateSourceGraceNs(false, 60, false, p60), 0u);
  EXPECT_TRUE(ScheduledTickPeriod(16500000));
  EXPECT_TRUE(ScheduledTickPeriod(16850000));
  EXPECT_FALSE(ScheduledTickPeriod(16400000));
  EXPECT_FALSE(ScheduledTickPeriod(16900000));
  EXPECT_EQ(CadencePeriodForRate(120), 16666667u);
  EXPECT_EQ(CadencePeriodForRate(50), 20000000u);
  EXPECT_EQ(CadencePeriodForRate(0), 16666667u);

  struct Case {
    PresentTiming t;
    uint64_t presentAt, reported;
  };
  const Case cases[] = {
      {{.physical = false, .targetNs = 1000, .periodNs = p60}, 0, 1000},                      // as soon as possible
      {{.physical = true, .targetNs = 100000000, .periodNs = p60}, 100000000 - p60 / 4, 100000000},  // scheduled-60
      {{.physical = true, .targetNs = 1000, .periodNs = p60}, 0, 1000},                       // never negative
      {{.physical = true, .targetNs = 1000, .periodNs = p120}, 1000 + p120 / 2, 1000 + p120},  // other periods
      {{.physical = true, .requestedFps = 30, .targetNs = 1000, .periodNs = p60}, 1000 + p60 / 2, 1000 + p60},
      {{.physical = true, .targetNs = 5, .periodNs = p60, .tickEpoch = 3, .tickSubmitTargetNs = 7, .tickDisplayTargetNs = 9}, 7, 9},
      {{.physical = true, .targetNs = 5, .periodNs = p60, .scheduledPresentNs = 11}, 0, 11},  // the Metal link presents
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PresentAtNs(c.t), c.presentAt);
    EXPECT_EQ(ReportedTargetNs(c.t), c.reported);
  }
}

TEST(PhysicalPresentationTrace, RowsAreLittleEndianAndNeverWrap) {
  PhysicalPresentationTrace trace;
  EXPECT_EQ(TraceFieldNames().size(), size_t(kTraceFieldCount));
  EXPECT_EQ(TraceOutcomeNames().size(), size_t(kOutcomeCount));
  const uint32_t row = trace.Begin({.callbackNs = 0x0102030405060708, .submitTargetNs = 2, .displayTargetNs = 3,
                                    .epoch = 4, .checkStartNs = 5, .checkEndNs = 6});
  EXPECT_EQ(row, 0u);
  trace.Set(row, kTraceOutcome, kOutcomeSubmitted);
  trace.Set(kNoTraceRow, kTraceOutcome, kOutcomeSubmitted);  // no row: nothing
  std::vector<uint8_t> bytes = trace.CopyRows();
  ASSERT_EQ(bytes.size(), PhysicalPresentationTrace::kRowBytes);
  EXPECT_EQ(bytes[0], 0x08);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[kTraceOutcome * 8], kOutcomeSubmitted);
  EXPECT_EQ(bytes[kTraceEpoch * 8], 4);
  EXPECT_EQ(bytes[kTraceDisplayCheckEndNs * 8], 6);
  for (uint32_t i = 1; i < PhysicalPresentationTrace::kCapacity; ++i) trace.Begin({});
  EXPECT_EQ(trace.Count(), PhysicalPresentationTrace::kCapacity);
  EXPECT_EQ(trace.Begin({.callbackNs = 9}), kNoTraceRow);
  EXPECT_EQ(trace.Begin({}), kNoTraceRow);
  EXPECT_EQ(trace.Count(), PhysicalPresentationTrace::kCapacity);
  EXPECT_EQ(trace.Overflow(), 2u);
  EXPECT_EQ(trace.CopyRows()[0], 0x08) << "the first row is kept";
}

}  // namespace

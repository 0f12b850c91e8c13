// The display clock's pure decisions: rate limiting below the display's
// rate, the grace for late source frames, which CoreVideo ticks count as
// scheduled, the cadence period of a refresh rate, and the times a drawable
// is asked to reach the screen at.
#pragma once
#include <cmath>
#include <cstdint>

namespace OutputView {

inline constexpr uint64_t kNsPerSecond = 1000000000;
inline constexpr uint64_t kScheduledPeriodMinNs = 16500000, kScheduledPeriodMaxNs = 16850000;
inline constexpr uint64_t kScheduledSubmitLeadNs = 8000000;
inline constexpr uint64_t kLateCallbackGapNs = 25000999;  // a longer gap is a late callback

inline uint64_t PresentIntervalNs(int32_t fps) { return kNsPerSecond / uint64_t(fps > 0 ? fps : 60); }

// A display faster than the requested rate: ticks are left out.
inline bool RateLimited(bool physical, int32_t fps, uint64_t periodNs) {
  return physical && PresentIntervalNs(fps) > periodNs + periodNs / 100;
}

// A rate-limited tick comes too early for the next allowed presentation.
inline bool TooEarlyForRate(uint64_t targetNs, uint64_t periodNs, uint64_t nextAllowedNs) {
  return targetNs + periodNs / 2 < nextAllowedNs;
}

// The next allowed presentation after one at `targetNs`.
inline uint64_t AdvanceRate(uint64_t previousNs, uint64_t targetNs, uint64_t intervalNs) {
  if (previousNs != 0 && targetNs < previousNs + intervalNs) return previousNs + intervalNs;
  return targetNs + intervalNs;
}

inline uint64_t LateSourceGraceNs(bool physical, int32_t fps, bool rateLimited, uint64_t periodNs) {
  return physical && fps == 60 && !rateLimited ? periodNs / 4 : 0;
}

inline bool ScheduledTickPeriod(uint64_t periodNs) {
  return periodNs >= kScheduledPeriodMinNs && periodNs <= kScheduledPeriodMaxNs;
}

// 10^9 / rate, the rate taken as at most 60 (60 when unknown).
inline uint64_t CadencePeriodForRate(double rate) {
  if (!(rate > 0)) rate = 60;
  if (rate > 60) rate = 60;
  return uint64_t(std::llround(1e9 / rate));
}

struct PresentTiming {
  bool physical = false;
  int32_t requestedFps = 60;
  uint64_t targetNs = 0, periodNs = 0, scheduledPresentNs = 0;
  uint64_t tickEpoch = 0, tickSubmitTargetNs = 0, tickDisplayTargetNs = 0;
};

inline bool Scheduled60(const PresentTiming& t) {
  return t.physical && t.requestedFps == 60 && ScheduledTickPeriod(t.periodNs);
}

// The time reported as the frame's target in the frame trace.
inline uint64_t ReportedTargetNs(const PresentTiming& t) {
  if (t.scheduledPresentNs != 0) return t.scheduledPresentNs;
  if (t.tickEpoch != 0) return t.tickDisplayTargetNs;
  return t.targetNs + (t.physical && !Scheduled60(t) ? t.periodNs : 0);
}

// When a physical presentation asks the drawable to reach the screen; 0 when
// it is presented as soon as possible or by the display link itself.
inline uint64_t PresentAtNs(const PresentTiming& t) {
  if (!t.physical || t.scheduledPresentNs != 0) return 0;
  if (t.tickEpoch != 0) return t.tickSubmitTargetNs;
  if (Scheduled60(t)) return t.targetNs > t.periodNs / 4 ? t.targetNs - t.periodNs / 4 : 0;
  return t.targetNs + t.periodNs / 2;
}

}  // namespace OutputView

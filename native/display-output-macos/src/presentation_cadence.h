// Statistics of the times at which presented frames reached the screen,
// against the display period: intervals, gaps (missed refresh slots),
// reports in the same slot, out of order or too late. Presented times wait
// in a small sorted buffer so that handlers running out of order still fold
// in time order; the oldest time leaves the buffer when it is full.
#pragma once
#include <cstdint>
#include <mutex>
#include <atomic>

namespace OutputView {

// The statistics without the buffer; a plain value that folds one time.
struct CadenceCounts {
  uint64_t presentedFrames = 0, intervals = 0, gapIntervals = 0, missedSlots = 0, largestIntervalNs = 0;
  uint64_t sameSlotReports = 0, reorderedReports = 0, tooLateReports = 0;
  uint64_t firstPresentedNs = 0, lastPresentedNs = 0;

  // Folds the presented time `t` (already known to be later than the last).
  void Fold(uint64_t t, uint64_t periodNs);
};

// A copy of the cadence for read-outs, buffered times folded in.
struct CadenceSnapshot {
  uint64_t epoch = 0, periodNs = 0;
  CadenceCounts counts;
};

class PhysicalPresentationCadence {
 public:
  static constexpr unsigned kBufferSize = 8;

  // A new epoch with `periodNs` (0: statistics off); answers the new epoch.
  uint64_t Reset(uint64_t periodNs);
  // Records a presented time reported for `epoch`.
  void Record(uint64_t epoch, uint64_t presentedNs);
  // Read without the lock by tick producers.
  uint64_t PublishedEpoch() const { return publishedEpoch_.load(std::memory_order_acquire); }
  // The statistics as they would be with every buffered time folded in; the
  // stored statistics do not change.
  CadenceSnapshot Snapshot() const;
  uint64_t PeriodNs() const;

 private:
  void Emit(uint64_t t);

  uint64_t buffer_[kBufferSize] = {};
  unsigned buffered_ = 0;
  mutable std::mutex mutex_;
  std::atomic<uint64_t> publishedEpoch_{0};
  uint64_t epoch_ = 0, periodNs_ = 0;
  CadenceCounts counts_;
};

}  // namespace OutputView

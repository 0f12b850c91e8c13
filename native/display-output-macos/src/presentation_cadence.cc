#include "presentation_cadence.h"

#include <algorithm>

namespace OutputView {

void CadenceCounts::Fold(uint64_t t, uint64_t period) {
  if (lastPresentedNs == 0) {
    firstPresentedNs = t;
  } else {
    const uint64_t d = t - lastPresentedNs;
    ++intervals;
    largestIntervalNs = std::max(largestIntervalNs, d);
    const uint64_t slots = (d + period / 2) / period;
    if (slots == 0) ++sameSlotReports;
    if (slots >= 2) {
      ++gapIntervals;
      missedSlots += slots - 1;
    }
  }
  lastPresentedNs = t;
  ++presentedFrames;
}

uint64_t PhysicalPresentationCadence::Reset(uint64_t periodNs) {
  std::lock_guard lock(mutex_);
  ++epoch_;
  periodNs_ = periodNs;
  counts_ = CadenceCounts{};
  buffered_ = 0;
  publishedEpoch_.store(epoch_, std::memory_order_release);
  return epoch_;
}

void PhysicalPresentationCadence::Emit(uint64_t t) { counts_.Fold(t, periodNs_); }

void PhysicalPresentationCadence::Record(uint64_t epoch, uint64_t t) {
  std::lock_guard lock(mutex_);
  if (epoch != epoch_ || periodNs_ == 0) return;
  if (counts_.lastPresentedNs != 0 && t <= counts_.lastPresentedNs) {
    ++counts_.tooLateReports;
    return;
  }
  uint64_t* end = buffer_ + buffered_;
  uint64_t* place = std::upper_bound(buffer_, end, t);
  if (place != end) ++counts_.reorderedReports;
  if (buffered_ == kBufferSize) {
    if (place == buffer_) {  // t is the oldest of the nine
      Emit(t);
      return;
    }
    Emit(buffer_[0]);
    std::move(buffer_ + 1, place, buffer_);
    *(place - 1) = t;
    return;
  }
  std::move_backward(place, end, end + 1);
  *place = t;
  ++buffered_;
}

CadenceSnapshot PhysicalPresentationCadence::Snapshot() const {
  CadenceSnapshot s;
  uint64_t buffer[kBufferSize];
  unsigned n;
  {
    std::lock_guard lock(mutex_);
    s.epoch = epoch_;
    s.periodNs = periodNs_;
    s.counts = counts_;
    n = buffered_;
    std::copy(buffer_, buffer_ + n, buffer);
  }
  if (s.periodNs == 0) return s;
  for (unsigned i = 0; i < n; ++i) s.counts.Fold(buffer[i], s.periodNs);
  return s;
}

uint64_t PhysicalPresentationCadence::PeriodNs() const {
  std::lock_guard lock(mutex_);
  return periodNs_;
}

}  // namespace OutputView

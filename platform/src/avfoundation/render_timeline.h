// A synchronizer's timeline: media time that runs at the rate from the
// moment of the last rate change, on the monotonic clock (the host time).
#pragma once
#include <time.h>

#include <cstdint>
#include <mutex>

namespace qrb::avfoundation {

inline int64_t HostNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The host clock the timelines run on: the monotonic clock less the time it
// was held by the test control.
int64_t TimelineHostNs();

}  // namespace qrb::avfoundation

namespace AV {

struct RenderTimeline {
  int64_t NowNs() const {
    std::lock_guard lock(mutex);
    return NowLocked();
  }
  void SetRate(double new_rate) {
    std::lock_guard lock(mutex);
    anchor_media_ns = NowLocked();
    anchor_host_ns = qrb::avfoundation::TimelineHostNs();
    rate = new_rate;
  }
  double Rate() const {
    std::lock_guard lock(mutex);
    return rate;
  }

 private:
  int64_t NowLocked() const {
    return anchor_media_ns + int64_t(double(qrb::avfoundation::TimelineHostNs() - anchor_host_ns) * rate);
  }
  mutable std::mutex mutex;
  double rate = 0;
  int64_t anchor_media_ns = 0;
  int64_t anchor_host_ns = qrb::avfoundation::TimelineHostNs();
};

}  // namespace AV

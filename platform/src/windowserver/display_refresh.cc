// The window server's refresh thread and the refresh grid of each display.
#include "display_refresh.h"

#include <pthread.h>
#include <sim/display_clocks.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "../mach/mach_ticks.h"
#include "server_state.h"

namespace qrb::windowserver {
namespace {

constexpr uint64_t kDefaultPeriodNs = 16666667;

class RefreshThread {
 public:
  static RefreshThread& Shared() {
    static auto* thread = new RefreshThread;  // lives until the process exits
    return *thread;
  }

  void Add(uint64_t dueNs, std::function<void(uint64_t)> item) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    items_.emplace(std::make_pair(dueNs, sequence_++), std::move(item));
    changed_.notify_one();
  }

 private:
  void Loop() {
    pthread_setname_np(pthread_self(), "qrb-ws-refresh");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (items_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const uint64_t due = items_.begin()->first.first, now = HostNowNs();
      if (due > now) {
        changed_.wait_for(lock, std::chrono::nanoseconds(due - now));
        continue;
      }
      auto node = items_.extract(items_.begin());
      lock.unlock();
      node.mapped()(due);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<uint64_t, uint64_t>, std::function<void(uint64_t)>> items_;
  uint64_t sequence_ = 0;
  bool started_ = false;
};

std::atomic<unsigned> gDiscards{0};

}  // namespace

uint64_t HostNowNs() { return qrb::mach::NowNanoseconds(); }

uint64_t RefreshPeriodNs(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  if (!d) d = FindDisplay(MainDisplay());
  if (!d || !(d->spec.refreshRate > 0)) return kDefaultPeriodNs;
  return uint64_t(std::llround(1e9 / d->spec.refreshRate));
}

uint64_t RefreshAtOrAfter(uint64_t periodNs, uint64_t ns) {
  if (periodNs == 0) return ns;
  return (ns + periodNs - 1) / periodNs * periodNs;
}

void AtRefresh(CGDirectDisplayID display, uint64_t notBeforeNs, std::function<void(uint64_t)> show) {
  RefreshThread::Shared().Add(RefreshAtOrAfter(RefreshPeriodNs(display), notBeforeNs), std::move(show));
}

void EndUseAtNextRefresh(IOSurfaceRef surface) {
  if (!surface) return;
  CFRetain(surface);
  AtRefresh(0, HostNowNs() + 1, [surface](uint64_t) {
    IOSurfaceDecrementUseCount(surface);
    CFRelease(surface);
  });
}

bool TakeDrawableDiscard() {
  unsigned n = gDiscards.load();
  while (n > 0 && !gDiscards.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

}  // namespace qrb::windowserver

namespace qrb::sim::display_clocks {

void DiscardNextDrawables(unsigned count) { windowserver::gDiscards = count; }
uint64_t RefreshPeriodNs(CGDirectDisplayID display) { return windowserver::RefreshPeriodNs(display); }

}  // namespace qrb::sim::display_clocks

namespace qrb::sim::display_clocks {
namespace detail {
void ResetDisplayLinkFaults();
void ResetMetalDisplayLinkFaults();
}  // namespace detail

void Reset() {
  windowserver::gDiscards = 0;
  detail::ResetDisplayLinkFaults();
  detail::ResetMetalDisplayLinkFaults();
}

}  // namespace qrb::sim::display_clocks

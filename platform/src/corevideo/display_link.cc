// CoreVideo display links over the window server's refresh grid: a running
// link has a thread that wakes at each refresh of its display and calls the
// output callback with the time stamp of the next refresh.
#include <CoreVideo/CVDisplayLink.h>
#include <pthread.h>
#include <sim/display_clocks.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../mach/mach_ticks.h"
#include "../windowserver/display_refresh.h"

struct __CVDisplayLink {
  std::atomic<int> refs{1};
  std::mutex mutex;
  std::condition_variable changed;
  CGDirectDisplayID display = 0;
  CVDisplayLinkOutputCallback callback = nullptr;
  void* context = nullptr;
  bool running = false, stopping = false;
  std::thread thread;
};

namespace {

std::atomic<unsigned> gFailCreations{0}, gFailStarts{0}, gRunning{0};
std::atomic<CVReturn> gCreationStatus{kCVReturnError}, gStartStatus{kCVReturnError};

bool Take(std::atomic<unsigned>& count) {
  unsigned n = count.load();
  while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

uint64_t TicksOf(uint64_t ns) { return qrb::mach::NanosecondsToTicks(ns); }

CVTimeStamp Stamp(uint64_t hostNs, uint64_t periodNs) {
  CVTimeStamp t{};
  t.videoTimeScale = 1000000000;
  t.videoTime = int64_t(hostNs);
  t.hostTime = TicksOf(hostNs);
  t.rateScalar = 1;
  t.videoRefreshPeriod = int64_t(periodNs);
  t.flags = kCVTimeStampVideoTimeValid | kCVTimeStampHostTimeValid | kCVTimeStampVideoRefreshPeriodValid |
            kCVTimeStampRateScalarValid;
  return t;
}

void Run(CVDisplayLinkRef link) {
  pthread_setname_np(pthread_self(), "CVDisplayLink");
  std::unique_lock lock(link->mutex);
  while (!link->stopping) {
    const uint64_t period = qrb::windowserver::RefreshPeriodNs(link->display);
    const uint64_t now = qrb::windowserver::HostNowNs();
    const uint64_t refresh = qrb::windowserver::RefreshAtOrAfter(period, now + 1);
    link->changed.wait_for(lock, std::chrono::nanoseconds(refresh - now));
    if (link->stopping || qrb::windowserver::HostNowNs() < refresh) continue;
    const CVDisplayLinkOutputCallback callback = link->callback;
    void* context = link->context;
    lock.unlock();
    const CVTimeStamp inNow = Stamp(refresh, period), output = Stamp(refresh + period, period);
    CVOptionFlags flagsOut = 0;
    if (callback) callback(link, &inNow, &output, 0, &flagsOut, context);
    lock.lock();
  }
}

}  // namespace

namespace qrb::sim::display_clocks {

void FailNextDisplayLinkCreations(unsigned count, CVReturn status) {
  gCreationStatus = status;
  gFailCreations = count;
}

void FailNextDisplayLinkStarts(unsigned count, CVReturn status) {
  gStartStatus = status;
  gFailStarts = count;
}

unsigned RunningDisplayLinks() { return gRunning.load(); }

namespace detail {
void ResetDisplayLinkFaults() {
  gFailCreations = 0;
  gFailStarts = 0;
}
}  // namespace detail

}  // namespace qrb::sim::display_clocks

extern "C" {

CVReturn CVDisplayLinkCreateWithCGDisplay(CGDirectDisplayID displayID, CVDisplayLinkRef* displayLinkOut) {
  if (!displayLinkOut) return kCVReturnInvalidArgument;
  *displayLinkOut = nullptr;
  if (Take(gFailCreations)) return gCreationStatus.load();
  if (!CGDisplayIsOnline(displayID)) return kCVReturnInvalidDisplay;
  auto* link = new __CVDisplayLink;
  link->display = displayID;
  *displayLinkOut = link;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback, void* userInfo) {
  if (!link) return kCVReturnInvalidArgument;
  std::lock_guard lock(link->mutex);
  link->callback = callback;
  link->context = userInfo;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetCurrentCGDisplay(CVDisplayLinkRef link, CGDirectDisplayID displayID) {
  if (!link) return kCVReturnInvalidArgument;
  if (!CGDisplayIsOnline(displayID)) return kCVReturnInvalidDisplay;
  std::lock_guard lock(link->mutex);
  link->display = displayID;
  link->changed.notify_all();
  return kCVReturnSuccess;
}

CGDirectDisplayID CVDisplayLinkGetCurrentCGDisplay(CVDisplayLinkRef link) {
  if (!link) return 0;
  std::lock_guard lock(link->mutex);
  return link->display;
}

CVReturn CVDisplayLinkStart(CVDisplayLinkRef link) {
  if (!link) return kCVReturnInvalidArgument;
  if (Take(gFailStarts)) return gStartStatus.load();
  std::lock_guard lock(link->mutex);
  if (!link->callback) return kCVReturnDisplayLinkCallbacksNotSet;
  if (link->running) return kCVReturnDisplayLinkAlreadyRunning;
  if (link->thread.joinable()) link->thread.join();  // stopped from its own callback earlier
  link->running = true;
  link->stopping = false;
  link->thread = std::thread(Run, link);
  ++gRunning;
  return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStop(CVDisplayLinkRef link) {
  if (!link) return kCVReturnInvalidArgument;
  std::thread thread;
  {
    std::lock_guard lock(link->mutex);
    if (!link->running) return kCVReturnDisplayLinkNotRunning;
    link->running = false;
    link->stopping = true;
    link->changed.notify_all();
    if (link->thread.get_id() != std::this_thread::get_id()) thread = std::move(link->thread);
    --gRunning;
  }
  if (thread.joinable()) thread.join();
  return kCVReturnSuccess;
}

Boolean CVDisplayLinkIsRunning(CVDisplayLinkRef link) {
  if (!link) return false;
  std::lock_guard lock(link->mutex);
  return link->running;
}

CVDisplayLinkRef CVDisplayLinkRetain(CVDisplayLinkRef link) {
  if (link) link->refs.fetch_add(1);
  return link;
}

void CVDisplayLinkRelease(CVDisplayLinkRef link) {
  if (!link || link->refs.fetch_sub(1) != 1) return;
  CVDisplayLinkStop(link);
  if (link->thread.joinable()) {
    if (link->thread.get_id() == std::this_thread::get_id()) link->thread.detach();
    else link->thread.join();
  }
  delete link;
}

}  // extern "C"

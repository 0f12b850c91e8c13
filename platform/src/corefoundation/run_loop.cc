// Per-thread run loops with timed sources, the main run loop over the main
// queue, and run-loop sources the platform's own ports signal.
#include "run_loop.h"

#include <CoreFoundation/CFRuntime.h>
#include <Foundation/Foundation.hpp>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../mach/mach_ticks.h"

struct __CFRunLoop {
  std::vector<qrb::cf::RunLoopSource*> sources;
};

const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");
const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

namespace qrb::cf {

void AddRunLoopSource(CFRunLoopRef loop, RunLoopSource* source) {
  if (loop && source) loop->sources.push_back(source);
}

void RemoveRunLoopSource(CFRunLoopRef loop, RunLoopSource* source) {
  if (!loop) return;
  auto& v = loop->sources;
  v.erase(std::remove(v.begin(), v.end(), source), v.end());
}

}  // namespace qrb::cf

extern "C" {

CFRunLoopRef CFRunLoopGetCurrent(void) {
  thread_local auto loop = std::make_unique<__CFRunLoop>();
  return loop.get();
}

CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  const uint64_t start = qrb::mach::NowNanoseconds();
  const uint64_t deadline = start + (seconds > 0 ? uint64_t(std::llround(seconds * 1e9)) : 0);
  bool handled = false;
  for (;;) {
    if (loop->sources.empty()) return handled ? kCFRunLoopRunHandledSource : kCFRunLoopRunFinished;
    qrb::cf::RunLoopSource* next = nullptr;
    uint64_t due = UINT64_MAX;
    for (auto* s : loop->sources) {
      const uint64_t d = s->DueNs();
      if (d < due) due = d, next = s;
    }
    const uint64_t now = qrb::mach::NowNanoseconds();
    if (next && due <= now) {
      NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
      next->Fire();
      pool->release();
      handled = true;
      if (returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
      continue;
    }
    if (now >= deadline) return kCFRunLoopRunTimedOut;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(due, deadline) - now));
  }
}

}  // extern "C"

namespace {

class PortSource : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CFRunLoopSource");
    return id;
  }
  PortSource() : Object(StaticTypeID()) {}
  // Counted: a source may be added in several modes.
  std::atomic<int> scheduled{0};
};

__CFRunLoop main_loop;  // its sources are delivered on the main queue

PortSource* SourceOf(CFRunLoopSourceRef ref) { return qrb::cf::Cast<PortSource>(ref); }

}  // namespace

CFRunLoopRef CFRunLoopGetMain(void) { return &main_loop; }

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  if (PortSource* s = SourceOf(source); s && rl == &main_loop) s->scheduled++;
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  PortSource* s = SourceOf(source);
  if (!s || rl != &main_loop) return;
  int n = s->scheduled.load();
  while (n > 0 && !s->scheduled.compare_exchange_weak(n, n - 1)) {
  }
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  PortSource* s = SourceOf(source);
  return s && rl == &main_loop && s->scheduled.load() > 0;
}

namespace qrb::cf {

CFRunLoopSourceRef CreateRunLoopSource() { return AsMutableRef<CFRunLoopSourceRef>(new PortSource); }

void SignalRunLoopSource(CFRunLoopSourceRef source, std::function<void()> work) {
  PortSource* s = SourceOf(source);
  if (!s || s->scheduled.load() == 0) return;
  CFRetain(source);
  dispatch_async(dispatch_get_main_queue(), [source, work = std::move(work)] {
    // Removed from the run loop in the meantime: nothing is delivered.
    if (SourceOf(source)->scheduled.load() > 0) work();
    CFRelease(source);
  });
}

}  // namespace qrb::cf

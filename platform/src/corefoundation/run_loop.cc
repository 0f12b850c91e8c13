// Per-thread run loops with timed sources.
#include "run_loop.h"

#include <Foundation/Foundation.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../windowserver/display_refresh.h"

struct __CFRunLoop {
  std::vector<qrb::cf::RunLoopSource*> sources;
};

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
  const uint64_t start = qrb::windowserver::HostNowNs();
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
    const uint64_t now = qrb::windowserver::HostNowNs();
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

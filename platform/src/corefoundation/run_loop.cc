// The main run loop over the main queue, and run-loop sources the platform's
// own ports signal.
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFRuntime.h>
#include <dispatch/dispatch.h>

#include <atomic>

struct __CFRunLoop {};

namespace {

class RunLoopSource : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CFRunLoopSource");
    return id;
  }
  RunLoopSource() : Object(StaticTypeID()) {}
  // Counted: a source may be added in several modes.
  std::atomic<int> scheduled{0};
};

__CFRunLoop main_loop;

RunLoopSource* SourceOf(CFRunLoopSourceRef ref) { return qrb::cf::Cast<RunLoopSource>(ref); }

}  // namespace

const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");
const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

CFRunLoopRef CFRunLoopGetMain(void) { return &main_loop; }

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  if (RunLoopSource* s = SourceOf(source); s && rl == &main_loop) s->scheduled++;
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  RunLoopSource* s = SourceOf(source);
  if (!s || rl != &main_loop) return;
  int n = s->scheduled.load();
  while (n > 0 && !s->scheduled.compare_exchange_weak(n, n - 1)) {
  }
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
  RunLoopSource* s = SourceOf(source);
  return s && rl == &main_loop && s->scheduled.load() > 0;
}

namespace qrb::cf {

CFRunLoopSourceRef CreateRunLoopSource() { return AsMutableRef<CFRunLoopSourceRef>(new RunLoopSource); }

void SignalRunLoopSource(CFRunLoopSourceRef source, std::function<void()> work) {
  RunLoopSource* s = SourceOf(source);
  if (!s || s->scheduled.load() == 0) return;
  CFRetain(source);
  dispatch_async(dispatch_get_main_queue(), [source, work = std::move(work)] {
    // Removed from the run loop in the meantime: nothing is delivered.
    if (SourceOf(source)->scheduled.load() > 0) work();
    CFRelease(source);
  });
}

}  // namespace qrb::cf

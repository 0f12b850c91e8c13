// Run loops. Each thread has one: the layer's own timed sources added to it
// (display links) run inside CFRunLoopRunInMode on that thread, each inside
// an autorelease pool of its own. The main run loop runs on the main queue
// (the host's JavaScript thread): a source added to it delivers its work
// there; a source that is not added delivers nothing.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef double CFTimeInterval;

typedef int32_t CFRunLoopRunResult;
enum : int32_t {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

CF_EXPORT const CFStringRef kCFRunLoopCommonModes;
CF_EXPORT const CFStringRef kCFRunLoopDefaultMode;

CF_EXPORT CFRunLoopRef CFRunLoopGetCurrent(void);
CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void);
// Runs the calling thread's loop for at most `seconds`; with
// `returnAfterSourceHandled`, returns after the first source that ran.
// Finished at once when the loop has no sources.
CF_EXPORT CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                                Boolean returnAfterSourceHandled);
CF_EXPORT void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

CF_EXTERN_C_END

#ifdef __cplusplus
#include <functional>

namespace qrb::cf {
// A new source (one reference) that runs `perform` for each signal while it
// is on the main run loop; for the platform's own sources (IOKit ports).
CFRunLoopSourceRef CreateRunLoopSource();
// Queues `work` to run on the main queue if the source is on the main run
// loop then; dropped otherwise.
void SignalRunLoopSource(CFRunLoopSourceRef source, std::function<void()> work);
}  // namespace qrb::cf
#endif

// Run loops: only the main run loop, which runs on the main queue (the
// host's JavaScript thread). A source added to it delivers its work there;
// a source that is not added delivers nothing.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;

#ifdef __cplusplus
extern "C" {
#endif

CF_EXPORT const CFStringRef kCFRunLoopCommonModes;
CF_EXPORT const CFStringRef kCFRunLoopDefaultMode;

CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void);
CF_EXPORT void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

#ifdef __cplusplus
}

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

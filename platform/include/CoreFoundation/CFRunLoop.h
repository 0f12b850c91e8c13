// Run loops: each thread has one; sources added to it (display links) run
// inside CFRunLoopRunInMode on that thread. Each source runs inside an
// autorelease pool of its own.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef struct __CFRunLoop* CFRunLoopRef;
typedef double CFTimeInterval;

typedef int32_t CFRunLoopRunResult;
enum : int32_t {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

extern const CFStringRef kCFRunLoopDefaultMode;

CFRunLoopRef CFRunLoopGetCurrent(void);
// Runs the calling thread's loop for at most `seconds`; with
// `returnAfterSourceHandled`, returns after the first source that ran.
// Finished at once when the loop has no sources.
CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);

CF_EXTERN_C_END

// CFMachPort as far as event taps go: a tap is a port with a run-loop
// source, invalidated when its owner is done with it.
#pragma once
#include <CoreFoundation/CFRunLoop.h>

CF_EXTERN_C_BEGIN

typedef struct __CFMachPort* CFMachPortRef;

// The port's run-loop source (one reference), or NULL when it cannot be made.
CF_EXPORT CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port,
                                                           CFIndex order);
CF_EXPORT void CFMachPortInvalidate(CFMachPortRef port);
CF_EXPORT Boolean CFMachPortIsValid(CFMachPortRef port);

CF_EXTERN_C_END

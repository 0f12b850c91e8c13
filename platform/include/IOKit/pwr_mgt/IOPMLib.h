// Power assertions: a process holds off display sleep while it plays.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t IOPMAssertionID;
typedef uint32_t IOPMAssertionLevel;
typedef int IOReturn;
#define kIOPMAssertionLevelOff 0
#define kIOPMAssertionLevelOn 255
#define kIOPMAssertionTypePreventUserIdleDisplaySleep CFSTR("PreventUserIdleDisplaySleep")

// A new assertion of `type` named `name`; 0 (success) and its id.
IOReturn IOPMAssertionCreateWithName(CFStringRef type, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* assertionID);
// Ends an assertion; an error for an id that is not held.
IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID);

#ifdef __cplusplus
}
#endif

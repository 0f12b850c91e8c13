// IOSurface's basic types: ids, lock options and the IOReturn codes it gives.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t IOSurfaceID;

typedef uint32_t IOSurfaceLockOptions;
enum {
  kIOSurfaceLockReadOnly = 0x00000001,  // the caller will not write: the seed stays
  kIOSurfaceLockAvoidSync = 0x00000002,
};

typedef int kern_return_t;
typedef kern_return_t IOReturn;
#ifndef kIOReturnSuccess
#define kIOReturnSuccess 0
#endif
#ifndef kIOReturnError
#define kIOReturnError ((IOReturn)0xe00002bc)
#endif
#ifndef kIOReturnNoMemory
#define kIOReturnNoMemory ((IOReturn)0xe00002bd)
#endif
#ifndef kIOReturnBadArgument
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#endif

#ifdef __cplusplus
}
#endif

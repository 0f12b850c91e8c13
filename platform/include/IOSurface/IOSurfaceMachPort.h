// An IOSurface as a Mach send right, so that a message can carry it to
// another process, which looks the same surface (same id, same memory) up.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <mach/port.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new send right to the surface; MACH_PORT_NULL for a null surface.
CF_EXPORT mach_port_t IOSurfaceCreateMachPort(IOSurfaceRef surface);
// The surface (retained) behind an IOSurface send right, or NULL when the
// name is no such right or its memory is not a consistent surface.
CF_EXPORT IOSurfaceRef IOSurfaceLookupFromMachPort(mach_port_t port);

#ifdef __cplusplus
}
#endif

// IOSurface: images in shared memory with machine-wide 32-bit ids, planes,
// lock seeds and use counts. An IOSurfaceRef is a CF object (CFRetain and
// CFRelease work on it); the memory goes with the last reference.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurfaceTypes.h>
#include <stddef.h>

CF_EXTERN_C_BEGIN

typedef struct __IOSurface* IOSurfaceRef;

// Property keys of IOSurfaceCreate (values are CFNumbers unless noted).
CF_EXPORT const CFStringRef kIOSurfaceAllocSize;
CF_EXPORT const CFStringRef kIOSurfaceWidth;
CF_EXPORT const CFStringRef kIOSurfaceHeight;
CF_EXPORT const CFStringRef kIOSurfaceBytesPerRow;
CF_EXPORT const CFStringRef kIOSurfaceBytesPerElement;
CF_EXPORT const CFStringRef kIOSurfaceElementWidth;
CF_EXPORT const CFStringRef kIOSurfaceElementHeight;
CF_EXPORT const CFStringRef kIOSurfaceOffset;
CF_EXPORT const CFStringRef kIOSurfacePixelFormat;
CF_EXPORT const CFStringRef kIOSurfaceCacheMode;
CF_EXPORT const CFStringRef kIOSurfaceIsGlobal;  // accepted and ignored
// A CFArray of CFDictionaries, one per plane, with the keys below.
CF_EXPORT const CFStringRef kIOSurfacePlaneInfo;
CF_EXPORT const CFStringRef kIOSurfacePlaneWidth;
CF_EXPORT const CFStringRef kIOSurfacePlaneHeight;
CF_EXPORT const CFStringRef kIOSurfacePlaneBytesPerRow;
CF_EXPORT const CFStringRef kIOSurfacePlaneOffset;
CF_EXPORT const CFStringRef kIOSurfacePlaneSize;
CF_EXPORT const CFStringRef kIOSurfacePlaneBase;
CF_EXPORT const CFStringRef kIOSurfacePlaneBytesPerElement;
CF_EXPORT const CFStringRef kIOSurfacePlaneElementWidth;
CF_EXPORT const CFStringRef kIOSurfacePlaneElementHeight;

CF_EXPORT CFTypeID IOSurfaceGetTypeID(void);

// A new surface (one reference), or NULL when the properties are incomplete or
// inconsistent or memory is short. Width, height and a pixel format the layer
// knows ('BGRA', 'RGBA', '2vuy', '420v', '420f', 'x420', 'xf20') are enough:
// the rest is derived, rows aligned to IOSurfaceGetPropertyAlignment.
CF_EXPORT IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties);
// The live surface with this id in this process (a new reference), or NULL.
CF_EXPORT IOSurfaceRef IOSurfaceLookup(IOSurfaceID csid);
CF_EXPORT IOSurfaceID IOSurfaceGetID(IOSurfaceRef buffer);

// Locking brackets CPU access. Unlocking after a lock without
// kIOSurfaceLockReadOnly changes the seed. Each call may report the seed.
CF_EXPORT IOReturn IOSurfaceLock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t* seed);
CF_EXPORT IOReturn IOSurfaceUnlock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t* seed);
CF_EXPORT uint32_t IOSurfaceGetSeed(IOSurfaceRef buffer);

CF_EXPORT size_t IOSurfaceGetAllocSize(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetWidth(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetHeight(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetBytesPerElement(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetBytesPerRow(IOSurfaceRef buffer);
CF_EXPORT void* IOSurfaceGetBaseAddress(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetElementWidth(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetElementHeight(IOSurfaceRef buffer);
CF_EXPORT OSType IOSurfaceGetPixelFormat(IOSurfaceRef buffer);

// Planes: 0 for a packed surface, whose plane 0 is then the whole surface.
// An index past the planes gives 0 (NULL for the address).
CF_EXPORT size_t IOSurfaceGetPlaneCount(IOSurfaceRef buffer);
CF_EXPORT size_t IOSurfaceGetWidthOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT size_t IOSurfaceGetHeightOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT size_t IOSurfaceGetBytesPerElementOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT size_t IOSurfaceGetBytesPerRowOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT size_t IOSurfaceGetElementWidthOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT size_t IOSurfaceGetElementHeightOfPlane(IOSurfaceRef buffer, size_t plane_index);
CF_EXPORT void* IOSurfaceGetBaseAddressOfPlane(IOSurfaceRef buffer, size_t plane_index);

// Attachments stored on the surface (this process only).
CF_EXPORT void IOSurfaceSetValue(IOSurfaceRef buffer, CFStringRef key, CFTypeRef value);
CF_EXPORT CFTypeRef IOSurfaceCopyValue(IOSurfaceRef buffer, CFStringRef key);
CF_EXPORT void IOSurfaceRemoveValue(IOSurfaceRef buffer, CFStringRef key);
CF_EXPORT CFDictionaryRef IOSurfaceCopyAllValues(IOSurfaceRef buffer);

// The use count is shared by every process holding the surface; a surface in
// use (for example shown by the window server) must not be drawn into.
CF_EXPORT void IOSurfaceIncrementUseCount(IOSurfaceRef buffer);
CF_EXPORT void IOSurfaceDecrementUseCount(IOSurfaceRef buffer);
CF_EXPORT int32_t IOSurfaceGetUseCount(IOSurfaceRef buffer);
CF_EXPORT Boolean IOSurfaceIsInUse(IOSurfaceRef buffer);

// Limits and alignment of a property (kIOSurfaceWidth, kIOSurfaceBytesPerRow,
// kIOSurfacePlaneOffset, ...): 1 when the property has no alignment.
CF_EXPORT size_t IOSurfaceGetPropertyMaximum(CFStringRef property);
CF_EXPORT size_t IOSurfaceGetPropertyAlignment(CFStringRef property);
CF_EXPORT size_t IOSurfaceAlignProperty(CFStringRef property, size_t value);

CF_EXTERN_C_END

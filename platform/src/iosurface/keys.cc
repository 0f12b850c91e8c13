// IOSurface property keys.
#include <CoreFoundation/CFRuntime.h>
#include <IOSurface/IOSurfaceRef.h>

QRB_CF_CONSTANT_STRING(kIOSurfaceAllocSize, "IOSurfaceAllocSize");
QRB_CF_CONSTANT_STRING(kIOSurfaceWidth, "IOSurfaceWidth");
QRB_CF_CONSTANT_STRING(kIOSurfaceHeight, "IOSurfaceHeight");
QRB_CF_CONSTANT_STRING(kIOSurfaceBytesPerRow, "IOSurfaceBytesPerRow");
QRB_CF_CONSTANT_STRING(kIOSurfaceBytesPerElement, "IOSurfaceBytesPerElement");
QRB_CF_CONSTANT_STRING(kIOSurfaceElementWidth, "IOSurfaceElementWidth");
QRB_CF_CONSTANT_STRING(kIOSurfaceElementHeight, "IOSurfaceElementHeight");
QRB_CF_CONSTANT_STRING(kIOSurfaceOffset, "IOSurfaceOffset");
QRB_CF_CONSTANT_STRING(kIOSurfacePixelFormat, "IOSurfacePixelFormat");
QRB_CF_CONSTANT_STRING(kIOSurfaceCacheMode, "IOSurfaceCacheMode");
QRB_CF_CONSTANT_STRING(kIOSurfaceIsGlobal, "IOSurfaceIsGlobal");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneInfo, "IOSurfacePlaneInfo");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneWidth, "IOSurfacePlaneWidth");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneHeight, "IOSurfacePlaneHeight");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneBytesPerRow, "IOSurfacePlaneBytesPerRow");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneOffset, "IOSurfacePlaneOffset");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneSize, "IOSurfacePlaneSize");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneBase, "IOSurfacePlaneBase");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneBytesPerElement, "IOSurfacePlaneBytesPerElement");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneElementWidth, "IOSurfacePlaneElementWidth");
QRB_CF_CONSTANT_STRING(kIOSurfacePlaneElementHeight, "IOSurfacePlaneElementHeight");

// Plain value types and enumerations of the Metal layer.
#pragma once
#include <Foundation/Foundation.hpp>

namespace MTL {

struct Origin {
  NS::UInteger x = 0, y = 0, z = 0;
  Origin() = default;
  Origin(NS::UInteger x_, NS::UInteger y_, NS::UInteger z_) : x(x_), y(y_), z(z_) {}
  static Origin Make(NS::UInteger x, NS::UInteger y, NS::UInteger z) { return Origin(x, y, z); }
};

struct Size {
  NS::UInteger width = 0, height = 0, depth = 0;
  Size() = default;
  Size(NS::UInteger w, NS::UInteger h, NS::UInteger d) : width(w), height(h), depth(d) {}
  static Size Make(NS::UInteger w, NS::UInteger h, NS::UInteger d) { return Size(w, h, d); }
};

struct Region {
  Origin origin;
  Size size;
  Region() = default;
  Region(NS::UInteger x, NS::UInteger y, NS::UInteger w, NS::UInteger h) : origin(x, y, 0), size(w, h, 1) {}
  static Region Make2D(NS::UInteger x, NS::UInteger y, NS::UInteger w, NS::UInteger h) { return Region(x, y, w, h); }
};

struct ClearColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  ClearColor() = default;
  ClearColor(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a) {}
  static ClearColor Make(double r, double g, double b, double a) { return ClearColor(r, g, b, a); }
};

// Viewport in pixels with its origin at the top-left of the render target.
struct Viewport {
  double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct ScissorRect {
  NS::UInteger x = 0, y = 0, width = 0, height = 0;
};

enum PixelFormat : NS::UInteger {
  PixelFormatInvalid = 0,
  PixelFormatR8Unorm = 10,
  PixelFormatR16Float = 25,
  PixelFormatRG8Unorm = 30,
  PixelFormatR32Float = 55,
  PixelFormatRG16Float = 65,
  PixelFormatRGBA8Unorm = 70,
  PixelFormatBGRA8Unorm = 80,
  PixelFormatRGBA16Float = 115,
  PixelFormatRGBA32Float = 125,
};

enum TextureType : NS::UInteger { TextureType2D = 2 };

enum StorageMode : NS::UInteger { StorageModeShared = 0, StorageModeManaged = 1, StorageModePrivate = 2 };

enum CPUCacheMode : NS::UInteger { CPUCacheModeDefaultCache = 0, CPUCacheModeWriteCombined = 1 };

enum ResourceOptions : NS::UInteger {
  ResourceCPUCacheModeDefaultCache = 0,
  ResourceCPUCacheModeWriteCombined = 1,
  ResourceStorageModeShared = 0,
  ResourceStorageModeManaged = 1 << 4,
  ResourceStorageModePrivate = 2 << 4,
};

enum TextureUsage : NS::UInteger {
  TextureUsageUnknown = 0,
  TextureUsageShaderRead = 1,
  TextureUsageShaderWrite = 2,
  TextureUsageRenderTarget = 4,
  TextureUsagePixelFormatView = 16,
};

enum SamplerMinMagFilter : NS::UInteger { SamplerMinMagFilterNearest = 0, SamplerMinMagFilterLinear = 1 };

enum SamplerMipFilter : NS::UInteger { SamplerMipFilterNotMipmapped = 0, SamplerMipFilterNearest = 1, SamplerMipFilterLinear = 2 };

enum SamplerAddressMode : NS::UInteger {
  SamplerAddressModeClampToEdge = 0,
  SamplerAddressModeMirrorClampToEdge = 1,
  SamplerAddressModeRepeat = 2,
  SamplerAddressModeMirrorRepeat = 3,
  SamplerAddressModeClampToZero = 4,
  SamplerAddressModeClampToBorderColor = 5,
};

enum SamplerBorderColor : NS::UInteger {
  SamplerBorderColorTransparentBlack = 0,
  SamplerBorderColorOpaqueBlack = 1,
  SamplerBorderColorOpaqueWhite = 2,
};

enum LoadAction : NS::UInteger { LoadActionDontCare = 0, LoadActionLoad = 1, LoadActionClear = 2 };

enum StoreAction : NS::UInteger { StoreActionDontCare = 0, StoreActionStore = 1 };

enum PrimitiveType : NS::UInteger {
  PrimitiveTypePoint = 0,
  PrimitiveTypeLine = 1,
  PrimitiveTypeLineStrip = 2,
  PrimitiveTypeTriangle = 3,
  PrimitiveTypeTriangleStrip = 4,
};

enum FunctionType : NS::UInteger { FunctionTypeVertex = 1, FunctionTypeFragment = 2, FunctionTypeKernel = 3 };

enum CommandBufferStatus : NS::UInteger {
  CommandBufferStatusNotEnqueued = 0,
  CommandBufferStatusEnqueued = 1,
  CommandBufferStatusCommitted = 2,
  CommandBufferStatusScheduled = 3,
  CommandBufferStatusCompleted = 4,
  CommandBufferStatusError = 5,
};

enum CommandBufferError : NS::UInteger {
  CommandBufferErrorNone = 0,
  CommandBufferErrorInternal = 1,
  CommandBufferErrorTimeout = 2,
  CommandBufferErrorPageFault = 3,
  CommandBufferErrorNotPermitted = 7,
  CommandBufferErrorOutOfMemory = 8,
  CommandBufferErrorInvalidResource = 9,
};

enum LibraryError : NS::UInteger {
  LibraryErrorUnsupported = 1,
  LibraryErrorInternal = 2,
  LibraryErrorCompileFailure = 3,
  LibraryErrorCompileWarning = 4,
  LibraryErrorFunctionNotFound = 5,
  LibraryErrorFileNotFound = 6,
};

}  // namespace MTL

// The system default device and the objects it makes.
#include <IOSurface/IOSurfaceRef.h>
#include <sim/iosurface.h>

#include <cstring>

#include "../mach/mach_ticks.h"
#include "faults.h"
#include "internal.h"
#include "shader_registry.h"

namespace MTL {
namespace {

constexpr NS::UInteger kMaxTextureSide = 16384;

bool SetError(NS::Error** error, const char* domain, NS::Integer code, const std::string& description) {
  if (error) *error = detail::MakeError(domain, code, description);
  return false;
}

}  // namespace

namespace detail {

NS::Error* MakeError(const char* domain, NS::Integer code, const std::string& description) {
  return NS::Error::error(NS::String::string(domain, NS::UTF8StringEncoding), code,
                          NS::String::string(description.c_str(), NS::UTF8StringEncoding));
}

double HostSeconds() { return qrb::mach::NowSeconds(); }

}  // namespace detail

Device::Device() : name_(NS::String::alloc()->init("QRB CPU GPU", NS::UTF8StringEncoding)) {}

Device* CreateSystemDefaultDevice() {
  if (!detail::DeviceAvailable()) return nullptr;
  // One device per process, never destroyed: its reference stays here.
  static Device* device = new Device();
  return device->retain();
}

CommandQueue* Device::newCommandQueue() { return new CommandQueue(this); }

Buffer* Device::newBuffer(NS::UInteger length, ResourceOptions options) {
  if (length == 0) return nullptr;
  return new Buffer(this, length, options);
}

Buffer* Device::newBuffer(const void* bytes, NS::UInteger length, ResourceOptions options) {
  Buffer* b = newBuffer(length, options);
  if (b && bytes) std::memcpy(b->storageBytes(), bytes, length);
  return b;
}

namespace {

// A 2D, single-level texture of a supported format and a size the device takes.
bool DescriptorSupported(const TextureDescriptor* d) {
  return d && d->textureType() == TextureType2D && d->mipmapLevelCount() == 1 &&
         PixelFormatBytesPerPixel(d->pixelFormat()) != 0 && d->width() != 0 && d->height() != 0 &&
         d->width() <= kMaxTextureSide && d->height() <= kMaxTextureSide;
}

}  // namespace

Texture* Device::newTexture(const TextureDescriptor* d) {
  if (!DescriptorSupported(d) || detail::TakeTextureFailure()) return nullptr;
  NS::UInteger bpp = PixelFormatBytesPerPixel(d->pixelFormat());
  NS::UInteger rowBytes = d->width() * bpp;
  auto memory = std::make_unique<std::uint8_t[]>(rowBytes * d->height());
  auto* t = new Texture(this, d, memory.get(), rowBytes);
  t->owned_ = std::move(memory);
  return t;
}

Texture* Device::newTexture(const TextureDescriptor* d, IOSurfaceRef iosurface, NS::UInteger plane) {
  if (!DescriptorSupported(d)) return nullptr;
  // The caller's pointer may come from outside: only a live surface is used,
  // and the texture keeps a reference to it.
  IOSurfaceRef surface = qrb_iosurface_retain_if_live(iosurface);
  if (!surface) return nullptr;
  NS::UInteger bpp = PixelFormatBytesPerPixel(d->pixelFormat());
  auto* base = static_cast<std::uint8_t*>(IOSurfaceGetBaseAddressOfPlane(surface, plane));
  NS::UInteger rowBytes = IOSurfaceGetBytesPerRowOfPlane(surface, plane);
  bool fits = base && IOSurfaceGetBytesPerElementOfPlane(surface, plane) == bpp &&
              d->width() <= IOSurfaceGetWidthOfPlane(surface, plane) &&
              d->height() <= IOSurfaceGetHeightOfPlane(surface, plane) && d->width() * bpp <= rowBytes;
  if (!fits || detail::TakeTextureFailure()) {
    CFRelease(surface);
    return nullptr;
  }
  auto* t = new Texture(this, d, base, rowBytes);
  t->surface_ = surface;
  t->plane_ = plane;
  return t;
}

SamplerState* Device::newSamplerState(const SamplerDescriptor* d) {
  return d ? new SamplerState(this, d) : nullptr;
}

Library* Device::newLibrary(const NS::String* source, const CompileOptions*, NS::Error** error) {
  if (error) *error = nullptr;
  std::vector<ShaderFunctionEntry> functions;
  std::string message;
  if (!detail::CompileSource(source ? source->utf8String() : "", &functions, &message)) {
    SetError(error, "MTLLibraryErrorDomain", LibraryErrorCompileFailure, message);
    return nullptr;
  }
  return new Library(this, std::move(functions));
}

RenderPipelineState* Device::newRenderPipelineState(const RenderPipelineDescriptor* d, NS::Error** error) {
  if (error) *error = nullptr;
  const char* domain = "MTLLibraryErrorDomain";
  if (!d || !d->vertexFunction()) {
    SetError(error, domain, LibraryErrorInternal, "Vertex function is not set");
    return nullptr;
  }
  const Function* v = d->vertexFunction();
  const Function* f = d->fragmentFunction();
  if (v->functionType() != FunctionTypeVertex) {
    SetError(error, domain, LibraryErrorInternal, "'" + v->entry().name + "' is not a vertex function");
    return nullptr;
  }
  if (f && f->functionType() != FunctionTypeFragment) {
    SetError(error, domain, LibraryErrorInternal, "'" + f->entry().name + "' is not a fragment function");
    return nullptr;
  }
  if (f && f->entry().stageType != v->entry().stageType) {
    SetError(error, domain, LibraryErrorInternal,
             "Link failed: fragment input of '" + f->entry().name + "' does not match the output of '" +
                 v->entry().name + "'");
    return nullptr;
  }
  for (NS::UInteger i = 0; i < RenderPipelineColorAttachmentDescriptorArray::kCount; ++i) {
    auto* a = d->colorAttachments()->object(i);
    if (a->isBlendingEnabled()) {
      SetError(error, domain, LibraryErrorUnsupported, "Blending is not supported by this device");
      return nullptr;
    }
    if (a->pixelFormat() != PixelFormatInvalid && PixelFormatBytesPerPixel(a->pixelFormat()) == 0) {
      SetError(error, domain, LibraryErrorUnsupported, "Colour attachment pixel format is not supported");
      return nullptr;
    }
  }
  return new RenderPipelineState(this, d);
}

ComputePipelineState* Device::newComputePipelineState(const Function* function, NS::Error** error) {
  if (error) *error = nullptr;
  if (!function || function->functionType() != FunctionTypeKernel) {
    SetError(error, "MTLLibraryErrorDomain", LibraryErrorInternal, "Function is not a kernel function");
    return nullptr;
  }
  return new ComputePipelineState(this, function->entry());
}

}  // namespace MTL

MTL::Device* MTLCreateSystemDefaultDevice() { return MTL::CreateSystemDefaultDevice(); }

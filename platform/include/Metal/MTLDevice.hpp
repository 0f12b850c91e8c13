// The device: the one simulated GPU of the process, shared by every caller.
#pragma once
#include <Metal/MTLCommandBuffer.hpp>
#include <Metal/MTLEvent.hpp>
#include <Metal/MTLLibrary.hpp>
#include <Metal/MTLPipeline.hpp>
#include <Metal/MTLResource.hpp>
#include <Metal/MTLSampler.hpp>

namespace MTL {

class Device : public NS::Referencing<Device> {
 public:
  NS::String* name() const { return name_; }

  CommandQueue* newCommandQueue();
  Buffer* newBuffer(NS::UInteger length, ResourceOptions options);
  Buffer* newBuffer(const void* bytes, NS::UInteger length, ResourceOptions options);
  // A texture with memory of its own; null when the descriptor is not a
  // 2D, single-level texture of a supported format and non-zero size.
  Texture* newTexture(const TextureDescriptor* descriptor);
  // A texture over one plane of a surface (plane 0 of a packed surface is
  // the whole surface), aliasing its memory. Null when the surface is not a
  // live surface, the plane does not exist, the format's bytes per pixel
  // differ from the plane's bytes per element, or the size exceeds the plane.
  Texture* newTexture(const TextureDescriptor* descriptor, IOSurfaceRef iosurface, NS::UInteger plane);
  SamplerState* newSamplerState(const SamplerDescriptor* descriptor);
  SharedEvent* newSharedEvent();
  // Compiles source text: every function the text declares as vertex,
  // fragment or kernel must be registered under its name with that stage.
  Library* newLibrary(const NS::String* source, const CompileOptions* options, NS::Error** error);
  RenderPipelineState* newRenderPipelineState(const RenderPipelineDescriptor* descriptor, NS::Error** error);
  ComputePipelineState* newComputePipelineState(const Function* function, NS::Error** error);

 private:
  friend Device* CreateSystemDefaultDevice();
  Device();
  NS::String* name_;
};

// The system default device (one reference for the caller), or null when
// the simulation has no GPU.
Device* CreateSystemDefaultDevice();

}  // namespace MTL

MTL::Device* MTLCreateSystemDefaultDevice();

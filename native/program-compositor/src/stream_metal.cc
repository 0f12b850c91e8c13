#include "stream_metal.h"

#include <CoreFoundation/CoreFoundation.h>

#include "frame_provider/bgra_surface.h"
#include "frame_provider/frame_provider_state.h"
#include "program_shader.h"

namespace ProgramCompositor {

namespace {

template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->release();
  object = nullptr;
}

std::string Describe(NS::Error* error) {
  const char* text = error && error->localizedDescription() ? error->localizedDescription()->utf8String() : nullptr;
  return text && *text ? text : "unknown";
}

bool EnsurePipelineLocked(StreamMetalCompositor& m, std::string* error) {
  EnsureProgramShaderRegistered();
  NS::Error* compileError = nullptr;
  MTL::CompileOptions* options = MTL::CompileOptions::alloc()->init();
  MTL::Library* library =
      m.device->newLibrary(NS::String::string(kProgramShaderSource, NS::UTF8StringEncoding), options, &compileError);
  options->release();
  if (!library) {
    *error = "stream Metal shader failed: " + Describe(compileError);
    return false;
  }
  MTL::Function* vertex = library->newFunction(NS::String::string("stream_vertex", NS::UTF8StringEncoding));
  MTL::Function* fragment = library->newFunction(NS::String::string("stream_fragment", NS::UTF8StringEncoding));
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(vertex);
  descriptor->setFragmentFunction(fragment);
  descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  NS::Error* pipelineError = nullptr;
  m.pipeline = m.device->newRenderPipelineState(descriptor, &pipelineError);
  descriptor->release();
  ReleaseObject(vertex);
  ReleaseObject(fragment);
  library->release();
  if (!m.pipeline) {
    *error = "stream Metal pipeline failed: " + Describe(pipelineError);
    return false;
  }
  MTL::SamplerDescriptor* samplerDescriptor = MTL::SamplerDescriptor::alloc()->init();
  samplerDescriptor->setMinFilter(MTL::SamplerMinMagFilterLinear);
  samplerDescriptor->setMagFilter(MTL::SamplerMinMagFilterLinear);
  samplerDescriptor->setSAddressMode(MTL::SamplerAddressModeClampToEdge);
  samplerDescriptor->setTAddressMode(MTL::SamplerAddressModeClampToEdge);
  m.sampler = m.device->newSamplerState(samplerDescriptor);
  samplerDescriptor->release();
  return true;
}

}  // namespace

StreamMetalCompositor::StreamMetalCompositor() {
  for (auto& flag : inFlight) flag = std::make_shared<std::atomic<bool>>(false);
}

StreamMetalCompositor::~StreamMetalCompositor() {
  for (auto& flag : inFlight) flag.reset();
  for (auto& texture : textures) ReleaseObject(texture);
  ReleaseObject(sampler);
  ReleaseObject(pipeline);
  ReleaseObject(queue);
  ReleaseObject(device);
}

int StreamMetalCompositor::InFlightCount() const {
  int count = 0;
  for (const auto& flag : inFlight)
    if (flag->load(std::memory_order_acquire)) ++count;
  return count;
}

MTL::Texture* NewInputTexture(MTL::Device* device, IOSurfaceRef surface) {
  if (!surface || IOSurfaceGetPixelFormat(surface) != kOstrelPixelFormatBGRA) return nullptr;
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(
      MTL::PixelFormatBGRA8Unorm, IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface), false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead);
  return device->newTexture(d, surface, 0);
}

bool EnsureStreamMetalRuntimeLocked(StreamMetalCompositor& m, uint32_t width, uint32_t height, std::string* error) {
  if (!m.device) m.device = MTLCreateSystemDefaultDevice();
  if (!m.device) {
    *error = "stream Metal device unavailable";
    return false;
  }
  if (!m.queue) m.queue = m.device->newCommandQueue();
  if (!m.queue) {
    *error = "stream Metal queue unavailable";
    return false;
  }
  if (!m.pipeline && !EnsurePipelineLocked(m, error)) return false;
  if (m.surfaceWidth == width && m.surfaceHeight == height && m.surfaces[0]) return true;
  if (m.InFlightCount() > 0) {
    *error = "Program IOSurface resize deferred until GPU writes complete";
    return false;
  }
  MTL::TextureDescriptor* d =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, width, height, false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  std::array<IOSurfaceRef, kProgramSurfaceCount> surfaces{};
  std::array<MTL::Texture*, kProgramSurfaceCount> textures{};
  bool ok = true;
  for (int i = 0; i < kProgramSurfaceCount && ok; ++i) {
    surfaces[i] = qrb::frames::CreateBGRASurface(width, height);
    textures[i] = surfaces[i] ? m.device->newTexture(d, surfaces[i], 0) : nullptr;
    ok = surfaces[i] && textures[i];
  }
  if (!ok) {
    for (int i = 0; i < kProgramSurfaceCount; ++i) {
      ReleaseObject(textures[i]);
      if (surfaces[i]) CFRelease(surfaces[i]);
    }
    *error = "Program IOSurface allocation failed";
    return false;
  }
  ResetStreamMetalSurfacesLocked(m);
  m.surfaces = surfaces;
  m.textures = textures;
  m.surfaceWidth = width;
  m.surfaceHeight = height;
  return true;
}

void ResetStreamMetalSurfacesLocked(StreamMetalCompositor& m) {
  for (int i = 0; i < kProgramSurfaceCount; ++i) {
    ReleaseObject(m.textures[i]);
    if (m.surfaces[i]) CFRelease(m.surfaces[i]);
    m.surfaces[i] = nullptr;
  }
  m.surfaceWidth = m.surfaceHeight = 0;
  m.nextSlot = 0;
  for (auto& flag : m.inFlight) flag->store(false, std::memory_order_release);
}

}  // namespace ProgramCompositor

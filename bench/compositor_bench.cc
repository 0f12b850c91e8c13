// One program composition (base, overlay and a dissolve from an outgoing
// scene) on the Metal layer at 1920x1080 and 3840x2160: milliseconds per
// frame (the median), the ratio to a memcpy of the bytes the pass reads and
// writes (three inputs and the output: the memory-bandwidth bound), the frame
// rate that reaches and the allocations per frame. Runs on every CPU it may
// use, then again on two of them.
#include <Metal/Metal.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "metal_bench_support.h"
#include "program_shader.h"

using namespace ProgramCompositor;

namespace {

MTL::Texture* TextureOver(MTL::Device* device, IOSurfaceRef surface, uint32_t w, uint32_t h) {
  auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, w, h, false);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  return device->newTexture(d, surface, 0);
}

void Fill(IOSurfaceRef s, uint8_t seed) {
  IOSurfaceLock(s, 0, nullptr);
  auto* p = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(s));
  size_t bytes = IOSurfaceGetBytesPerRow(s) * IOSurfaceGetHeight(s);
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + seed);
  IOSurfaceUnlock(s, 0, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool twoCpus = metal_bench::IsTwoCpuRun(argc, argv);
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::Device* device = MTLCreateSystemDefaultDevice();
  MTL::CommandQueue* queue = device->newCommandQueue();
  EnsureProgramShaderRegistered();
  NS::Error* error = nullptr;
  MTL::Library* library =
      device->newLibrary(NS::String::string(kProgramShaderSource, NS::UTF8StringEncoding), nullptr, &error);
  auto* pd = MTL::RenderPipelineDescriptor::alloc()->init();
  pd->setVertexFunction(library->newFunction(NS::String::string("stream_vertex", NS::UTF8StringEncoding)));
  pd->setFragmentFunction(library->newFunction(NS::String::string("stream_fragment", NS::UTF8StringEncoding)));
  pd->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  MTL::RenderPipelineState* pipeline = device->newRenderPipelineState(pd, &error);
  auto* sd = MTL::SamplerDescriptor::alloc()->init();
  sd->setMinFilter(MTL::SamplerMinMagFilterLinear);
  sd->setMagFilter(MTL::SamplerMinMagFilterLinear);
  MTL::SamplerState* sampler = device->newSamplerState(sd);

  struct Size {
    uint32_t w, h;
    int frames;
  } sizes[] = {{1920, 1080, 60}, {3840, 2160, 15}};
  for (Size& size : sizes) {
    if (!metal_bench::SizeWanted(size.w)) continue;
    if (const char* frames = std::getenv("QRB_BENCH_FRAMES")) size.frames = std::max(1, std::atoi(frames));
    IOSurfaceRef surfaces[4];
    MTL::Texture* textures[4];
    for (int i = 0; i < 4; ++i) {
      surfaces[i] = qrb::frames::CreateBGRASurface(size.w, size.h);
      Fill(surfaces[i], static_cast<uint8_t>(i * 50));
      textures[i] = TextureOver(device, surfaces[i], size.w, size.h);
    }
    ProgramUniforms u{};
    Transform placement;
    placement.outputAspect = static_cast<float>(size.w) / size.h;
    u.incoming = u.outgoing = MakeSceneTransform(placement);
    u.transitionType = kTransitionDissolve;
    u.progress = 0.5f;
    u.outgoingEnabled = u.overlayEnabled = 1;
    u.incomingTopDown = u.outgoingTopDown = u.overlayTopDown = 1;

    auto composeOnce = [&] {
      NS::AutoreleasePool* framePool = NS::AutoreleasePool::alloc()->init();
      MTL::CommandBuffer* buffer = queue->commandBuffer();
      auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
      pass->colorAttachments()->object(0)->setTexture(textures[3]);
      pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
      MTL::RenderCommandEncoder* e = buffer->renderCommandEncoder(pass);
      e->setRenderPipelineState(pipeline);
      e->setFragmentTexture(textures[0], 0);
      e->setFragmentTexture(textures[1], 1);
      e->setFragmentTexture(textures[2], 2);
      e->setFragmentSamplerState(sampler, 0);
      e->setFragmentBytes(&u, sizeof(u), 0);
      e->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
      e->endEncoding();
      buffer->commit();
      buffer->waitUntilCompleted();
      framePool->drain();
    };
    composeOnce();
    composeOnce();
    std::vector<double> times;
    const unsigned long allocationsBefore = metal_bench::allocations.load();
    const unsigned long deviceBefore = metal_bench::deviceAllocations.load();
    const double cpuBefore = metal_bench::ProcessCpuMs();
    for (int i = 0; i < size.frames; ++i) {
      const double start = metal_bench::NowMs();
      composeOnce();
      times.push_back(metal_bench::NowMs() - start);
    }
    const double cpuMs = (metal_bench::ProcessCpuMs() - cpuBefore) / size.frames;
    const double perFrame = double(metal_bench::allocations.load() - allocationsBefore) / size.frames;
    const double devicePerFrame = double(metal_bench::deviceAllocations.load() - deviceBefore) / size.frames;
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    size_t frameBytes = qrb::frames::BGRABytesPerRow(size.w) * size.h;
    double copyMs = metal_bench::MemcpyMs(4 * frameBytes, std::max(4, size.frames / 2));
    const int cpus = metal_bench::UsableCpus();
    std::printf("compositor %ux%u base+overlay+dissolve on %d CPUs: %.2f ms/frame (%.1f fps), memcpy of %zu MB: "
                "%.2f ms, ratio %.1f; CPU time %.2f ms/frame (%.1f fps if the %d CPUs were free, ratio %.1f); "
                "%.1f allocations/frame (%.1f while running it)\n",
                size.w, size.h, cpus, ms, 1000.0 / ms, 4 * frameBytes >> 20, copyMs, ms / copyMs, cpuMs,
                1000.0 * cpus / cpuMs, cpus, cpuMs / cpus / copyMs, perFrame, devicePerFrame);
    for (int i = 0; i < 4; ++i) {
      textures[i]->release();
      CFRelease(surfaces[i]);
    }
  }
  sampler->release();
  pipeline->release();
  library->release();
  queue->release();
  device->release();
  pool->drain();
  if (twoCpus) return 0;
  return metal_bench::RerunOnTwoCpus(argv) ? 0 : 1;
}

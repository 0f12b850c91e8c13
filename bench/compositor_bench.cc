// Program compositions on the Metal layer at 1920x1080 and 3840x2160: each
// transition the demo uses (dissolve, wipe-left, iris) from an outgoing
// scene with the base and an overlay, then a cut of one source placed 1:1
// (no transition, no overlay). For each: milliseconds per frame (the
// median), the CPU time of all threads per frame against one thread's memcpy
// of the bytes the pass reads and writes (goal <= 3x: three inputs and the
// output for a transition, the output frame for the cut), and the
// allocations per frame. Runs on every CPU it may use, then again on two of
// them.
#include <Metal/Metal.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "metal_bench_support.h"
#include "program_shader.h"
#include "program_transform.h"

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

// Milliseconds per composition (the median) and CPU milliseconds per
// composition summed over the process's threads, with the allocations per
// frame, of `frames` passes.
struct Timing {
  double ms, cpuMs, allocations, deviceAllocations;
};

template <typename Compose>
Timing TimeFrames(int frames, const Compose& composeOnce) {
  composeOnce();
  composeOnce();
  std::vector<double> times;
  const unsigned long allocationsBefore = metal_bench::allocations.load();
  const unsigned long deviceBefore = metal_bench::deviceAllocations.load();
  const double cpuBefore = metal_bench::ProcessCpuMs();
  for (int i = 0; i < frames; ++i) {
    const double start = metal_bench::NowMs();
    composeOnce();
    times.push_back(metal_bench::NowMs() - start);
  }
  Timing t;
  t.cpuMs = (metal_bench::ProcessCpuMs() - cpuBefore) / frames;
  t.allocations = double(metal_bench::allocations.load() - allocationsBefore) / frames;
  t.deviceAllocations = double(metal_bench::deviceAllocations.load() - deviceBefore) / frames;
  std::sort(times.begin(), times.end());
  t.ms = times[times.size() / 2];
  return t;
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
    // Placed as the compositor places a source given no placement options.
    const Transform placement = ReadProgramTransform({}, size.w, size.h, size.w, size.h);
    u.incoming = u.outgoing = MakeSceneTransform(placement);
    u.transitionType = kTransitionDissolve;
    u.progress = 0.5f;
    u.outgoingEnabled = u.overlayEnabled = 1;
    u.incomingTopDown = u.outgoingTopDown = u.overlayTopDown = 1;

    MTL::Texture* outgoing = textures[2];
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
      e->setFragmentTexture(outgoing, 2);
      e->setFragmentSamplerState(sampler, 0);
      e->setFragmentBytes(&u, sizeof(u), 0);
      e->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
      e->endEncoding();
      buffer->commit();
      buffer->waitUntilCompleted();
      framePool->drain();
    };
    size_t frameBytes = qrb::frames::BGRABytesPerRow(size.w) * size.h;
    const double copyMs = metal_bench::MemcpyMs(4 * frameBytes, std::max(4, size.frames / 2));
    const int cpus = metal_bench::UsableCpus();
    const struct {
      ProgramTransition type;
      const char* name;
    } transitions[] = {{kTransitionDissolve, "dissolve"}, {kTransitionWipeLeft, "wipe-left"}, {kTransitionIris, "iris"}};
    for (const auto& transition : transitions) {
      u.transitionType = transition.type;
      const Timing t = TimeFrames(size.frames, composeOnce);
      std::printf("compositor %ux%u base+overlay+%s on %d CPUs: %.2f ms/frame (%.1f fps), CPU time %.2f ms/frame "
                  "summed over threads; one-thread memcpy of the %zu MB read and written %.2f ms: CPU ratio %.2f "
                  "(goal <= 3); %.1f allocations/frame (%.1f while running it)\n",
                  size.w, size.h, transition.name, cpus, t.ms, 1000.0 / t.ms, t.cpuMs, 4 * frameBytes >> 20, copyMs,
                  t.cpuMs / copyMs, t.allocations, t.deviceAllocations);
    }

    // The cut: the base alone, at its own size and place.
    u.transitionType = kTransitionCut;
    u.progress = 1.0f;
    u.outgoingEnabled = u.overlayEnabled = 0;
    const Timing cut = TimeFrames(size.frames, composeOnce);
    const double frameCopyMs = metal_bench::MemcpyMs(frameBytes, std::max(4, size.frames / 2));
    std::printf("compositor %ux%u cut of a source placed 1:1 on %d CPUs: %.2f ms/frame, CPU time %.2f ms/frame "
                "summed over threads; one-thread memcpy of the %.1f MB frame %.2f ms: CPU ratio %.2f (goal <= 3)\n",
                size.w, size.h, cpus, cut.ms, cut.cpuMs, frameBytes / 1e6, frameCopyMs, cut.cpuMs / frameCopyMs);
    // The demo's take from its own clip: a dissolve from a source of two
    // thirds of the output's size, which is filtered, to one of its size.
    {
      const uint32_t w = size.w * 2 / 3, h = size.h * 2 / 3;
      IOSurfaceRef surface = qrb::frames::CreateBGRASurface(w, h);
      Fill(surface, 200);
      outgoing = TextureOver(device, surface, w, h);
      u.transitionType = kTransitionDissolve;
      u.progress = 0.5f;
      u.outgoingEnabled = 1;
      const Timing scaled = TimeFrames(size.frames, composeOnce);
      std::printf("compositor %ux%u dissolve from a %ux%u source on %d CPUs: %.2f ms/frame, CPU time %.2f ms/frame "
                  "summed over threads\n",
                  size.w, size.h, w, h, cpus, scaled.ms, scaled.cpuMs);
      outgoing->release();
      CFRelease(surface);
    }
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

// Render passes of the CPU Metal device at 1920x1080 and 3840x2160: a
// one-texture copy and a three-texture composition (dissolve of two
// sources under a premultiplied overlay, linear sampling). Prints
// milliseconds per frame (the median), the ratio to memcpy of the bytes the
// pass reads and writes, measured in the same run, and the allocations per
// frame. Runs on every CPU it may use, then again on two of them.
#include <Metal/Metal.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "metal_bench_support.h"

namespace {

using namespace metal;

template <typename F>
struct Out {
  vec<F, 4> position;
  vec<F, 2> uv;
};

Out<float> FullScreen(uint vid, const arguments&) {
  const float2 p[3] = {float2(-1.0f, -1.0f), float2(3.0f, -1.0f), float2(-1.0f, 3.0f)};
  const float2 t[3] = {float2(0.0f, 0.0f), float2(2.0f, 0.0f), float2(0.0f, 2.0f)};
  return Out<float>{float4(p[vid], 0.0f, 1.0f), t[vid]};
}

// Both fragment functions are written over their float type, so that the
// span loop shades a row's pixels several at a time.
template <typename F>
vec<F, 4> Copy(const Out<F>& in, const arguments& args) {
  return args.texture(0).sample(args.sampler_at(0), in.uv);
}

template <typename F>
vec<F, 4> Compose(const Out<F>& in, const arguments& args) {
  sampler s = args.sampler_at(0);
  vec<F, 4> next = args.texture(0).sample(s, in.uv);
  vec<F, 4> old = args.texture(2).sample(s, in.uv);
  vec<F, 4> under = mix(old, next, 0.5f);
  vec<F, 4> over = args.texture(1).sample(s, vec<F, 2>(in.uv.x, 1.0f - in.uv.y));
  return vec<F, 4>(over.rgb() + under.rgb() * (1.0f - over.a), over.a + under.a * (1.0f - over.a));
}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("bench_full_screen", FullScreen),
    MTL::RegisterFragmentFunction<Copy<float>, Copy<float_lanes>>("bench_copy"),
    MTL::RegisterFragmentFunction<Compose<float>, Compose<float_lanes>>("bench_compose"),
};

const char* kSource =
    "vertex Out bench_full_screen(uint vid [[vertex_id]]) {}\n"
    "fragment float4 bench_copy(Out in [[stage_in]]) {}\n"
    "fragment float4 bench_compose(Out in [[stage_in]]) {}\n";

MTL::Texture* NewTexture(MTL::Device* device, NS::UInteger w, NS::UInteger h) {
  auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, w, h, false);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  MTL::Texture* t = device->newTexture(d);
  std::vector<std::uint8_t> bytes(w * h * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  t->replaceRegion(MTL::Region::Make2D(0, 0, w, h), 0, bytes.data(), w * 4);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool twoCpus = metal_bench::IsTwoCpuRun(argc, argv);
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::Device* device = MTL::CreateSystemDefaultDevice();
  MTL::CommandQueue* queue = device->newCommandQueue();
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(NS::String::string(kSource, NS::UTF8StringEncoding), nullptr, &error);
  auto* samplerDesc = MTL::SamplerDescriptor::alloc()->init();
  samplerDesc->setMinFilter(MTL::SamplerMinMagFilterLinear);
  samplerDesc->setMagFilter(MTL::SamplerMinMagFilterLinear);
  MTL::SamplerState* sampler = device->newSamplerState(samplerDesc);
  samplerDesc->release();

  struct Pass {
    const char* name;
    const char* fragment;
    int textures;
  } passes[] = {{"copy", "bench_copy", 1}, {"compose", "bench_compose", 3}};
  struct Size {
    NS::UInteger w, h;
  } sizes[] = {{1920, 1080}, {3840, 2160}};

  int status = 0;
  for (const Pass& pass : passes) {
    auto* d = MTL::RenderPipelineDescriptor::alloc()->init();
    MTL::Function* vf = library->newFunction(NS::String::string("bench_full_screen", NS::UTF8StringEncoding));
    MTL::Function* ff = library->newFunction(NS::String::string(pass.fragment, NS::UTF8StringEncoding));
    d->setVertexFunction(vf);
    d->setFragmentFunction(ff);
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    MTL::RenderPipelineState* pipeline = device->newRenderPipelineState(d, &error);
    vf->release();
    ff->release();
    d->release();
    for (const Size& size : sizes) {
      if (!metal_bench::SizeWanted(static_cast<unsigned>(size.w))) continue;
      MTL::Texture* inputs[3] = {NewTexture(device, size.w, size.h), NewTexture(device, size.w, size.h),
                                 NewTexture(device, size.w, size.h)};
      MTL::Texture* target = NewTexture(device, size.w, size.h);
      int frames = size.w > 2000 ? 10 : 30;
      if (const char* f = std::getenv("QRB_BENCH_FRAMES")) frames = std::max(1, std::atoi(f));
      std::vector<double> times;
      unsigned long allocationsBefore = 0, deviceBefore = 0;
      double cpuBefore = 0;
      for (int i = -2; i < frames; ++i) {  // two warm-up frames
        if (i == 0) {
          allocationsBefore = metal_bench::allocations.load();
          deviceBefore = metal_bench::deviceAllocations.load();
          cpuBefore = metal_bench::ProcessCpuMs();
        }
        const double start = metal_bench::NowMs();
        NS::AutoreleasePool* framePool = NS::AutoreleasePool::alloc()->init();
        auto* rp = MTL::RenderPassDescriptor::renderPassDescriptor();
        rp->colorAttachments()->object(0)->setTexture(target);
        rp->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
        auto* cb = queue->commandBuffer();
        auto* enc = cb->renderCommandEncoder(rp);
        enc->setRenderPipelineState(pipeline);
        for (int t = 0; t < 3; ++t) enc->setFragmentTexture(inputs[t], t);
        enc->setFragmentSamplerState(sampler, 0);
        enc->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
        enc->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        if (cb->status() != MTL::CommandBufferStatusCompleted) status = 1;
        framePool->release();
        if (i >= 0) times.push_back(metal_bench::NowMs() - start);
      }
      const double cpuMs = (metal_bench::ProcessCpuMs() - cpuBefore) / frames;
      const double perFrame = double(metal_bench::allocations.load() - allocationsBefore) / frames;
      const double devicePerFrame = double(metal_bench::deviceAllocations.load() - deviceBefore) / frames;
      std::sort(times.begin(), times.end());
      const double ms = times[times.size() / 2];
      size_t bytes = size.w * size.h * 4 * (pass.textures + 1);
      double copyMs = metal_bench::MemcpyMs(bytes, std::max(4, frames));
      const int cpus = metal_bench::UsableCpus();
      std::printf("%-8s %4lux%-4lu on %d CPUs  %7.2f ms/frame  (%.0f fps)  memcpy of %zu MB %.2f ms  ratio %.1f;  "
                  "CPU time %.2f ms/frame (%.0f fps if free, ratio %.1f);  %.1f allocations/frame (%.1f while "
                  "running it)\n",
                  pass.name, static_cast<unsigned long>(size.w), static_cast<unsigned long>(size.h), cpus, ms,
                  1000 / ms, bytes >> 20, copyMs, ms / copyMs, cpuMs, 1000.0 * cpus / cpuMs, cpuMs / cpus / copyMs,
                  perFrame, devicePerFrame);
      for (auto* t : inputs) t->release();
      target->release();
    }
    pipeline->release();
  }
  sampler->release();
  library->release();
  queue->release();
  device->release();
  pool->release();
  if (twoCpus || status != 0) return status;
  return metal_bench::RerunOnTwoCpus(argv) ? 0 : 1;
}

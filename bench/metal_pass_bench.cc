// Render passes of the CPU Metal device at 1920x1080 and 3840x2160: a
// one-texture copy and a three-texture composition (dissolve of two
// sources under a premultiplied overlay, linear sampling). Prints
// milliseconds per frame and the ratio to memcpy of the bytes the pass
// reads and writes, measured in the same run.
#include <Metal/Metal.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace metal;

struct Out {
  float4 position;
  float2 uv;
};

Out FullScreen(uint vid, const arguments&) {
  const float2 p[3] = {float2(-1.0f, -1.0f), float2(3.0f, -1.0f), float2(-1.0f, 3.0f)};
  const float2 t[3] = {float2(0.0f, 0.0f), float2(2.0f, 0.0f), float2(0.0f, 2.0f)};
  return Out{float4(p[vid], 0.0f, 1.0f), t[vid]};
}

float4 Copy(Out in, const arguments& args) { return args.texture(0).sample(args.sampler_at(0), in.uv); }

float4 Compose(Out in, const arguments& args) {
  sampler s = args.sampler_at(0);
  float4 next = args.texture(0).sample(s, in.uv);
  float4 old = args.texture(2).sample(s, in.uv);
  float4 under = mix(old, next, 0.5f);
  float4 over = args.texture(1).sample(s, float2(in.uv.x, 1.0f - in.uv.y));
  return float4(over.rgb() + under.rgb() * (1.0f - over.a), over.a + under.a * (1.0f - over.a));
}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("bench_full_screen", FullScreen),
    MTL::RegisterFragmentFunction("bench_copy", Copy),
    MTL::RegisterFragmentFunction("bench_compose", Compose),
};

const char* kSource =
    "vertex Out bench_full_screen(uint vid [[vertex_id]]) {}\n"
    "fragment float4 bench_copy(Out in [[stage_in]]) {}\n"
    "fragment float4 bench_compose(Out in [[stage_in]]) {}\n";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

MTL::Texture* NewTexture(MTL::Device* device, NS::UInteger w, NS::UInteger h) {
  auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, w, h, false);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  MTL::Texture* t = device->newTexture(d);
  std::vector<std::uint8_t> bytes(w * h * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  t->replaceRegion(MTL::Region::Make2D(0, 0, w, h), 0, bytes.data(), w * 4);
  return t;
}

// Milliseconds per memcpy of `bytes`.
double MemcpyMs(size_t bytes, int rounds) {
  std::vector<std::uint8_t> a(bytes, 1), b(bytes);
  std::memcpy(b.data(), a.data(), bytes);
  double start = Now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(b.data(), a.data(), bytes);
    a[i % bytes] = b[(i * 31) % bytes];
  }
  return (Now() - start) * 1000 / rounds;
}

}  // namespace

int main() {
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
      MTL::Texture* inputs[3] = {NewTexture(device, size.w, size.h), NewTexture(device, size.w, size.h),
                                 NewTexture(device, size.w, size.h)};
      MTL::Texture* target = NewTexture(device, size.w, size.h);
      const int frames = size.w > 2000 ? 10 : 30;
      double start = 0;
      for (int i = -2; i < frames; ++i) {  // two warm-up frames
        if (i == 0) start = Now();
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
      }
      double ms = (Now() - start) * 1000 / frames;
      size_t bytes = size.w * size.h * 4 * (pass.textures + 1);
      double copyMs = MemcpyMs(bytes, frames);
      std::printf("%-8s %4lux%-4lu  %7.2f ms/frame  (%.0f fps)  memcpy of %zu MB %.2f ms  ratio %.1f\n", pass.name,
                  static_cast<unsigned long>(size.w), static_cast<unsigned long>(size.h), ms, 1000 / ms,
                  bytes >> 20, copyMs, ms / copyMs);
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
  return status;
}

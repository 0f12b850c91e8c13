// The direct frame path: a decoder's 4K biplanar buffer handed out by the
// engine is converted into the ring slot by one Metal pass, and the slot is
// published when the pass has completed. The buffer lives as long as the
// pass needs it.
#include <Foundation/Foundation.hpp>

#include "direct_shader.h"
#include "frame_provider/frame_trace.h"
#include "video_player.h"

namespace qrb::video_source {

namespace {

// Keeps the handed-out buffer and its plane textures until the pass is done.
struct DirectFrameLease {
  CVPixelBufferRef buffer = nullptr;  // the engine's retain, taken over
  CVMetalTextureRef luma = nullptr, chroma = nullptr;
  ~DirectFrameLease() {
    if (luma) CFRelease(luma);
    if (chroma) CFRelease(chroma);
    if (buffer) CVPixelBufferRelease(buffer);
  }
};

CVMetalTextureRef PlaneTexture(CVMetalTextureCacheRef cache, CVPixelBufferRef buffer, size_t plane,
                               MTL::PixelFormat format) {
  CVMetalTextureRef texture = nullptr;
  CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, buffer, nullptr, format,
                                            CVPixelBufferGetWidthOfPlane(buffer, plane),
                                            CVPixelBufferGetHeightOfPlane(buffer, plane), plane, &texture);
  return texture;
}

MTL::Texture* SlotTexture(Player& p, Slot& slot) {
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(
      MTL::PixelFormatBGRA8Unorm, p.allocatedWidth, p.allocatedHeight, false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageRenderTarget);
  return p.metalDevice->newTexture(d, slot.surface, 0);
}

MTL::RenderPipelineState* BuildPipeline(MTL::Device* device) {
  EnsureDirectShaderRegistered();
  MTL::CompileOptions* options = MTL::CompileOptions::alloc()->init();
  MTL::Library* library =
      device->newLibrary(NS::String::string(kDirectShaderSource, NS::UTF8StringEncoding), options, nullptr);
  options->release();
  if (!library) return nullptr;
  MTL::Function* vertex = library->newFunction(NS::String::string("directVertex", NS::UTF8StringEncoding));
  MTL::Function* fragment = library->newFunction(NS::String::string("directFragment", NS::UTF8StringEncoding));
  MTL::RenderPipelineState* pipeline = nullptr;
  if (vertex && fragment) {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex);
    descriptor->setFragmentFunction(fragment);
    descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    pipeline = device->newRenderPipelineState(descriptor, nullptr);
    descriptor->release();
  }
  if (vertex) vertex->release();
  if (fragment) fragment->release();
  library->release();
  return pipeline;
}

// One pass converting the lease's planes into the slot's texture; false
// when no encoder could be made.
bool EncodePass(Player& p, MTL::CommandBuffer* buffer, MTL::Texture* target, const DirectFrameLease& lease,
                uint32_t rotation) {
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  auto* attachment = pass->colorAttachments()->object(0);
  attachment->setTexture(target);
  attachment->setLoadAction(MTL::LoadActionDontCare);
  attachment->setStoreAction(MTL::StoreActionStore);
  MTL::RenderCommandEncoder* encoder = buffer->renderCommandEncoder(pass);
  if (!encoder) return false;
  encoder->setRenderPipelineState(p.directPipeline);
  encoder->setFragmentTexture(CVMetalTextureGetTexture(lease.luma), 0);
  encoder->setFragmentTexture(CVMetalTextureGetTexture(lease.chroma), 1);
  encoder->setFragmentBytes(&rotation, sizeof(rotation), 0);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
  encoder->endEncoding();
  return true;
}

uint64_t Nanoseconds(double seconds) { return seconds > 0 ? static_cast<uint64_t>(seconds * 1e9) : 0; }

void CompleteDirectPass(Player& p, Slot& slot, MTL::CommandBuffer* buffer, double pts, int32_t rotation) {
  {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    slot.inFlight = false;
    if (buffer->status() == MTL::CommandBufferStatusCompleted) {
      p.directFrames.fetch_add(1);
      p.directPts.store(pts);
      p.directRotation.store(rotation);
      QrbTrace(kQrbTraceVideoDirectConverted, slot.sequence, IOSurfaceGetID(slot.surface),
               Nanoseconds(buffer->GPUStartTime()), Nanoseconds(buffer->GPUEndTime()), 0);
      PublishFrame(p, slot);
    } else {
      AbandonWrite(p, slot);
      p.SetError("Metal не подтвердил готовность прямого кадра VIDEO.");
    }
    p.RequestUpdate();
  }
  // Last, with the ring's lock already released: once the count reaches 0
  // a waiting teardown may free the player, so nothing of it is touched
  // after this.
  std::lock_guard<std::mutex> hold(p.completionLock);
  p.pendingDirect -= 1;
  p.completionCond.notify_all();
}

}  // namespace

void SetUpDirectPath(Player& p) {
  p.metalDevice = MTLCreateSystemDefaultDevice();
  if (p.metalDevice) p.metalQueue = p.metalDevice->newCommandQueue();
  if (!p.metalQueue) return;
  if (CVMetalTextureCacheCreate(nullptr, nullptr, p.metalDevice, nullptr, &p.textureCache) != kCVReturnSuccess) {
    p.textureCache = nullptr;
    return;
  }
  p.directPipeline = BuildPipeline(p.metalDevice);
}

bool SubmitDirectFrame(Player& p, Slot& slot, const qov_ostrel_frame& frame, uint64_t epoch, bool visible) {
  auto lease = std::make_shared<DirectFrameLease>();
  lease->buffer = static_cast<CVPixelBufferRef>(frame.buffer);
  lease->luma = PlaneTexture(p.textureCache, lease->buffer, 0, MTL::PixelFormatR8Unorm);
  lease->chroma = PlaneTexture(p.textureCache, lease->buffer, 1, MTL::PixelFormatRG8Unorm);
  if (!slot.metalTexture) slot.metalTexture = SlotTexture(p, slot);
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandBuffer* buffer = p.metalQueue->commandBuffer();
  const uint32_t rotation = static_cast<uint32_t>(frame.rotate);
  bool encoded = lease->luma && lease->chroma && slot.metalTexture && buffer &&
                 EncodePass(p, buffer, slot.metalTexture, *lease, rotation);
  if (!encoded) {
    pool->drain();
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    AbandonWrite(p, slot);
    p.SetError("Не удалось передать прямой кадр VIDEO в Metal.");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> ring(p.ringLock);
    slot.sequence = ++p.sequence;
    slot.inFlight = true;
    slot.epoch = epoch;
    slot.visible = visible;
    std::lock_guard<std::mutex> hold(p.completionLock);
    p.pendingDirect += 1;
  }
  Player* player = &p;
  Slot* target = &slot;
  const double pts = frame.pts;
  const int32_t rotate = frame.rotate;
  buffer->addCompletedHandler([lease, player, target, pts, rotate](MTL::CommandBuffer* done) {
    CompleteDirectPass(*player, *target, done, pts, rotate);
  });
  buffer->commit();
  pool->drain();
  return true;
}

void TearDownDirectPath(Player& p) {
  if (p.directPipeline) p.directPipeline->release();
  if (p.metalQueue) p.metalQueue->release();
  if (p.metalDevice) p.metalDevice->release();
  p.directPipeline = nullptr;
  p.metalQueue = nullptr;
  p.metalDevice = nullptr;
}

}  // namespace qrb::video_source

#include "copy_relay.h"

#include <CoreFoundation/CoreFoundation.h>

#include "metal_objects.h"
#include "relay_shaders.h"
#include "frame_provider/bgra_surface.h"

namespace FrameRelay {

// One admitted copy. Its end drops the relay's in-flight count.
struct Relay::Job {
  std::shared_ptr<Relay> relay;
  CopyRequest request;
  CopyCompletion done;
  std::string error;
  uint64_t generation = 0;
  int slot = -1;
  bool gpuDone = false;

  ~Job() {
    if (request.source) CFRelease(request.source);
    relay->copiesInFlight_.fetch_sub(1);
  }
};

std::shared_ptr<Relay> Relay::Make(bool thumbnail) { return std::make_shared<Relay>(thumbnail); }

Relay::Relay(bool thumbnail)
    : thumbnail_(thumbnail), provider_(OstrelFrameProviderState::Make()), work_(RelayWorkQueue::Create()) {
  device_ = MTLCreateSystemDefaultDevice();
  if (device_) queue_ = device_->newCommandQueue();
}

Relay::~Relay() {
  work_->Stop();
  provider_->Clear();
  ReleaseRing();
  // Unbuilt until all six slots are made: a rebuild that fails half way is
  // tried again by the next copy, whatever its size.
  ringWidth_ = ringHeight_ = 0;
  ReleaseObject(sampler_);
  ReleaseObject(thumbnailPipeline_);
  ReleaseObject(queue_);
  ReleaseObject(device_);
}

void Relay::ReleaseRing() {
  for (Slot& slot : slots_) {
    ReleaseObject(slot.texture);
    if (slot.surface) CFRelease(slot.surface);
    slot.surface = nullptr;
  }
}

Admission Relay::Copy(CopyRequest request, CopyCompletion done) {
  {
    std::unique_lock<std::mutex> lock(admission_, std::try_to_lock);
    if (!lock.owns_lock() || closed_.load() || copiesInFlight_.load() >= kMaxCopiesInFlight) {
      return Admission::kRejected;
    }
    copiesInFlight_.fetch_add(1);
  }
  if (request.lease && !request.lease->beginCopy(request.source)) {
    copiesInFlight_.fetch_sub(1);
    return Admission::kLeaseRefused;
  }
  CFRetain(request.source);
  auto job = std::make_shared<Job>();
  job->relay = shared_from_this();
  job->request = std::move(request);
  job->done = std::move(done);
  work_->Push([job] {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    job->relay->Run(job);
    pool->drain();
  });
  return Admission::kAdmitted;
}

void Relay::Run(const std::shared_ptr<Job>& job) {
  uint32_t width = thumbnail_ ? kThumbnailWidth : job->request.width;
  uint32_t height = thumbnail_ ? kThumbnailHeight : job->request.height;
  MTL::CommandBuffer* buffer = nullptr;
  {
    std::unique_lock<std::mutex> lock(admission_);
    if (closed_.load()) job->error = "FRAME_RELAY_CLOSED";
    if (job->error.empty()) job->error = PrepareRingLocked(width, height);
    if (job->error.empty()) job->error = ClaimSlotLocked(*job);
    if (job->error.empty()) job->error = EncodeLocked(*job, &buffer);
    if (buffer) buffer->commit();
  }
  if (buffer) {
    buffer->waitUntilCompleted();
    job->gpuDone = true;
    Publish(*job, buffer);
  }
  if (job->request.lease) job->request.lease->endCopy(job->gpuDone);
  CopyCompletion done = std::move(job->done);
  done(CopyOutcome{.error = job->error, .generation = job->generation, .copy = job});
}

std::string Relay::PrepareRingLocked(uint32_t width, uint32_t height) {
  if (width == ringWidth_ && height == ringHeight_) return "";
  for (Slot& slot : slots_) {
    if (slot.busy || (slot.surface && provider_->HasReaders(slot.surface))) return "FRAME_RELAY_SIZE_BUSY";
  }
  provider_->Clear();
  ReleaseRing();
  // Unbuilt until all six slots are made: a rebuild that fails half way is
  // tried again by the next copy, whatever its size.
  ringWidth_ = ringHeight_ = 0;
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, width, height, false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  for (Slot& slot : slots_) {
    slot.surface = qrb::frames::CreateBGRASurface(width, height);
    slot.texture = slot.surface && device_ ? device_->newTexture(d, slot.surface, 0) : nullptr;
    if (!slot.texture) return "FRAME_RELAY_SIZE_BUSY";
  }
  ringWidth_ = width;
  ringHeight_ = height;
  return "";
}

std::string Relay::ClaimSlotLocked(Job& job) {
  for (uint32_t k = 0; k < kRingSlotCount; ++k) {
    uint32_t index = (nextSlot_ + k) % kRingSlotCount;
    Slot& slot = slots_[index];
    if (slot.busy || !provider_->BeginWriteSurface(slot.surface)) continue;
    slot.busy = true;
    job.slot = static_cast<int>(index);
    nextSlot_ = (index + 1) % kRingSlotCount;
    return "";
  }
  return "FRAME_RELAY_READERS_BUSY";
}

bool Relay::EnsureThumbnailPipelineLocked() {
  if (thumbnailPipeline_) return true;
  EnsureRelayShadersRegistered();
  NS::Error* error = nullptr;
  MTL::Library* library = device_->newLibrary(NS::String::string(kThumbnailShaderSource, NS::UTF8StringEncoding),
                                              nullptr, &error);
  if (!library) return false;
  MTL::Function* vertex = library->newFunction(NS::String::string("thumbnailVertex", NS::UTF8StringEncoding));
  MTL::Function* fragment = library->newFunction(NS::String::string("thumbnailFragment", NS::UTF8StringEncoding));
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(vertex);
  descriptor->setFragmentFunction(fragment);
  descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  thumbnailPipeline_ = vertex && fragment ? device_->newRenderPipelineState(descriptor, &error) : nullptr;
  descriptor->release();
  ReleaseObject(vertex);
  ReleaseObject(fragment);
  library->release();
  return thumbnailPipeline_ != nullptr;
}

std::string Relay::EncodeLocked(Job& job, MTL::CommandBuffer** out) {
  Slot& slot = slots_[job.slot];
  MTL::Texture* source = device_ ? NewSourceTexture(device_, job.request.source) : nullptr;
  MTL::CommandBuffer* buffer = source && queue_ ? queue_->commandBuffer() : nullptr;
  bool encoded = false;
  if (buffer && thumbnail_ && EnsureThumbnailPipelineLocked()) {
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    auto* attachment = pass->colorAttachments()->object(0);
    attachment->setTexture(slot.texture);
    attachment->setLoadAction(MTL::LoadActionDontCare);
    attachment->setStoreAction(MTL::StoreActionStore);
    if (MTL::RenderCommandEncoder* encoder = buffer->renderCommandEncoder(pass)) {
      encoder->setRenderPipelineState(thumbnailPipeline_);
      encoder->setFragmentTexture(source, 0);
      encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
      encoder->endEncoding();
      encoded = true;
    }
  } else if (buffer && !thumbnail_) {
    if (MTL::BlitCommandEncoder* blit = buffer->blitCommandEncoder()) {
      const CopyRequest& r = job.request;
      blit->copyFromTexture(source, 0, 0, MTL::Origin(r.x, r.y, 0), MTL::Size(r.width, r.height, 1), slot.texture,
                            0, 0, MTL::Origin(0, 0, 0));
      blit->endEncoding();
      encoded = true;
    }
  }
  // The command buffer keeps what it uses alive until it completes.
  ReleaseObject(source);
  if (!encoded) {
    provider_->EndWriteSurface(slot.surface);
    slot.busy = false;
    return "FRAME_RELAY_GPU_UNAVAILABLE";
  }
  *out = buffer;
  return "";
}

void Relay::Publish(Job& job, MTL::CommandBuffer* buffer) {
  std::lock_guard<std::mutex> admission(admission_);
  Slot& slot = slots_[job.slot];
  slot.busy = false;
  std::lock_guard<std::mutex> publication(publication_);
  if (buffer->status() != MTL::CommandBufferStatusCompleted || closed_.load()) {
    provider_->EndWriteSurface(slot.surface);
    job.error = closed_.load() ? "FRAME_RELAY_CLOSED" : "FRAME_RELAY_GPU_FAILED";
    return;
  }
  job.generation = ++frameCounter_;
  provider_->PublishCompletedWrite(slot.surface, ringWidth_, ringHeight_, kOstrelPixelFormatBGRA, job.generation,
                                   job.request.topDown, kOstrelHistoryDepth);
}

void Relay::Dispose() {
  std::lock_guard<std::mutex> publication(publication_);
  closed_.store(true);
  provider_->Clear();
  work_->Stop();
}

void Relay::Shutdown() {
  Dispose();
  work_->StopAndWait();
}

}  // namespace FrameRelay

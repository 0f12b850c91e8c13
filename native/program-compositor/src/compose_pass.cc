// One program frame on the GPU: input holds, an output slot both providers
// allow, one render pass with the program shader, and a completion handler
// that publishes the frame once the GPU has finished with it.
#include <Foundation/Foundation.hpp>

#include <chrono>

#include "frame_provider/frame_trace.h"
#include "program_compositor.h"
#include "program_shader.h"

namespace ProgramCompositor {

namespace {

constexpr int kMaxInFlight = 2;
constexpr auto kInFlightWait = std::chrono::milliseconds(2);

// The input frames of one composition, held until the GPU has finished.
struct ProgramFrameInputLeases {
  ProviderRef base, outgoing, overlay;
  IOSurfaceRef baseSurface = nullptr, outgoingSurface = nullptr, overlaySurface = nullptr;
  ~ProgramFrameInputLeases() {
    if (base && baseSurface) base->ReleaseSurface(baseSurface, true);
    if (outgoing && outgoingSurface) outgoing->ReleaseSurface(outgoingSurface, true);
    if (overlay && overlaySurface) overlay->ReleaseSurface(overlaySurface, true);
  }
};

struct CompletionContext {
  ProgramCompositor* compositor;
  std::shared_ptr<ProgramCompositor> keepAlive;
  std::shared_ptr<ProgramFrameInputLeases> leases;
  ProviderRef program;
  std::shared_ptr<std::atomic<bool>> inFlight;
  int slot;
  uint32_t width, height;
  uint64_t generation, frameToken, baseGeneration;
  uint32_t surfaceId;
  int32_t transitionType;
  float progress;
  bool publishProgram, publishCommitted;
};

void ReleaseObject(MTL::Texture* texture) {
  if (texture) texture->release();
}

uint64_t TraceNs(double seconds) { return seconds > 0 ? static_cast<uint64_t>(seconds * 1e9) : 0; }

}  // namespace

void ProgramCompositor::EndCompletedTransition(uint64_t outputGeneration, uint64_t token,
                                               const OstrelFrameProviderState* base,
                                               const OstrelFrameProviderState* outgoing) {
  std::lock_guard<std::mutex> config(runtime.configMutex);
  if (runtime.frameToken != token || runtime.baseProvider.get() != base || runtime.outgoingProvider.get() != outgoing)
    return;
  QrbTrace(kQrbTraceTransitionEnded, outputGeneration, runtime.frameToken, runtime.activeTransactionId,
           static_cast<uint64_t>(runtime.transitionDurationMs));
  runtime.lastCompletedTransactionId.store(runtime.activeTransactionId, std::memory_order_release);
  runtime.outgoingProvider.reset();
  runtime.transitionPending = false;
  runtime.transitionType = 0;
  runtime.transitionDurationMs = 0;
  runtime.transitionStartTime = 0;
}

static void CompleteProgramFrame(CompletionContext& c, MTL::CommandBuffer* buffer) {
  ProgramCompositor& self = *c.compositor;
  IOSurfaceRef surface = self.metalCompositor.surfaces[c.slot];
  if (buffer->status() == MTL::CommandBufferStatusCompleted && self.runtime.running.load(std::memory_order_acquire)) {
    if (c.publishProgram) self.newestProgramGeneration.store(c.generation, std::memory_order_release);
    self.RememberFrameToken(c.generation, c.frameToken);
    if (c.publishProgram)
      c.program->PublishCompletedWrite(surface, c.width, c.height, kOstrelPixelFormatBGRA, c.generation, true,
                                       kProgramHistoryDepth);
    else
      c.program->EndWriteSurface(surface);
    if (c.publishCommitted) {
      std::lock_guard<std::mutex> committed(self.committedMutex);
      self.PublishCommittedFrameLocked(surface, c.width, c.height, c.generation, c.frameToken);
    } else {
      self.committedProvider->EndWriteSurface(surface);
    }
    QrbTrace(kQrbTraceComposeCompleted, c.generation, c.surfaceId, c.baseGeneration, TraceNs(buffer->GPUStartTime()),
             TraceNs(buffer->GPUEndTime()));
    if (c.transitionType >= 1 && c.progress >= 1.0f)
      self.EndCompletedTransition(c.generation, c.frameToken, c.leases->base.get(), c.leases->outgoing.get());
  } else {
    c.program->EndWriteSurface(surface);
    self.committedProvider->EndWriteSurface(surface);
  }
  // Give the inputs back and let go of the compositor before the buffer
  // counts as completed, so a stop's drain finds nothing outstanding.
  c.leases.reset();
  c.inFlight->store(false, std::memory_order_release);
  self.metalCompositor.gpuSlotFreed.notify_one();
  c.keepAlive.reset();
}

bool ProgramCompositor::ComposeProgramFrameOnce(const ComposeRequest& r, uint64_t* outBaseGeneration,
                                                uint64_t* outOverlayGeneration) {
  if (!r.base) return false;
  auto leases = std::make_shared<ProgramFrameInputLeases>();
  uint64_t baseGeneration = 0;
  IOSurfaceRef baseSurface = r.base->AcquireNextSurfaceAfter(r.afterGeneration, &baseGeneration, nullptr, nullptr);
  if (!baseSurface) return false;
  leases->base = r.base;
  leases->baseSurface = baseSurface;
  uint32_t baseSurfaceId = IOSurfaceGetID(baseSurface);
  QrbTrace(kQrbTraceComposeBaseTaken, baseGeneration, baseSurfaceId, QrbTraceIdentity(r.base.get()));
  uint64_t overlayGeneration = 0;
  if (r.outgoing) {
    leases->outgoing = r.outgoing;
    leases->outgoingSurface = r.outgoing->AcquireSurface(nullptr, nullptr, nullptr);
  }
  if (r.overlay) {
    leases->overlay = r.overlay;
    leases->overlaySurface = r.overlay->AcquireSurface(&overlayGeneration, nullptr, nullptr);
    if (!leases->overlaySurface) overlayGeneration = 0;
  }

  StreamMetalCompositor& m = metalCompositor;
  std::unique_lock<std::mutex> gpu(m.gpuMutex);
  std::string error;
  if (!EnsureStreamMetalRuntimeLocked(m, r.width, r.height, &error)) return false;

  auto running = [this] { return runtime.running.load(std::memory_order_acquire); };
  if (running() && m.InFlightCount() >= kMaxInFlight)
    m.gpuSlotFreed.wait_for(gpu, kInFlightWait, [&] { return !running() || m.InFlightCount() < kMaxInFlight; });
  if (!running() || m.InFlightCount() >= kMaxInFlight) return false;

  MTL::Texture* baseTexture = NewInputTexture(m.device, baseSurface);
  MTL::Texture* outgoingTexture = leases->outgoingSurface ? NewInputTexture(m.device, leases->outgoingSurface) : nullptr;
  MTL::Texture* overlayTexture = leases->overlaySurface ? NewInputTexture(m.device, leases->overlaySurface) : nullptr;
  auto releaseTextures = [&] {
    ReleaseObject(baseTexture);
    ReleaseObject(outgoingTexture);
    ReleaseObject(overlayTexture);
  };
  if (!baseTexture || (leases->outgoingSurface && !outgoingTexture) || (leases->overlaySurface && !overlayTexture)) {
    releaseTextures();
    return false;
  }

  OstrelFrameProviderState& program = *runtime.programProvider;
  int slot = -1;
  for (int k = 0; k < kProgramSurfaceCount; ++k) {
    int candidate = static_cast<int>((m.nextSlot + k) % kProgramSurfaceCount);
    if (m.inFlight[candidate]->load(std::memory_order_acquire)) continue;
    IOSurfaceRef surface = m.surfaces[candidate];
    if (!program.BeginWriteSurface(surface)) continue;
    if (!committedProvider->BeginWriteSurface(surface)) {
      program.EndWriteSurface(surface);
      continue;
    }
    slot = candidate;
    m.nextSlot = static_cast<uint32_t>((candidate + 1) % kProgramSurfaceCount);
    break;
  }
  if (slot < 0) {
    QrbTrace(kQrbTraceComposeNoSlot, baseGeneration, baseSurfaceId);
    runtime.slotUnavailable.fetch_add(1, std::memory_order_relaxed);
    releaseTextures();
    return false;
  }

  uint64_t generation = m.outputGenerationCounter.fetch_add(1) + 1;
  m.inFlight[slot]->store(true, std::memory_order_release);
  IOSurfaceRef output = m.surfaces[slot];
  uint32_t outputId = IOSurfaceGetID(output);

  ProgramUniforms uniforms{};
  uniforms.incoming = MakeSceneTransform(r.incomingTransform);
  uniforms.outgoing = MakeSceneTransform(r.outgoingTransform);
  uniforms.transitionType = static_cast<uint32_t>(r.transitionType > 0 ? r.transitionType : 0);
  uniforms.progress = r.progress < 0.0f ? 0.0f : (r.progress > 1.0f ? 1.0f : r.progress);
  uniforms.outgoingEnabled = outgoingTexture ? 1 : 0;
  uniforms.overlayEnabled = overlayTexture ? 1 : 0;
  uniforms.incomingTopDown = r.base->TopDown() ? 1 : 0;
  uniforms.outgoingTopDown = r.outgoing && r.outgoing->TopDown() ? 1 : 0;
  uniforms.overlayTopDown = r.overlay && r.overlay->TopDown() ? 1 : 0;

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandBuffer* buffer = m.queue->commandBuffer();
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  auto* attachment = pass->colorAttachments()->object(0);
  attachment->setTexture(m.textures[slot]);
  attachment->setLoadAction(MTL::LoadActionClear);
  attachment->setClearColor(MTL::ClearColor{0, 0, 0, 1});
  attachment->setStoreAction(MTL::StoreActionStore);
  MTL::RenderCommandEncoder* encoder = buffer->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(m.pipeline);
  encoder->setFragmentTexture(baseTexture, 0);
  encoder->setFragmentTexture(overlayTexture ? overlayTexture : baseTexture, 1);
  encoder->setFragmentTexture(outgoingTexture ? outgoingTexture : baseTexture, 2);
  encoder->setFragmentSamplerState(m.sampler, 0);
  encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
  encoder->endEncoding();

  auto context = std::make_shared<CompletionContext>(CompletionContext{
      this, shared_from_this(), leases, runtime.programProvider, m.inFlight[slot], slot, r.width, r.height,
      generation, r.frameToken, baseGeneration, outputId, r.transitionType, r.progress, r.publishProgram,
      r.publishCommitted});
  leases.reset();
  buffer->addCompletedHandler([context](MTL::CommandBuffer* done) { CompleteProgramFrame(*context, done); });
  QrbTrace(kQrbTraceComposeSubmitted, generation, outputId, baseGeneration, QrbTraceIdentity(r.base.get()));
  buffer->commit();
  runtime.submitted.fetch_add(1, std::memory_order_relaxed);
  pool->drain();
  releaseTextures();
  if (outBaseGeneration) *outBaseGeneration = baseGeneration;
  if (outOverlayGeneration) *outOverlayGeneration = overlayGeneration;
  return true;
}

}  // namespace ProgramCompositor

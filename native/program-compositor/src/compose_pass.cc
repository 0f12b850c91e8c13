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
  uint64_t baseGeneration = 0, overlayGeneration = 0;
  ~ProgramFrameInputLeases() {
    if (base && baseSurface) base->ReleaseSurface(baseSurface, true);
    if (outgoing && outgoingSurface) outgoing->ReleaseSurface(outgoingSurface, true);
    if (overlay && overlaySurface) overlay->ReleaseSurface(overlaySurface, true);
  }
};

// Shader-read textures over the input frames, released with the object.
struct InputTextures {
  MTL::Texture* base = nullptr;
  MTL::Texture* outgoing = nullptr;
  MTL::Texture* overlay = nullptr;

  InputTextures(MTL::Device* device, const ProgramFrameInputLeases& in)
      : base(NewInputTexture(device, in.baseSurface)),
        outgoing(in.outgoingSurface ? NewInputTexture(device, in.outgoingSurface) : nullptr),
        overlay(in.overlaySurface ? NewInputTexture(device, in.overlaySurface) : nullptr) {}
  ~InputTextures() {
    for (MTL::Texture* texture : {base, outgoing, overlay})
      if (texture) texture->release();
  }
  InputTextures(const InputTextures&) = delete;
  InputTextures& operator=(const InputTextures&) = delete;
  bool Complete(const ProgramFrameInputLeases& in) const {
    return base && (!in.outgoingSurface || outgoing) && (!in.overlaySurface || overlay);
  }
};

uint64_t TraceNs(double seconds) { return seconds > 0 ? static_cast<uint64_t>(seconds * 1e9) : 0; }

// The base frame (the next after `afterGeneration`), the outgoing scene's and
// the overlay's current frames; null without a base frame.
std::shared_ptr<ProgramFrameInputLeases> TakeInputs(const ComposeRequest& r) {
  auto in = std::make_shared<ProgramFrameInputLeases>();
  in->baseSurface = r.base->AcquireNextSurfaceAfter(r.afterGeneration, &in->baseGeneration, nullptr, nullptr);
  if (!in->baseSurface) return nullptr;
  in->base = r.base;
  QrbTrace(kQrbTraceComposeBaseTaken, in->baseGeneration, IOSurfaceGetID(in->baseSurface),
           QrbTraceIdentity(r.base.get()));
  if (r.outgoing) {
    in->outgoing = r.outgoing;
    in->outgoingSurface = r.outgoing->AcquireSurface(nullptr, nullptr, nullptr);
  }
  if (r.overlay) {
    in->overlay = r.overlay;
    in->overlaySurface = r.overlay->AcquireSurface(&in->overlayGeneration, nullptr, nullptr);
    if (!in->overlaySurface) in->overlayGeneration = 0;
  }
  return in;
}

ProgramUniforms UniformsFor(const ComposeRequest& r, const InputTextures& textures) {
  return {
      .incoming = MakeSceneTransform(r.incomingTransform),
      .outgoing = MakeSceneTransform(r.outgoingTransform),
      .transitionType = static_cast<uint32_t>(r.transitionType > 0 ? r.transitionType : 0),
      .progress = r.progress < 0.0f ? 0.0f : (r.progress > 1.0f ? 1.0f : r.progress),
      .outgoingEnabled = textures.outgoing ? 1u : 0u,
      .overlayEnabled = textures.overlay ? 1u : 0u,
      .incomingTopDown = r.base->TopDown() ? 1u : 0u,
      .outgoingTopDown = r.outgoing && r.outgoing->TopDown() ? 1u : 0u,
      .overlayTopDown = r.overlay && r.overlay->TopDown() ? 1u : 0u,
  };
}

// One full-screen triangle into `target`, cleared to opaque black first.
void EncodeProgramPass(StreamMetalCompositor& m, MTL::CommandBuffer* buffer, MTL::Texture* target,
                       const InputTextures& textures, const ProgramUniforms& uniforms) {
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  auto* attachment = pass->colorAttachments()->object(0);
  attachment->setTexture(target);
  attachment->setLoadAction(MTL::LoadActionClear);
  attachment->setClearColor(MTL::ClearColor{0, 0, 0, 1});
  attachment->setStoreAction(MTL::StoreActionStore);
  MTL::RenderCommandEncoder* encoder = buffer->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(m.pipeline);
  encoder->setFragmentTexture(textures.base, 0);
  encoder->setFragmentTexture(textures.overlay ? textures.overlay : textures.base, 1);
  encoder->setFragmentTexture(textures.outgoing ? textures.outgoing : textures.base, 2);
  encoder->setFragmentSamplerState(m.sampler, 0);
  encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
  encoder->endEncoding();
}

}  // namespace

// What the completion handler of one composition needs.
struct CompletionContext {
  ProgramCompositor* compositor;  // kept alive by keepAlive until the end
  std::shared_ptr<ProgramCompositor> keepAlive;
  std::shared_ptr<ProgramFrameInputLeases> leases;
  std::shared_ptr<std::atomic<bool>> inFlight;
  int slot;
  uint32_t width, height;
  uint64_t generation, frameToken, baseGeneration;
  uint32_t surfaceId;
  int32_t transitionType;
  float progress;
  bool publishProgram, publishCommitted;
};

void ProgramCompositor::EndCompletedTransition(uint64_t outputGeneration, uint64_t token,
                                               const OstrelFrameProviderState* base,
                                               const OstrelFrameProviderState* outgoing) {
  std::lock_guard<std::mutex> configLock(runtime_.configMutex);
  ProgramConfiguration& config = runtime_.config;
  if (config.frameToken != token || config.baseProvider.get() != base || config.outgoingProvider.get() != outgoing)
    return;
  QrbTrace(kQrbTraceTransitionEnded, outputGeneration, config.frameToken, config.activeTransactionId,
           static_cast<uint64_t>(config.transitionDurationMs));
  runtime_.lastCompletedTransactionId.store(config.activeTransactionId, std::memory_order_release);
  config.DropTransition();
}

// The GPU finished the frame: publish it where the request asked, end the
// other claims, and end the transition with its last frame.
void ProgramCompositor::PublishCompletedFrame(const CompletionContext& c, IOSurfaceRef surface) {
  OstrelFrameProviderState& program = *runtime_.programProvider;
  if (c.publishProgram) frameTokens_.SetNewestProgramGeneration(c.generation);
  frameTokens_.Remember(c.generation, c.frameToken);
  if (c.publishProgram)
    program.PublishCompletedWrite(surface, c.width, c.height, kOstrelPixelFormatBGRA, c.generation, true,
                                  kProgramHistoryDepth);
  else
    program.EndWriteSurface(surface);
  if (c.publishCommitted) {
    std::lock_guard<std::mutex> committed(committedMutex_);
    PublishCommittedFrameLocked(surface, c.width, c.height, c.generation, c.frameToken);
  } else {
    committedProvider_->EndWriteSurface(surface);
  }
}

void ProgramCompositor::CompleteProgramFrame(CompletionContext& c, MTL::CommandBuffer* buffer) {
  IOSurfaceRef surface = metalCompositor_.surfaces[c.slot];
  if (buffer->status() == MTL::CommandBufferStatusCompleted && runtime_.Running()) {
    PublishCompletedFrame(c, surface);
    QrbTrace(kQrbTraceComposeCompleted, c.generation, c.surfaceId, c.baseGeneration, TraceNs(buffer->GPUStartTime()),
             TraceNs(buffer->GPUEndTime()));
    if (c.transitionType >= 1 && c.progress >= 1.0f)
      EndCompletedTransition(c.generation, c.frameToken, c.leases->base.get(), c.leases->outgoing.get());
  } else {
    runtime_.programProvider->EndWriteSurface(surface);
    committedProvider_->EndWriteSurface(surface);
  }
  // Give the inputs back and let go of the compositor before the buffer
  // counts as completed, so a stop's drain finds nothing outstanding.
  c.leases.reset();
  c.inFlight->store(false, std::memory_order_release);
  metalCompositor_.gpuSlotFreed.notify_one();
  c.keepAlive.reset();
}

// At most two compositions in flight: waits briefly for one to complete.
bool ProgramCompositor::WaitForGpuRoomLocked(std::unique_lock<std::mutex>& gpu) {
  StreamMetalCompositor& m = metalCompositor_;
  auto running = [this] { return runtime_.Running(); };
  if (running() && m.InFlightCount() >= kMaxInFlight)
    m.gpuSlotFreed.wait_for(gpu, kInFlightWait, [&] { return !running() || m.InFlightCount() < kMaxInFlight; });
  return running() && m.InFlightCount() < kMaxInFlight;
}

// The next ring slot, from the last one on, that no composition is writing
// and both providers let us claim; -1 when there is none.
int ProgramCompositor::ClaimOutputSlotLocked() {
  StreamMetalCompositor& m = metalCompositor_;
  OstrelFrameProviderState& program = *runtime_.programProvider;
  for (int k = 0; k < kProgramSurfaceCount; ++k) {
    int candidate = static_cast<int>((m.nextSlot + k) % kProgramSurfaceCount);
    if (m.inFlight[candidate]->load(std::memory_order_acquire)) continue;
    IOSurfaceRef surface = m.surfaces[candidate];
    if (!program.BeginWriteSurface(surface)) continue;
    if (!committedProvider_->BeginWriteSurface(surface)) {
      program.EndWriteSurface(surface);
      continue;
    }
    m.nextSlot = static_cast<uint32_t>((candidate + 1) % kProgramSurfaceCount);
    return candidate;
  }
  return -1;
}

bool ProgramCompositor::ComposeProgramFrameOnce(const ComposeRequest& r, uint64_t* outBaseGeneration,
                                                uint64_t* outOverlayGeneration) {
  if (!r.base) return false;
  std::shared_ptr<ProgramFrameInputLeases> inputs = TakeInputs(r);
  if (!inputs) return false;
  StreamMetalCompositor& m = metalCompositor_;
  std::unique_lock<std::mutex> gpu(m.gpuMutex);
  std::string error;
  if (!EnsureStreamMetalRuntimeLocked(m, r.width, r.height, &error) || !WaitForGpuRoomLocked(gpu)) return false;
  InputTextures textures(m.device, *inputs);
  if (!textures.Complete(*inputs)) return false;
  int slot = ClaimOutputSlotLocked();
  if (slot < 0) {
    QrbTrace(kQrbTraceComposeNoSlot, inputs->baseGeneration, IOSurfaceGetID(inputs->baseSurface));
    runtime_.counters.slotUnavailable.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

  uint64_t generation = m.outputGenerationCounter.fetch_add(1) + 1;
  m.inFlight[slot]->store(true, std::memory_order_release);
  uint32_t outputId = IOSurfaceGetID(m.surfaces[slot]);
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandBuffer* buffer = m.queue->commandBuffer();
  EncodeProgramPass(m, buffer, m.textures[slot], textures, UniformsFor(r, textures));
  auto context = std::make_shared<CompletionContext>(CompletionContext{
      .compositor = this,
      .keepAlive = shared_from_this(),
      .leases = inputs,
      .inFlight = m.inFlight[slot],
      .slot = slot,
      .width = r.width,
      .height = r.height,
      .generation = generation,
      .frameToken = r.frameToken,
      .baseGeneration = inputs->baseGeneration,
      .surfaceId = outputId,
      .transitionType = r.transitionType,
      .progress = r.progress,
      .publishProgram = r.publishProgram,
      .publishCommitted = r.publishCommitted,
  });
  buffer->addCompletedHandler(
      [context](MTL::CommandBuffer* done) { context->compositor->CompleteProgramFrame(*context, done); });
  QrbTrace(kQrbTraceComposeSubmitted, generation, outputId, inputs->baseGeneration, QrbTraceIdentity(r.base.get()));
  if (outBaseGeneration) *outBaseGeneration = inputs->baseGeneration;
  if (outOverlayGeneration) *outOverlayGeneration = inputs->overlayGeneration;
  inputs.reset();
  buffer->commit();
  runtime_.counters.submitted.fetch_add(1, std::memory_order_relaxed);
  pool->drain();
  return true;
}

}  // namespace ProgramCompositor

// Read-outs: the program provider's current frame and the diagnostics.
#include "program_compositor.h"

namespace ProgramCompositor {

std::optional<ProgramFrame> ProgramCompositor::CurrentFrame() const {
  const OstrelFrameProviderState& program = *runtime_.programProvider;
  uint64_t generation = program.Generation();
  uint32_t surfaceId = program.SurfaceId();
  if (!program.Live() || surfaceId == 0 || generation == 0) return std::nullopt;
  return ProgramFrame{
      .surfaceId = surfaceId, .width = program.Width(), .height = program.Height(), .generation = generation};
}

CompositorDiagnostics ProgramCompositor::Diagnostics() {
  CompositorDiagnostics d;
  ProviderRef base;
  {
    std::lock_guard<std::mutex> configLock(runtime_.configMutex);
    const ProgramConfiguration& config = runtime_.config;
    base = config.baseProvider;
    d.transitionActive = config.TransitionActive();
    d.requestedFps = config.requestedFps;
    d.activeTransactionId = config.activeTransactionId;
    d.transitionPending = config.transitionPending;
  }
  auto load = [](const std::atomic<uint64_t>& value) { return value.load(std::memory_order_acquire); };
  const CompositorCounters& counters = runtime_.counters;
  d.leasedSurfaces = readBudget_->heldSurfaces();
  d.running = runtime_.Running();
  d.committedGeneration = committedProvider_->Generation();
  d.sourceGeneration = base ? base->Generation() : 0;
  d.outputGeneration = runtime_.programProvider->Generation();
  d.workerTicks = load(counters.workerTicks);
  d.composeAttempts = load(counters.composeAttempts);
  d.submitted = load(counters.submitted);
  d.slotUnavailable = load(counters.slotUnavailable);
  d.skippedUnchanged = load(counters.skippedUnchanged);
  d.maximumComposeUs = load(counters.maximumComposeUs);
  d.lastArmedTransactionId = load(runtime_.lastArmedTransactionId);
  d.lastCompletedTransactionId = load(runtime_.lastCompletedTransactionId);
  return d;
}

}  // namespace ProgramCompositor

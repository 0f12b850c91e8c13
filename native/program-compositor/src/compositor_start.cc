// start: the first call starts the worker, later calls update the running
// configuration and may arm a transition.
#include <algorithm>

#include "program_compositor.h"

namespace ProgramCompositor {

namespace {

bool TransitionRequested(const StartRequest& request) {
  return request.transitionType >= 1 && request.durationMs > 0;
}

}  // namespace

StartResult ProgramCompositor::Start(const StartRequest& request) {
  bool wasRunning = runtime_.Running();
  StartResult result{
      .started = !wasRunning,
      .sourceWidth = std::max<uint32_t>(request.base->Width(), 1),
      .sourceHeight = std::max<uint32_t>(request.base->Height(), 1),
      .transactionId = request.transactionId,
  };
  Transform transform = ReadProgramTransform(request.transform, request.width, request.height, result.sourceWidth,
                                             result.sourceHeight);
  {
    std::lock_guard<std::mutex> configLock(runtime_.configMutex);
    ProgramConfiguration& config = runtime_.config;
    if (request.frameToken != config.frameToken) runtime_.BumpRevision();
    config.frameToken = request.frameToken;
    config.transitionDeferred = request.deferTransition;

    bool sameSource = config.baseProvider.get() == request.base.get();
    result.sourceChanged = !sameSource;
    result.transitionWaitingForSource = WaitsForSourceLocked(request, wasRunning);
    bool armNow = wasRunning && !sameSource && TransitionRequested(request);
    ArmOrDropTransitionLocked(request, armNow, sameSource);
    bool alreadyArmed = sameSource && request.transactionId != 0 &&
                        config.activeTransactionId == request.transactionId && config.transitionType > 0;
    result.transitionArmed = armNow || alreadyArmed;
    // A transition waiting for its new source leaves the rest as it was.
    if (!result.transitionWaitingForSource) result.configurationChanged = ApplySourceLocked(request, transform);
    if (!wasRunning) runtime_.counters.Reset();
  }
  if (!wasRunning) StartWorker();
  return result;
}

bool ProgramCompositor::WaitsForSource(const StartRequest& request) {
  bool wasRunning = runtime_.Running();
  std::lock_guard<std::mutex> configLock(runtime_.configMutex);
  return WaitsForSourceLocked(request, wasRunning);
}

// A new transaction with a transition kind and duration on the same source
// waits for the next start that changes the source.
bool ProgramCompositor::WaitsForSourceLocked(const StartRequest& request, bool wasRunning) const {
  const ProgramConfiguration& config = runtime_.config;
  return wasRunning && config.baseProvider.get() == request.base.get() && TransitionRequested(request) &&
         request.transactionId != 0 && request.transactionId != config.activeTransactionId;
}

// A new source either arms a transition from the current one or cancels any
// transition; the same source keeps what is armed.
void ProgramCompositor::ArmOrDropTransitionLocked(const StartRequest& request, bool armNow, bool sameSource) {
  ProgramConfiguration& config = runtime_.config;
  if (armNow) {
    config.outgoingProvider = config.baseProvider;
    config.outgoingTransform = config.incomingTransform;
    config.transitionType = request.transitionType;
    config.transitionDurationMs = request.durationMs;
    config.transitionStartTime = 0;
    config.transitionPending = true;
    config.activeTransactionId = request.transactionId;
    runtime_.lastArmedTransactionId.store(request.transactionId, std::memory_order_release);
  } else if (!sameSource) {
    config.DropTransition();
    config.activeTransactionId = request.transactionId;
  }
}

// Stores the source, placement, size and cadence; true when anything the
// worker must notice without a new base frame changed.
bool ProgramCompositor::ApplySourceLocked(const StartRequest& request, const Transform& transform) {
  ProgramConfiguration& config = runtime_.config;
  bool changed = !SameTransform(config.incomingTransform, transform) || config.outputWidth != request.width ||
                 config.outputHeight != request.height || config.strictBaseCadence != request.strictBaseCadence ||
                 config.overlayProvider.get() != request.overlay.get();
  config.baseProvider = request.base;
  config.incomingTransform = transform;
  config.overlayProvider = request.overlay;
  config.liveOverlay = request.liveOverlay;
  config.strictBaseCadence = request.strictBaseCadence;
  config.outputWidth = request.width;
  config.outputHeight = request.height;
  if (request.fps) config.requestedFps = *request.fps;
  if (changed) runtime_.BumpRevision();
  return changed;
}

// A worker left by a stop that failed part-way is joined before a new one
// starts.
void ProgramCompositor::StartWorker() {
  std::lock_guard<std::mutex> stop(stopMutex_);
  if (runtime_.workerThread.joinable()) runtime_.workerThread.join();
  runtime_.running.store(true, std::memory_order_release);
  auto self = shared_from_this();
  runtime_.workerThread = std::thread([self] { self->RunWorker(); });
}

}  // namespace ProgramCompositor

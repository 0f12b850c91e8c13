// Construction, destruction and stopping.
#include "program_compositor.h"

#include <Foundation/Foundation.hpp>

#include <chrono>

namespace ProgramCompositor {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both providers share one read budget: their readers together hold at most
// four distinct program surfaces.
ProgramCompositor::ProgramCompositor() {
  runtime_.programProvider->SetReadBudget(readBudget_);
  committedProvider_->SetReadBudget(readBudget_);
}

ProgramCompositor::~ProgramCompositor() {
  StopProgramCompositorInternal();
  {
    std::lock_guard<std::mutex> gpu(metalCompositor_.gpuMutex);
    ResetStreamMetalSurfacesLocked(metalCompositor_);
  }
  frameTokens_.Clear();
  committedLease_.reset();
}

void ProgramCompositor::BeginAsyncStop() {
  stopPending_.store(true, std::memory_order_release);
  runtime_.running.store(false, std::memory_order_release);
}

void ProgramCompositor::StopProgramCompositorInternal() {
  std::lock_guard<std::mutex> stop(stopMutex_);
  acceptedFrameToken_.store(0, std::memory_order_release);
  runtime_.running.store(false, std::memory_order_release);
  metalCompositor_.gpuSlotFreed.notify_all();
  if (runtime_.workerThread.joinable()) runtime_.workerThread.join();
  DrainGpuQueue();
  ClearConfigurationAndProviders();
}

// Once an empty buffer committed now has completed, every composition before
// it has finished and run its completion handler.
void ProgramCompositor::DrainGpuQueue() {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> gpu(metalCompositor_.gpuMutex);
    queue = metalCompositor_.queue ? metalCompositor_.queue->retain() : nullptr;
  }
  if (queue) {
    MTL::CommandBuffer* drain = queue->commandBuffer();
    drain->commit();
    drain->waitUntilCompleted();
    queue->release();
  }
  pool->drain();
}

// Sizes, rate, options, transforms, token, transaction ids and counters
// survive a stop; the sources, the accepted scene and the frames do not.
void ProgramCompositor::ClearConfigurationAndProviders() {
  std::lock_guard<std::mutex> configLock(runtime_.configMutex);
  ProgramConfiguration& config = runtime_.config;
  config.acceptedScene = AcceptedScene();
  config.baseProvider.reset();
  config.outgoingProvider.reset();
  config.overlayProvider.reset();
  config.transitionPending = false;
  config.transitionStartTime = 0;
  runtime_.programProvider->Clear();
  std::lock_guard<std::mutex> committed(committedMutex_);
  committedProvider_->Clear();
  // The lease gives its hold back in the program provider, taking only that
  // provider's own mutex.
  committedLease_.reset();
}

}  // namespace ProgramCompositor

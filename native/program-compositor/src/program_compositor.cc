#include "program_compositor.h"

#include <Foundation/Foundation.hpp>

#include <chrono>
#include <cmath>

#include "frame_provider/frame_read_budget.h"
#include "stop_job.h"

namespace ProgramCompositor {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t HostNumberToU64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

uint64_t HostValueToU64(Napi::Value value) { return HostNumberToU64(value.ToNumber().DoubleValue()); }

Napi::Object MakeResult(Napi::Env env, bool ok, int32_t code, const char* message) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("ok", ok);
  result.Set("code", code);
  result.Set("message", message);
  return result;
}

ProgramCompositor::ProgramCompositor() {
  auto budget = OstrelFrameReadBudget::Make(kProgramReadBudget);
  runtime.programProvider->SetReadBudget(budget);
  committedProvider->SetReadBudget(budget);
}

ProgramCompositor::~ProgramCompositor() {
  StopProgramCompositorInternal();
  {
    std::lock_guard<std::mutex> gpu(metalCompositor.gpuMutex);
    ResetStreamMetalSurfacesLocked(metalCompositor);
  }
  stopJob.reset();
  frameTokens.clear();
  committedLease.reset();
}

void ProgramCompositor::StopProgramCompositorInternal() {
  std::lock_guard<std::mutex> stop(stopMutex);
  acceptedFrameToken.store(0, std::memory_order_release);
  runtime.running.store(false, std::memory_order_release);
  metalCompositor.gpuSlotFreed.notify_all();
  if (runtime.workerThread.joinable()) runtime.workerThread.join();

  // Drain the queue: once an empty buffer committed now has completed, every
  // composition before it has finished and run its completion handler.
  {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::CommandQueue* queue = nullptr;
    {
      std::lock_guard<std::mutex> gpu(metalCompositor.gpuMutex);
      queue = metalCompositor.queue ? metalCompositor.queue->retain() : nullptr;
    }
    if (queue) {
      MTL::CommandBuffer* drain = queue->commandBuffer();
      drain->commit();
      drain->waitUntilCompleted();
      queue->release();
    }
    pool->drain();
  }

  std::lock_guard<std::mutex> config(runtime.configMutex);
  runtime.acceptedScene = ProgramCompositorRuntime::AcceptedScene();
  runtime.baseProvider.reset();
  runtime.outgoingProvider.reset();
  runtime.overlayProvider.reset();
  runtime.transitionPending = false;
  runtime.transitionStartTime = 0;
  runtime.programProvider->Clear();
  std::shared_ptr<CommittedReadLease> lease;
  {
    std::lock_guard<std::mutex> committed(committedMutex);
    committedProvider->Clear();
    lease = std::move(committedLease);
    committedLease.reset();
    // The lease gives its hold back in the program provider; dropped here,
    // after the committed mutex, it takes only the provider's own mutex.
    lease.reset();
  }
}

void ProgramCompositor::EnvironmentCleanup() {
  if (stopJob) stopJob->ForgetPromise();
  StopProgramCompositorInternal();
}

}  // namespace ProgramCompositor

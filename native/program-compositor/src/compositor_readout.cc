// Read-only methods: the program provider's handle, the current frame as
// plain numbers, and the diagnostics counters.
#include "frame_provider/provider_externals.h"
#include "program_compositor.h"

namespace ProgramCompositor {

Napi::Value ProgramCompositor::GetHandle(const Napi::CallbackInfo& info) {
  return MakeFrameProviderHandleValue(info.Env(), runtime.programProvider);
}

Napi::Value ProgramCompositor::GetFrame(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  OstrelFrameProviderState& program = *runtime.programProvider;
  uint64_t generation = program.Generation();
  uint32_t surfaceId = program.SurfaceId();
  bool live = program.Live();
  if (!live || surfaceId == 0 || generation == 0) return MakeResult(env, false, -1, "Program IOSurface frame not ready");
  Napi::Object result = MakeResult(env, true, 0, "success");
  result.Set("surfaceId", surfaceId);
  result.Set("width", program.Width());
  result.Set("height", program.Height());
  result.Set("pixelFormat", "BGRA");
  result.Set("generation", static_cast<double>(generation));
  result.Set("source", "program-native-compositor");
  result.Set("ownsDecoder", false);
  result.Set("cpuReadback", false);
  return result;
}

Napi::Value ProgramCompositor::Diagnostics(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  ProviderRef base;
  bool transitionActive, transitionPending;
  int32_t fps;
  uint64_t activeTransactionId;
  {
    std::lock_guard<std::mutex> config(runtime.configMutex);
    base = runtime.baseProvider;
    transitionActive = runtime.outgoingProvider && runtime.transitionType > 0 && runtime.transitionDurationMs > 0;
    fps = runtime.requestedFps;
    activeTransactionId = runtime.activeTransactionId;
    transitionPending = runtime.transitionPending;
  }
  auto budget = runtime.programProvider->ReadBudget();
  size_t leased = budget ? budget->heldSurfaces() : 0;
  auto number = [](uint64_t v) { return static_cast<double>(v); };
  auto load = [&](const std::atomic<uint64_t>& v) { return number(v.load(std::memory_order_acquire)); };
  auto generationOf = [&](const ProviderRef& p) { return number(p->Generation()); };
  Napi::Object d = Napi::Object::New(env);
  d.Set("leasedSurfaces", number(leased));
  d.Set("running", runtime.running.load(std::memory_order_acquire));
  d.Set("requestedFps", fps);
  d.Set("committedGeneration", generationOf(committedProvider));
  d.Set("sourceGeneration", base ? generationOf(base) : 0.0);
  d.Set("outputGeneration", generationOf(runtime.programProvider));
  d.Set("workerTicks", load(runtime.workerTicks));
  d.Set("composeAttempts", load(runtime.composeAttempts));
  d.Set("submitted", load(runtime.submitted));
  d.Set("slotUnavailable", load(runtime.slotUnavailable));
  d.Set("skippedUnchanged", load(runtime.skippedUnchanged));
  d.Set("maximumComposeUs", load(runtime.maximumComposeUs));
  d.Set("lastArmedTransactionId", load(runtime.lastArmedTransactionId));
  d.Set("lastCompletedTransactionId", load(runtime.lastCompletedTransactionId));
  d.Set("activeTransactionId", number(activeTransactionId));
  d.Set("transitionActive", transitionActive);
  d.Set("transitionPending", transitionPending);
  return d;
}

}  // namespace ProgramCompositor

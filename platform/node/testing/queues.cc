// Dispatch counters and controls for JavaScript tests.
#include <dispatch/main_queue_host.h>
#include <napi.h>
#include <pthread/pthread.h>
#include <sim/dispatch.h>

#include "controls.h"

namespace {

Napi::Value DispatchCounters(const Napi::CallbackInfo& info) {
  auto out = Napi::Object::New(info.Env());
  out.Set("liveQueues", static_cast<double>(qrb::sim::dispatch::LiveQueueCount()));
  out.Set("pendingMainQueueBlocks", static_cast<double>(qrb_main_queue_pending()));
  return out;
}

// On the main thread: main-queue blocks that are due and have not run yet.
Napi::Value DueMainQueueBlocks(const Napi::CallbackInfo& info) {
  if (!pthread_main_np()) throw Napi::Error::New(info.Env(), "main thread only");
  return Napi::Number::New(info.Env(), static_cast<double>(qrb_main_queue_due_count()));
}

Napi::Value IsMainThread(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), pthread_main_np() != 0);
}

// advanceDispatchTimerClock(ms): delayed blocks see the clock move forward.
Napi::Value AdvanceDispatchTimerClock(const Napi::CallbackInfo& info) {
  double ms = info[0].As<Napi::Number>().DoubleValue();
  if (!(ms >= 0)) throw Napi::TypeError::New(info.Env(), "milliseconds must be a number >= 0");
  qrb::sim::dispatch::AdvanceTimerClock(static_cast<uint64_t>(ms * 1e6));
  return info.Env().Undefined();
}

}  // namespace

void AddQueueControls(Napi::Env env, Napi::Object exports) {
  exports.Set("dispatchCounters", Napi::Function::New(env, DispatchCounters));
  exports.Set("isMainThread", Napi::Function::New(env, IsMainThread));
  exports.Set("dueMainQueueBlocks", Napi::Function::New(env, DueMainQueueBlocks));
  exports.Set("advanceDispatchTimerClock", Napi::Function::New(env, AdvanceDispatchTimerClock));
}

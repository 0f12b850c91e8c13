// Controls of the simulated GPU for JavaScript tests (sim/metal.h).
#include <sim/metal.h>

#include "controls.h"

namespace {

unsigned CountArgument(const Napi::CallbackInfo& info, size_t i) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "count must be a number");
  double n = info[i].As<Napi::Number>().DoubleValue();
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

Napi::Value SetDeviceAvailable(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsBoolean()) throw Napi::TypeError::New(info.Env(), "available must be a boolean");
  sim::metal::SetDeviceAvailable(info[0].As<Napi::Boolean>().Value());
  return info.Env().Undefined();
}

// (count, code = 1): the next count command buffers end with status error.
Napi::Value FailNextCommandBuffers(const Napi::CallbackInfo& info) {
  unsigned count = CountArgument(info, 0);
  std::int64_t code = info.Length() > 1 && info[1].IsNumber() ? info[1].As<Napi::Number>().Int64Value() : 1;
  sim::metal::FailNextCommandBuffers(count, code);
  return info.Env().Undefined();
}

Napi::Value FailNextTextureCreations(const Napi::CallbackInfo& info) {
  sim::metal::FailNextTextureCreations(CountArgument(info, 0));
  return info.Env().Undefined();
}

Napi::Value FailNextLibraryCompiles(const Napi::CallbackInfo& info) {
  sim::metal::FailNextLibraryCompiles(CountArgument(info, 0));
  return info.Env().Undefined();
}

Napi::Value ResetFaults(const Napi::CallbackInfo& info) {
  sim::metal::ResetFaults();
  return info.Env().Undefined();
}

Napi::Value CommittedCommandBuffers(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(sim::metal::CommittedCommandBuffers()));
}

}  // namespace

void AddMetalControls(Napi::Env env, Napi::Object exports) {
  exports.Set("metalSetDeviceAvailable", Napi::Function::New(env, SetDeviceAvailable));
  exports.Set("metalFailNextCommandBuffers", Napi::Function::New(env, FailNextCommandBuffers));
  exports.Set("metalFailNextTextureCreations", Napi::Function::New(env, FailNextTextureCreations));
  exports.Set("metalFailNextLibraryCompiles", Napi::Function::New(env, FailNextLibraryCompiles));
  exports.Set("metalResetFaults", Napi::Function::New(env, ResetFaults));
  exports.Set("metalCommittedCommandBuffers", Napi::Function::New(env, CommittedCommandBuffers));
}

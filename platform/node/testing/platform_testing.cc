// Test-only module: the platform layer's controls and counters for JavaScript tests.
#include <mach/mach_time.h>
#include <napi.h>
#include <qrb/node_host.h>

#include "controls.h"

namespace {

Napi::Value Timebase(const Napi::CallbackInfo& info) {
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  auto out = Napi::Object::New(info.Env());
  out.Set("numer", tb.numer);
  out.Set("denom", tb.denom);
  return out;
}

Napi::Value AbsoluteTime(const Napi::CallbackInfo& info) {
  return Napi::BigInt::New(info.Env(), static_cast<uint64_t>(mach_absolute_time()));
}

}  // namespace

void AddTimeControls(Napi::Env env, Napi::Object exports) {
  exports.Set("timebase", Napi::Function::New(env, Timebase));
  exports.Set("absoluteTime", Napi::Function::New(env, AbsoluteTime));
}

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  AddTimeControls(env, exports);
  AddMetalControls(env, exports);
  AddQueueControls(env, exports);
  AddSurfaceControls(env, exports);
  AddWindowServerControls(env, exports);
  AddWindowControlControls(env, exports);
  AddAudioControls(env, exports);
  AddDeckLinkControls(env, exports);
  AddDisplayClockControls(env, exports);
  AddStudioSystemControls(env, exports);
  AddScreenCaptureKitControls(env, exports);
  AddClickerControls(env, exports);
  AddCglControls(env, exports);
  AddFrontEndControls(env, exports);
  return exports;
}

}  // namespace

NODE_API_MODULE(qrb_platform_testing, Init)

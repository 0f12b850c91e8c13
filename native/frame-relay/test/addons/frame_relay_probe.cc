// Test-only controls of the simulated VideoToolbox for the relay's tests.
#include <napi.h>
#include <sim/metal.h>
#include <sim/videotoolbox.h>

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("setHardwareAvailable", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                qrb_vt_set_hardware_available(info[0].ToBoolean().Value());
              }));
  exports.Set("dropNextFrames", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                qrb_vt_drop_next_frames(info[0].ToNumber().Uint32Value());
              }));
  // While held, GPU work waits: conversions stay in flight.
  exports.Set("holdGpu", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                sim::metal::HoldCommandBuffers(info[0].ToBoolean().Value());
              }));
  exports.Set("reset", Napi::Function::New(env, [](const Napi::CallbackInfo&) { qrb_vt_reset(); }));
  exports.Set("liveSessionCount", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return Napi::Number::New(info.Env(), static_cast<double>(qrb_vt_live_session_count()));
              }));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

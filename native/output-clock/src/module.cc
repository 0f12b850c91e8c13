// qrb_output_clock: `sample()` gives {tickUs, wallUs}; a failure throws an
// Error whose message is its code.
#include <napi.h>

#include "clock_sample.h"

namespace {

Napi::Value Sample(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string failure;
  const auto sample = qrb::output_clock::TakeClockSample(&failure);
  if (!sample) {
    Napi::Error::New(env, failure).ThrowAsJavaScriptException();
    return env.Null();
  }
  Napi::Object out = Napi::Object::New(env);
  out.Set("tickUs", sample->tickUs);
  out.Set("wallUs", sample->wallUs);
  return out;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("sample", Napi::Function::New(env, Sample, "sample"));
  return exports;
}

}  // namespace

NODE_API_MODULE(qrb_output_clock, Init)

// Trace calls of the probe plug-in: each build of the probe has its own
// trace state, and both write this process's one record file.
#include <pthread/pthread.h>

#include "frame_provider/frame_trace.h"
#include "probe.h"

namespace probe {
namespace {

uint64_t U64(Napi::Value value) {
  if (value.IsBigInt()) {
    bool lossless = false;
    return value.As<Napi::BigInt>().Uint64Value(&lossless);
  }
  return value.IsNumber() ? static_cast<uint64_t>(value.As<Napi::Number>().Int64Value()) : 0;
}

// trace(code, a, b, c, d, e)
Napi::Value Trace(const Napi::CallbackInfo& info) {
  QrbTrace(U64(info[0]), U64(info[1]), U64(info[2]), U64(info[3]), U64(info[4]), U64(info[5]));
  return info.Env().Undefined();
}

// traceRepeat(count, code): records `count` events numbered 0.. in value a.
Napi::Value TraceRepeat(const Napi::CallbackInfo& info) {
  uint64_t count = U64(info[0]);
  uint64_t code = U64(info[1]);
  for (uint64_t i = 0; i < count; ++i) QrbTrace(code, i);
  return info.Env().Undefined();
}

}  // namespace

void AddTrace(Napi::Env env, Napi::Object exports) {
  exports.Set("trace", Napi::Function::New(env, Trace));
  exports.Set("traceRepeat", Napi::Function::New(env, TraceRepeat));
  exports.Set("traceEnabled", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return Napi::Boolean::New(info.Env(), QrbTraceEnabled());
              }));
  exports.Set("threadId", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                uint64_t tid = 0;
                pthread_threadid_np(0, &tid);
                return Napi::BigInt::New(info.Env(), tid);
              }));
}

}  // namespace probe

// What the stereo capture plug-ins' bindings share: their Error form (the
// Russian message with `code` and `status`; the call yields null), the read
// size argument, the read result with its PCM buffer, `stop` and the module's
// set-up with one core per environment.
#pragma once
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include <utility>

#include "capture_error.h"
#include "pcm_capture_ring.h"

namespace qrb::audio {

inline Napi::Value ThrowCaptureError(Napi::Env env, const CaptureError& e) {
  Napi::Error error = Napi::Error::New(env, e.what());
  error.Set("code", Napi::String::New(env, e.code()));
  error.Set("status", Napi::Number::New(env, e.status()));
  error.ThrowAsJavaScriptException();
  return env.Null();
}

// maxFrames, the second argument: absent or not a number gives 1024.
inline uint32_t MaxReadFrames(const Napi::CallbackInfo& info) {
  const std::optional<double> asked = node_args::NumberAt(info, 1);
  return asked ? ClampReadFrames(node_args::ToUint32(*asked)) : kDefaultReadFrames;
}

// {frames, position, sampleRate, droppedFrames, pcmFloat32}: left and right
// 32-bit floats interleaved.
inline Napi::Object ReadResultObject(Napi::Env env, const RingRead& ring, double sampleRate, uint64_t droppedFrames,
                                     const float* frames) {
  Napi::Object out = Napi::Object::New(env);
  out.Set("frames", ring.frames);
  out.Set("position", ring.position);
  out.Set("sampleRate", sampleRate);
  out.Set("droppedFrames", static_cast<double>(droppedFrames));
  out.Set("pcmFloat32", Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(frames),
                                                    size_t(ring.frames) * 2 * sizeof(float)));
  return out;
}

// The core an export was registered with.
template <class CaptureCore>
CaptureCore& CoreOf(const Napi::CallbackInfo& info) {
  return *static_cast<CaptureCore*>(info.Data());
}

// stop(id): a missing or non-string id does nothing.
template <class CaptureCore>
Napi::Value StopCapture(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsString()) return env.Undefined();
  try {
    CoreOf<CaptureCore>(info).Stop(info[0].As<Napi::String>());
    return env.Undefined();
  } catch (const CaptureError& e) {
    return ThrowCaptureError(env, e);
  }
}

// Sets the exports on one new core, which the environment's clean-up stops
// and frees, and which the process's exit stops.
template <class CaptureCore, size_t N>
Napi::Object InstallCaptureExports(Napi::Env env, Napi::Object exports,
                                   const std::pair<const char*, Napi::Function::Callback> (&functions)[N]) {
  auto* core = new CaptureCore();
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name, core));
  napi_add_env_cleanup_hook(
      env,
      [](void* data) {
        auto* owned = static_cast<CaptureCore*>(data);
        owned->Cleanup();
        delete owned;
      },
      core);
  // The audio server keeps taps for other processes: none may outlive a
  // process.exit() either, where no cleanup hook runs.
  qrb::node_host::OnProcessExit(env, [](void* data) { static_cast<CaptureCore*>(data)->Cleanup(); }, core);
  return exports;
}

}  // namespace qrb::audio

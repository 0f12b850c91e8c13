// What the stereo capture plug-ins' bindings share: their Error form (the
// Russian message with `code` and `status`; the call yields null), the read
// size argument and the read result with its PCM buffer.
#pragma once
#include <napi.h>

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
  if (info.Length() < 2 || !info[1].IsNumber()) return kDefaultReadFrames;
  return ClampReadFrames(info[1].As<Napi::Number>().Uint32Value());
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

}  // namespace qrb::audio

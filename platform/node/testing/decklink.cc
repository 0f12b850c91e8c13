// Capture-card controls for JavaScript tests: devices, failing calls, input
// state, and frames, packets and format changes sent to an input.
#include <sim/decklink.h>

#include "controls.h"

namespace {

namespace dl = qrb::sim::decklink;

uint32_t CodeOf(const Napi::Value& v) {
  const std::string s = v.ToString().Utf8Value();
  if (s.size() != 4) throw Napi::TypeError::New(v.Env(), "a four-character code is expected");
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

bool Has(const Napi::Object& o, const char* key) { return o.Has(key) && !o.Get(key).IsUndefined() && !o.Get(key).IsNull(); }
int64_t Int(const Napi::Object& o, const char* key) { return o.Get(key).ToNumber().Int64Value(); }

std::optional<std::vector<uint8_t>> BytesOf(const Napi::Object& o) {
  if (!Has(o, "bytes")) return std::nullopt;
  auto b = o.Get("bytes").As<Napi::Buffer<uint8_t>>();
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Length());
}

Napi::Value AddDevice(const Napi::CallbackInfo& info) {
  Napi::Object o = info[0].As<Napi::Object>();
  dl::DeviceSpec spec;
  if (Has(o, "persistentId")) spec.persistentId = Int(o, "persistentId");
  if (Has(o, "topologicalId")) spec.topologicalId = Int(o, "topologicalId");
  if (o.Has("displayName")) spec.displayName = o.Get("displayName").ToString().Utf8Value();
  if (o.Has("modelName")) spec.modelName = o.Get("modelName").ToString().Utf8Value();
  if (o.Has("hasInput")) spec.hasInput = o.Get("hasInput").ToBoolean();
  if (o.Has("hasAttributes")) spec.hasAttributes = o.Get("hasAttributes").ToBoolean();
  if (o.Has("maxAudioChannels")) spec.maxAudioChannels = Int(o, "maxAudioChannels");
  if (o.Has("formatDetection")) spec.formatDetection = o.Get("formatDetection").ToBoolean();
  if (Has(o, "videoInputConnection")) spec.videoInputConnection = Int(o, "videoInputConnection");
  if (Has(o, "detectedMode")) spec.detectedMode = CodeOf(o.Get("detectedMode"));
  if (o.Has("displayModes")) {
    Napi::Array modes = o.Get("displayModes").As<Napi::Array>();
    spec.displayModes.clear();
    for (uint32_t i = 0; i < modes.Length(); ++i) spec.displayModes.push_back(CodeOf(modes.Get(i)));
  }
  return Napi::Number::New(info.Env(), dl::AddDevice(spec));
}

Napi::Value Reset(const Napi::CallbackInfo& info) {
  dl::Reset();
  return info.Env().Undefined();
}

Napi::Value FailNext(const Napi::CallbackInfo& info) {
  dl::FailNext(info[0].ToString().Utf8Value(), HRESULT(info[1].ToNumber().Int64Value()),
               info.Length() > 2 ? info[2].ToNumber().Uint32Value() : 1);
  return info.Env().Undefined();
}

Napi::Value InputState(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto state = dl::StateOf(info[0].ToNumber().Int32Value());
  if (!state) return env.Null();
  Napi::Object o = Napi::Object::New(env);
  o.Set("videoEnabled", state->videoEnabled);
  o.Set("audioEnabled", state->audioEnabled);
  o.Set("callbackSet", state->callbackSet);
  o.Set("streamsStarted", state->streamsStarted);
  o.Set("videoMode", state->videoMode);
  o.Set("pixelFormat", state->pixelFormat);
  o.Set("videoFlags", state->videoFlags);
  o.Set("audioRate", state->audioRate);
  o.Set("audioType", state->audioType);
  o.Set("audioChannels", state->audioChannels);
  Napi::Array calls = Napi::Array::New(env, state->calls.size());
  for (uint32_t i = 0; i < state->calls.size(); ++i) calls.Set(i, state->calls[i]);
  o.Set("calls", calls);
  return o;
}

Napi::Value Deliver(const Napi::CallbackInfo& info) {
  Napi::Object what = info[1].As<Napi::Object>();
  std::optional<dl::VideoFrameSpec> video;
  std::optional<dl::AudioPacketSpec> audio;
  if (Has(what, "video")) {
    Napi::Object v = what.Get("video").As<Napi::Object>();
    video = dl::VideoFrameSpec{.width = long(Int(v, "width")),
                               .height = long(Int(v, "height")),
                               .rowBytes = long(Int(v, "rowBytes")),
                               .pixelFormat = Has(v, "pixelFormat") ? CodeOf(v.Get("pixelFormat")) : bmdFormat8BitYUV,
                               .flags = Has(v, "flags") ? uint32_t(Int(v, "flags")) : 0,
                               .bytes = BytesOf(v),
                               .streamTimeUs = Has(v, "streamTimeUs") ? Int(v, "streamTimeUs") : 0,
                               .durationUs = Has(v, "durationUs") ? Int(v, "durationUs") : 0};
  }
  if (Has(what, "audio")) {
    Napi::Object a = what.Get("audio").As<Napi::Object>();
    audio = dl::AudioPacketSpec{.frames = long(Int(a, "frames")),
                                .bytes = BytesOf(a),
                                .packetTimeUs = Has(a, "packetTimeUs") ? std::optional<int64_t>(Int(a, "packetTimeUs"))
                                                                       : std::nullopt};
  }
  dl::Deliver(info[0].ToNumber().Int32Value(), std::move(video), std::move(audio));
  return info.Env().Undefined();
}

Napi::Value AnnounceFormat(const Napi::CallbackInfo& info) {
  dl::AnnounceFormat(info[0].ToNumber().Int32Value(), CodeOf(info[1]));
  return info.Env().Undefined();
}

Napi::Value WaitDelivered(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), dl::WaitDelivered(info.Length() > 0 ? info[0].ToNumber().DoubleValue() : 10));
}

}  // namespace

void AddDeckLinkControls(Napi::Env env, Napi::Object exports) {
  exports.Set("decklinkAddDevice", Napi::Function::New(env, AddDevice));
  exports.Set("decklinkReset", Napi::Function::New(env, Reset));
  exports.Set("decklinkFailNext", Napi::Function::New(env, FailNext));
  exports.Set("decklinkInputState", Napi::Function::New(env, InputState));
  exports.Set("decklinkDeliver", Napi::Function::New(env, Deliver));
  exports.Set("decklinkAnnounceFormat", Napi::Function::New(env, AnnounceFormat));
  exports.Set("decklinkWaitDelivered", Napi::Function::New(env, WaitDelivered));
}

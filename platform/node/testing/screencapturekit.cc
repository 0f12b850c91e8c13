// ScreenCaptureKit controls for JavaScript tests: failures, held completions,
// streams that stop by themselves, frame statuses, source colours and the
// streams' configurations and counters.
#include <sim/screencapturekit.h>

#include "controls.h"

namespace {

namespace sck = qrb::sim::screencapturekit;

sck::Step StepArg(const Napi::CallbackInfo& info) {
  const std::string s = info.Length() > 0 && info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  if (s == "content") return sck::Step::kContent;
  if (s == "start") return sck::Step::kStart;
  if (s == "stop") return sck::Step::kStop;
  if (s == "update") return sck::Step::kUpdate;
  if (s == "screenshot") return sck::Step::kScreenshot;
  throw Napi::TypeError::New(info.Env(), "step must be content, start, stop, update or screenshot");
}

std::string StringAt(const Napi::CallbackInfo& info, size_t i, const char* fallback) {
  return info.Length() > i && info[i].IsString() ? info[i].As<Napi::String>().Utf8Value() : fallback;
}

// (code, description)
Napi::Value FailContent(const Napi::CallbackInfo& info) {
  long code = info.Length() > 0 && info[0].IsNumber() ? info[0].As<Napi::Number>().Int64Value() : -3801;
  sck::FailNextContentLookup(code, StringAt(info, 1, "The user declined TCCs for application, window, display capture"));
  return info.Env().Undefined();
}

// (withError = true)
Napi::Value FailAddOutput(const Napi::CallbackInfo& info) {
  sck::FailNextAddOutput(!(info.Length() > 0 && info[0].IsBoolean() && !info[0].As<Napi::Boolean>().Value()));
  return info.Env().Undefined();
}

Napi::Value FailStart(const Napi::CallbackInfo& info) {
  sck::FailNextStart();
  return info.Env().Undefined();
}

Napi::Value FailUpdate(const Napi::CallbackInfo& info) {
  sck::FailNextUpdate();
  return info.Env().Undefined();
}

Napi::Value Hold(const Napi::CallbackInfo& info) {
  sck::Hold(StepArg(info));
  return info.Env().Undefined();
}

Napi::Value ReleaseHeld(const Napi::CallbackInfo& info) {
  sck::ReleaseHeld(StepArg(info));
  return info.Env().Undefined();
}

Napi::Value HeldCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), double(sck::HeldCount(StepArg(info))));
}

// (index, code or null, description)
Napi::Value StopStream(const Napi::CallbackInfo& info) {
  std::optional<long> code;
  if (info.Length() > 1 && info[1].IsNumber()) code = info[1].As<Napi::Number>().Int64Value();
  bool ok = sck::StopStream(info[0].As<Napi::Number>().Uint32Value(), code, StringAt(info, 2, "The stream stopped"));
  return Napi::Boolean::New(info.Env(), ok);
}

// ([status, ...]); -1 gives a frame without attachments.
Napi::Value QueueStatuses(const Napi::CallbackInfo& info) {
  std::vector<long> statuses;
  Napi::Array a = info[0].As<Napi::Array>();
  for (uint32_t i = 0; i < a.Length(); ++i) statuses.push_back(a.Get(i).As<Napi::Number>().Int64Value());
  sck::QueueFrameStatuses(statuses);
  return info.Env().Undefined();
}

// (sourceId, [b, g, r, a])
Napi::Value SetSourceColor(const Napi::CallbackInfo& info) {
  Napi::Array a = info[1].As<Napi::Array>();
  uint8_t bgra[4];
  for (uint32_t i = 0; i < 4; ++i) bgra[i] = uint8_t(a.Get(i).As<Napi::Number>().Uint32Value());
  sck::SetSourceColor(info[0].As<Napi::Number>().Uint32Value(), bgra);
  return info.Env().Undefined();
}

Napi::Object StreamObject(Napi::Env env, const sck::StreamInfo& s) {
  auto o = Napi::Object::New(env);
  o.Set("index", s.index);
  o.Set("running", s.running);
  o.Set("windowId", s.windowId);
  o.Set("displayId", s.displayId);
  auto rect = Napi::Object::New(env);
  rect.Set("x", s.sourceRect.origin.x);
  rect.Set("y", s.sourceRect.origin.y);
  rect.Set("width", s.sourceRect.size.width);
  rect.Set("height", s.sourceRect.size.height);
  o.Set("sourceRect", rect);
  o.Set("width", double(s.width));
  o.Set("height", double(s.height));
  o.Set("intervalValue", double(s.intervalValue));
  o.Set("intervalTimescale", s.intervalTimescale);
  o.Set("queueDepth", double(s.queueDepth));
  o.Set("pixelFormat", s.pixelFormat);
  o.Set("showsCursor", s.showsCursor);
  o.Set("capturesAudio", s.capturesAudio);
  o.Set("sampleRate", double(s.sampleRate));
  o.Set("channelCount", double(s.channelCount));
  o.Set("updates", double(s.updates));
  o.Set("frames", double(s.frames));
  o.Set("poolExhausted", double(s.poolExhausted));
  auto ids = Napi::Array::New(env, s.poolSurfaces.size());
  for (uint32_t i = 0; i < s.poolSurfaces.size(); ++i) ids.Set(i, s.poolSurfaces[i]);
  o.Set("poolSurfaces", ids);
  return o;
}

Napi::Value Streams(const Napi::CallbackInfo& info) {
  auto streams = sck::Streams();
  auto out = Napi::Array::New(info.Env(), streams.size());
  for (uint32_t i = 0; i < streams.size(); ++i) out.Set(i, StreamObject(info.Env(), streams[i]));
  return out;
}

Napi::Value Reset(const Napi::CallbackInfo& info) {
  sck::Reset();
  return info.Env().Undefined();
}

}  // namespace

void AddScreenCaptureKitControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"captureFailContentLookup", FailContent}, {"captureFailAddOutput", FailAddOutput},
      {"captureFailStart", FailStart},           {"captureFailUpdate", FailUpdate},
      {"captureHold", Hold},                     {"captureReleaseHeld", ReleaseHeld},
      {"captureHeldCount", HeldCount},           {"captureStopStream", StopStream},
      {"captureQueueFrameStatuses", QueueStatuses}, {"captureSetSourceColor", SetSourceColor},
      {"captureStreams", Streams},               {"captureReset", Reset},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

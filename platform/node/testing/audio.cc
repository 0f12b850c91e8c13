// The simulated audio server's controls for JavaScript tests.
#include <napi.h>
#include <sim/audio_server.h>
#include <sim/permissions.h>

#include <stdexcept>

#include "controls.h"

namespace {

namespace as = sim::audio_server;

std::string StringOr(const Napi::Object& o, const char* key, const std::string& fallback) {
  Napi::Value v = o.Get(key);
  return v.IsString() ? std::string(v.As<Napi::String>()) : fallback;
}

double NumberOr(const Napi::Object& o, const char* key, double fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : fallback;
}

bool BoolOr(const Napi::Object& o, const char* key, bool fallback) {
  Napi::Value v = o.Get(key);
  return v.IsBoolean() ? v.As<Napi::Boolean>().Value() : fallback;
}

Napi::Object ObjectArg(const Napi::CallbackInfo& info, size_t i) {
  if (info.Length() <= i || !info[i].IsObject()) throw Napi::TypeError::New(info.Env(), "an options object is required");
  return info[i].As<Napi::Object>();
}

uint32_t IdArg(const Napi::CallbackInfo& info, size_t i) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "an object id is required");
  return info[i].As<Napi::Number>().Uint32Value();
}

// {kind: "silence"|"tone"|"wav", frequency, amplitude, path, loop}
as::Signal SignalOf(Napi::Value value) {
  as::Signal s;
  if (!value.IsObject()) return s;
  Napi::Object o = value.As<Napi::Object>();
  std::string kind = StringOr(o, "kind", "silence");
  s.kind = kind == "tone" ? as::Signal::Kind::kTone : kind == "wav" ? as::Signal::Kind::kWav : as::Signal::Kind::kSilence;
  s.frequency = NumberOr(o, "frequency", 440);
  s.amplitude = NumberOr(o, "amplitude", 0.5);
  s.wavPath = StringOr(o, "path", "");
  s.loop = BoolOr(o, "loop", false);
  return s;
}

// {sampleRate, channels, bits, float, interleaved}
AudioStreamBasicDescription FormatOf(const Napi::Object& o) {
  return as::PCMFormat(NumberOr(o, "sampleRate", 48000), static_cast<UInt32>(NumberOr(o, "channels", 2)),
                       static_cast<UInt32>(NumberOr(o, "bits", 32)), BoolOr(o, "float", true),
                       BoolOr(o, "interleaved", true));
}

Napi::Object FormatObject(Napi::Env env, const AudioStreamBasicDescription& f) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("sampleRate", f.mSampleRate);
  o.Set("channels", f.mChannelsPerFrame);
  o.Set("bits", f.mBitsPerChannel);
  o.Set("float", (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0);
  o.Set("interleaved", (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0);
  return o;
}

Napi::Value AddDevice(const Napi::CallbackInfo& info) {
  Napi::Object o = ObjectArg(info, 0);
  as::DeviceSpec spec{
      .uid = StringOr(o, "uid", ""),
      .name = StringOr(o, "name", ""),
      .manufacturer = StringOr(o, "manufacturer", "QRB"),
      .transportType = static_cast<UInt32>(NumberOr(o, "transportType", kAudioDeviceTransportTypeVirtual)),
      .inputChannels = static_cast<UInt32>(NumberOr(o, "inputChannels", 0)),
      .outputChannels = static_cast<UInt32>(NumberOr(o, "outputChannels", 0)),
      .sampleRate = NumberOr(o, "sampleRate", 48000),
      .bufferFrames = static_cast<UInt32>(NumberOr(o, "bufferFrames", 512)),
      .defaultInput = BoolOr(o, "defaultInput", false),
      .defaultOutput = BoolOr(o, "defaultOutput", false),
  };
  if (o.Get("inputFormat").IsObject()) spec.inputFormat = FormatOf(o.Get("inputFormat").As<Napi::Object>());
  if (o.Get("inputSignals").IsArray()) {
    Napi::Array signals = o.Get("inputSignals").As<Napi::Array>();
    for (uint32_t i = 0; i < signals.Length(); ++i) spec.inputSignals.push_back(SignalOf(signals.Get(i)));
  }
  try {
    return Napi::Number::New(info.Env(), as::AddDevice(spec));
  } catch (const std::runtime_error& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
}

Napi::Value Devices(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto devices = as::Devices();
  Napi::Array out = Napi::Array::New(env, devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    const as::DeviceInfo& d = devices[i];
    Napi::Object o = Napi::Object::New(env);
    o.Set("id", d.id);
    o.Set("uid", d.uid);
    o.Set("name", d.name);
    o.Set("inputChannels", d.inputChannels);
    o.Set("outputChannels", d.outputChannels);
    o.Set("sampleRate", d.sampleRate);
    o.Set("bufferFrames", d.bufferFrames);
    o.Set("aggregate", d.aggregate);
    o.Set("private", d.isPrivate);
    o.Set("running", d.running);
    o.Set("owner", d.owner);
    Napi::Array taps = Napi::Array::New(env, d.tapUIDs.size());
    for (size_t j = 0; j < d.tapUIDs.size(); ++j) taps.Set(uint32_t(j), d.tapUIDs[j]);
    o.Set("tapUIDs", taps);
    o.Set("ioProcs", d.ioProcs);
    o.Set("cycles", static_cast<double>(d.cycles));
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value AddProcess(const Napi::CallbackInfo& info) {
  Napi::Object o = ObjectArg(info, 0);
  as::ProcessSpec spec{.pid = static_cast<pid_t>(NumberOr(o, "pid", 0)),
                       .bundleId = StringOr(o, "bundleId", ""),
                       .signal = SignalOf(o.Get("signal")),
                       .running = BoolOr(o, "running", true)};
  try {
    return Napi::Number::New(info.Env(), as::AddProcess(spec));
  } catch (const std::runtime_error& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
}

Napi::Value Taps(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto taps = as::Taps();
  Napi::Array out = Napi::Array::New(env, taps.size());
  for (size_t i = 0; i < taps.size(); ++i) {
    const as::TapInfo& t = taps[i];
    Napi::Object o = Napi::Object::New(env);
    o.Set("id", t.id);
    o.Set("owner", t.owner);
    o.Set("uid", t.uid);
    o.Set("name", t.name);
    o.Set("uuid", t.uuid);
    o.Set("private", t.isPrivate);
    o.Set("exclusive", t.exclusive);
    o.Set("muteBehavior", t.muteBehavior);
    Napi::Array processes = Napi::Array::New(env, t.processes.size());
    for (size_t j = 0; j < t.processes.size(); ++j) processes.Set(uint32_t(j), t.processes[j]);
    o.Set("processes", processes);
    Napi::Array bundles = Napi::Array::New(env, t.bundleIDs.size());
    for (size_t j = 0; j < t.bundleIDs.size(); ++j) bundles.Set(uint32_t(j), t.bundleIDs[j]);
    o.Set("bundleIDs", bundles);
    o.Set("format", FormatObject(env, t.format));
    o.Set("descriptionChanges", t.descriptionChanges);
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value Bool(const Napi::CallbackInfo& info, bool value) { return Napi::Boolean::New(info.Env(), value); }

}  // namespace

void AddAudioControls(Napi::Env env, Napi::Object exports) {
  auto add = [&](const char* name, Napi::Function::Callback fn) { exports.Set(name, Napi::Function::New(env, fn, name)); };
  add("audioAddDevice", AddDevice);
  add("audioRemoveDevice", [](const Napi::CallbackInfo& info) -> Napi::Value { return Bool(info, as::RemoveDevice(IdArg(info, 0))); });
  add("audioDevices", Devices);
  add("audioAddProcess", AddProcess);
  add("audioRemoveProcess", [](const Napi::CallbackInfo& info) -> Napi::Value { return Bool(info, as::RemoveProcess(IdArg(info, 0))); });
  add("audioSetProcessSignal", [](const Napi::CallbackInfo& info) -> Napi::Value {
    try {
      return Bool(info, as::SetProcessSignal(IdArg(info, 0), SignalOf(info[1])));
    } catch (const std::runtime_error& e) {
      throw Napi::Error::New(info.Env(), e.what());
    }
  });
  add("audioSetProcessRunning", [](const Napi::CallbackInfo& info) -> Napi::Value {
    return Bool(info, as::SetProcessRunning(IdArg(info, 0), info[1].ToBoolean().Value()));
  });
  add("audioProcessMuted", [](const Napi::CallbackInfo& info) -> Napi::Value { return Bool(info, as::IsProcessMuted(IdArg(info, 0))); });
  add("audioTaps", Taps);
  add("audioSetDefaultTapFormat", [](const Napi::CallbackInfo& info) -> Napi::Value {
    as::SetDefaultTapFormat(FormatOf(ObjectArg(info, 0)));
    return info.Env().Undefined();
  });
  add("audioSetTapFormat", [](const Napi::CallbackInfo& info) -> Napi::Value {
    return Bool(info, as::SetTapFormat(IdArg(info, 0), FormatOf(ObjectArg(info, 1))));
  });
  add("audioSetClockSpeed", [](const Napi::CallbackInfo& info) -> Napi::Value {
    as::SetClockSpeed(info[0].ToNumber().DoubleValue());
    return info.Env().Undefined();
  });
  add("audioSetDeliveryFault", [](const Napi::CallbackInfo& info) -> Napi::Value {
    return Bool(info, as::SetDeliveryFault(IdArg(info, 0), info[1].ToNumber().Int32Value(), info[2].ToNumber().Uint32Value()));
  });
  add("audioFailCall", [](const Napi::CallbackInfo& info) -> Napi::Value {
    as::FailCall(info[0].ToString(), info[1].ToNumber().Int32Value(), info.Length() > 2 ? info[2].ToNumber().Uint32Value() : 1);
    return info.Env().Undefined();
  });
  add("audioClearFailures", [](const Napi::CallbackInfo& info) -> Napi::Value {
    as::ClearFailures();
    return info.Env().Undefined();
  });
  add("audioCallCount", [](const Napi::CallbackInfo& info) -> Napi::Value {
    return Napi::Number::New(info.Env(), static_cast<double>(as::CallCount(info[0].ToString())));
  });
  add("screenCaptureAnswer", [](const Napi::CallbackInfo& info) -> Napi::Value {
    sim::permissions::SetScreenCaptureAnswer(info[0].ToBoolean().Value());
    sim::permissions::ResetScreenCaptureAccess();
    return info.Env().Undefined();
  });
}

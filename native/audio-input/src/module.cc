// qrb_audio_input: input devices' multichannel audio. Failures throw an Error
// whose message is the Russian text alone; the call yields undefined.
#include <napi.h>
#include <qrb/node_host.h>

#include <vector>

#include "audio_input.h"

namespace {

using qrb::audio_input::AudioInputs;
using qrb::audio_input::InputError;

// One environment's inputs and read buffer, emptied and freed by its
// cleanup hook and emptied at the process's exit: a worker that loads the
// plug-in has its own.
struct Environment {
  AudioInputs inputs;
  std::vector<float> frames = std::vector<float>(size_t(32) * qrb::audio_input::Input::kMaxReadFrames);
};

Environment& EnvironmentOf(const Napi::CallbackInfo& info) { return *static_cast<Environment*>(info.Data()); }

Napi::Value Throw(Napi::Env env, const std::string& message) {
  Napi::Error::New(env, message).ThrowAsJavaScriptException();
  return env.Undefined();
}

Napi::Value List(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto devices = qrb::audio_input::ListInputDevices();
  Napi::Array out = Napi::Array::New(env, devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    Napi::Object o = Napi::Object::New(env);
    o.Set("id", devices[i].id);
    o.Set("name", devices[i].name);
    o.Set("channels", devices[i].channels);
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value Start(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() != 1 || !info[0].IsString()) return Throw(env, "Выберите аудиоустройство.");
  try {
    auto reply = EnvironmentOf(info).inputs.Start(info[0].As<Napi::String>());
    Napi::Object o = Napi::Object::New(env);
    o.Set("id", reply.id);
    o.Set("channels", reply.channels);
    o.Set("sampleRate", reply.sampleRate);
    return o;
  } catch (const InputError& e) {
    return Throw(env, e.what());
  }
}

Napi::Value ReadInput(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsString()) return Throw(env, "Не указан вход.");
  std::vector<float>& frames = EnvironmentOf(info).frames;
  try {
    auto r = EnvironmentOf(info).inputs.Read(info[0].As<Napi::String>(), frames.data());
    size_t values = size_t(r.ring.frames) * r.channels;
    Napi::Float32Array samples = Napi::Float32Array::New(env, values);
    std::copy(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(values), samples.Data());
    Napi::Object o = Napi::Object::New(env);
    o.Set("samples", samples);
    o.Set("frames", r.ring.frames);
    o.Set("position", r.ring.position);
    o.Set("sampleRate", r.sampleRate);
    o.Set("channels", r.channels);
    o.Set("droppedFrames", static_cast<double>(r.droppedFrames));
    o.Set("callbacks", static_cast<double>(r.callbacks));
    return o;
  } catch (const InputError& e) {
    return Throw(env, e.what());
  }
}

Napi::Value Stop(const Napi::CallbackInfo& info) {
  if (info.Length() >= 1 && info[0].IsString()) EnvironmentOf(info).inputs.Stop(info[0].As<Napi::String>());
  return info.Env().Undefined();
}

void Cleanup(void* data) {
  auto* environment = static_cast<Environment*>(data);
  environment->inputs.Clear();
  delete environment;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  auto* environment = new Environment();
  exports.Set("list", Napi::Function::New(env, List, "list"));
  exports.Set("start", Napi::Function::New(env, Start, "start", environment));
  exports.Set("read", Napi::Function::New(env, ReadInput, "readInput", environment));
  exports.Set("stop", Napi::Function::New(env, Stop, "stop", environment));
  napi_add_env_cleanup_hook(env, Cleanup, environment);
  // At process.exit(), where no cleanup hook runs, the inputs stop too.
  qrb::node_host::OnProcessExit(env, [](void* data) { static_cast<Environment*>(data)->inputs.Clear(); }, environment);
  return exports;
}

}  // namespace

NODE_API_MODULE(qrb_audio_input, Init)

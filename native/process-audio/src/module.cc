// zt_process_audio: the per-process capture's exports. Failures throw an
// Error with the Russian message, `code` and `status`; the call yields null.
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include <capture_binding.h>

#include <array>

#include "process_audio.h"

namespace {

using qrb::audio::CaptureError;
using qrb::process_audio::ProcessAudio;
using qrb::process_audio::ProcessRef;
namespace node_args = qrb::node_args;

ProcessAudio& Core(const Napi::CallbackInfo& info) { return qrb::audio::CoreOf<ProcessAudio>(info); }

Napi::Value ThrowArgument(Napi::Env env, const char* message) {
  return qrb::audio::ThrowCaptureError(env, CaptureError("AUDIO_PROCESS_ARGUMENT_INVALID", message));
}

std::vector<ProcessRef> ProcessRefs(const Napi::Array& array) {
  std::vector<ProcessRef> refs;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    Napi::Value item = array.Get(i);
    ProcessRef ref;
    std::optional<double> pid = node_args::NumberKey(item, "pid");
    std::optional<std::string> startedAt = node_args::StringKey(item, "startedAt");
    if (pid && startedAt) ref = {.valid = true, .pid = node_args::ToInt32(*pid), .startedAt = std::move(*startedAt)};
    refs.push_back(std::move(ref));
  }
  return refs;
}

Napi::Value ProcessEntryObject(Napi::Env env, const qrb::audio::ProcessEntry& p) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("pid", p.pid);
  o.Set("ownProcess", p.ownProcess);
  o.Set("startedAt", p.startedAt);
  o.Set("parentPid", p.parentPid);
  Napi::Array ancestors = Napi::Array::New(env, p.ancestors.size());
  for (size_t i = 0; i < p.ancestors.size(); ++i) ancestors.Set(uint32_t(i), p.ancestors[i]);
  o.Set("ancestors", ancestors);
  o.Set("name", p.name);
  o.Set("bundleId", p.bundleId);
  o.Set("executable", p.executable);
  return o;
}

Napi::Value List(const Napi::CallbackInfo& info) {
  std::vector<qrb::audio::ProcessEntry> entries = qrb::audio::ListProcesses();
  Napi::Array out = Napi::Array::New(info.Env(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) out.Set(uint32_t(i), ProcessEntryObject(info.Env(), entries[i]));
  return out;
}

Napi::Value DescribeProcess(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsNumber()) {
    Napi::TypeError::New(env, "Process PID required").ThrowAsJavaScriptException();
    return env.Null();
  }
  auto d = qrb::audio::DescribeProcess(info[0].As<Napi::Number>().Int32Value());
  if (!d) return env.Null();
  Napi::Object o = Napi::Object::New(env);
  o.Set("pid", d->pid);
  o.Set("startedAt", d->startedAt);
  o.Set("parentPid", d->parentPid);
  o.Set("name", "Microsoft PowerPoint");
  o.Set("bundleId", d->bundleId);
  o.Set("prearmPowerPoint", true);
  return o;
}

Napi::Value Start(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsArray())
    return ThrowArgument(env, "Не указан источник звука приложения.");
  try {
    qrb::process_audio::StartRequest request{
        .sourceId = info[0].As<Napi::String>(),
        .processes = ProcessRefs(info[1].As<Napi::Array>()),
        .allowedRootPid = node_args::ToInt32(node_args::NumberAt(info, 2).value_or(0)),
        .prearm = node_args::BooleanAt(info, 3).value_or(false),
        .audible = node_args::BooleanAt(info, 4).value_or(false),
    };
    double rate = Core(info).Start(request);
    Napi::Object out = Napi::Object::New(env);
    out.Set("ok", true);
    out.Set("sampleRate", rate);
    out.Set("channels", 2);
    return out;
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  }
}

Napi::Value Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsString()) return ThrowArgument(env, "Не указан источник.");
  std::array<float, 2 * qrb::audio::kMaxStereoReadFrames> frames;
  try {
    qrb::process_audio::ReadResult r = Core(info).Read(info[0].As<Napi::String>(), qrb::audio::MaxReadFrames(info), frames.data());
    return qrb::audio::ReadResultObject(env, r.ring, r.sampleRate, r.droppedFrames, frames.data());
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  }
}

Napi::Value Update(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsArray()) return ThrowArgument(env, "Не указан источник.");
  try {
    Core(info).Update(info[0].As<Napi::String>(), ProcessRefs(info[1].As<Napi::Array>()));
    return Napi::Boolean::New(env, true);
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  }
}

Napi::Value SetSuppressed(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsBoolean())
    return ThrowArgument(env, "Не указан режим звука приложения.");
  try {
    Core(info).SetSuppressed(info[0].As<Napi::String>(), info[1].As<Napi::Boolean>().Value());
    return Napi::Boolean::New(env, true);
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  }
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  const std::pair<const char*, Napi::Function::Callback> kExports[] = {
      {"list", List},     {"describeProcess", DescribeProcess}, {"start", Start}, {"read", Read},
      {"update", Update}, {"setSuppressed", SetSuppressed},     {"stop", qrb::audio::StopCapture<ProcessAudio>},
  };
  return qrb::audio::InstallCaptureExports<ProcessAudio>(env, exports, kExports);
}

}  // namespace

NODE_API_MODULE(zt_process_audio, Init)

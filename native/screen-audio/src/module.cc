// zt_screen_audio: the system audio capture's exports. Failures throw an
// Error with the Russian message, `code` and `status`; the call yields null.
// A malformed exclusion list throws the TypeError "Invalid capture exclusions".
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include <capture_binding.h>

#include <array>

#include "screen_audio.h"

namespace {

using qrb::audio::CaptureError;
using qrb::screen_audio::ExcludedProcess;
using qrb::screen_audio::ScreenAudio;
namespace node_args = qrb::node_args;

ScreenAudio& Core(const Napi::CallbackInfo& info) { return qrb::audio::CoreOf<ScreenAudio>(info); }

// Requested exclusions from an argument; nullopt keeps the fallback. Throws
// the TypeError for anything but an array.
std::optional<std::vector<ExcludedProcess>> Exclusions(const Napi::CallbackInfo& info, size_t index) {
  if (info.Length() <= index || info[index].IsUndefined()) return std::nullopt;
  if (!info[index].IsArray()) throw Napi::TypeError::New(info.Env(), "Invalid capture exclusions");
  Napi::Array array = info[index].As<Napi::Array>();
  std::vector<ExcludedProcess> out;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    Napi::Value item = array.Get(i);
    std::optional<double> pid = node_args::NumberKey(item, "pid");
    std::optional<std::string> startedAt = node_args::StringKey(item, "startedAt");
    if (!pid || !startedAt) continue;
    out.push_back({.pid = node_args::ToInt32(*pid),
                   .startedAt = std::move(*startedAt),
                   .bundleId = node_args::StringKey(item, "bundleId").value_or("")});
  }
  return out;
}

// Browser roots from an argument; nullopt (absent or not an array) keeps the fallback.
std::optional<std::vector<int32_t>> Roots(const Napi::CallbackInfo& info, size_t index) {
  if (info.Length() <= index || !info[index].IsArray()) return std::nullopt;
  Napi::Array array = info[index].As<Napi::Array>();
  std::vector<int32_t> candidates;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    if (std::optional<double> pid = node_args::NumberOf(array.Get(i))) candidates.push_back(node_args::ToInt32(*pid));
  }
  return qrb::screen_audio::AcceptBrowserRoots(candidates);
}

Napi::Value RequestScreenAccess(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), qrb::screen_audio::RequestScreenAccess());
}

Napi::Value Start(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  try {
    if (info.Length() < 1 || !info[0].IsString())
      throw CaptureError("SCREEN_AUDIO_INVALID", "Не указан звуковой захват экрана.");
    Core(info).CheckCanStart();
    auto requested = Exclusions(info, 1);
    bool suppress = node_args::BooleanAt(info, 2).value_or(true);
    auto roots = Roots(info, 3);
    qrb::screen_audio::StartReply reply = Core(info).Start(info[0].As<Napi::String>(), requested.value_or(std::vector<ExcludedProcess>{}),
                                                           roots.value_or(std::vector<int32_t>{}), suppress);
    Napi::Object out = Napi::Object::New(env);
    out.Set("sampleRate", reply.sampleRate);
    out.Set("channels", 2);
    out.Set("excludedProcesses", static_cast<double>(reply.excludedProcesses));
    return out;
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
    return env.Null();
  }
}

// The capture id argument; only a string can name the capture.
std::string IdOf(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) throw CaptureError("SCREEN_AUDIO_MISSING", "Захват звука экрана отключён.");
  return info[0].As<Napi::String>();
}

Napi::Value Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::array<float, 2 * qrb::audio::kMaxStereoReadFrames> frames;
  try {
    qrb::screen_audio::ReadResult r = Core(info).Read(IdOf(info), qrb::audio::MaxReadFrames(info), frames.data());
    return qrb::audio::ReadResultObject(env, r.ring, r.sampleRate, r.droppedFrames, frames.data());
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  }
}

Napi::Value Update(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  try {
    Core(info).CheckCapture(IdOf(info));
    auto requested = Exclusions(info, 1);
    auto roots = Roots(info, 2);
    Core(info).Update(IdOf(info), requested, roots);
    return Napi::Boolean::New(env, true);
  } catch (const CaptureError& e) {
    return qrb::audio::ThrowCaptureError(env, e);
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
    return env.Null();
  }
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  const std::pair<const char*, Napi::Function::Callback> kExports[] = {
      {"requestScreenAccess", RequestScreenAccess}, {"start", Start}, {"read", Read}, {"update", Update},
      {"stop", qrb::audio::StopCapture<ScreenAudio>},
  };
  return qrb::audio::InstallCaptureExports<ScreenAudio>(env, exports, kExports);
}

}  // namespace

NODE_API_MODULE(zt_screen_audio, Init)

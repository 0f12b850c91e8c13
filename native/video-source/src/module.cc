// qrb_video_source: the host's way into the engine. Plays one media file at a
// time and publishes its frames as a frame provider. Every failure throws an
// Error with `code` "NATIVE_VIDEO_FAILED" and `nativeStatus`.
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include "frame_provider/provider_externals.h"
#include "video_player.h"

namespace {

using namespace qrb::video_source;
namespace args = qrb::node_args;

using Holder = std::unique_ptr<Player>;

Holder& HolderOf(const Napi::CallbackInfo& info) { return *static_cast<Holder*>(info.Data()); }

Napi::Value Fail(Napi::Env env, const Failure& failure) {
  Napi::Error error = Napi::Error::New(env, failure.message);
  error.Set("code", Napi::String::New(env, "NATIVE_VIDEO_FAILED"));
  error.Set("nativeStatus", Napi::Number::New(env, failure.status));
  error.ThrowAsJavaScriptException();
  return env.Null();
}

Napi::Value Fail(Napi::Env env, const char* message) { return Fail(env, Failure{message, -1}); }

Napi::Value Done(Napi::Env env, const Outcome& outcome) {
  return outcome ? Fail(env, *outcome) : env.Undefined();
}

// The thread-safe function of one subscription: aborted and released when
// the player lets go of it (on the JavaScript thread).
struct FrameCallback {
  Napi::ThreadSafeFunction tsfn;
  ~FrameCallback() {
    tsfn.Abort();
    tsfn.Release();
  }
};

// On the JavaScript thread: one call for any number of frames published
// since the last one, unless the player has gone.
void CallHost(Napi::Env env, Napi::Function callback, std::shared_ptr<Notice>* carried) {
  std::shared_ptr<Notice> notice = std::move(*carried);
  delete carried;
  notice->pending.store(false);
  if (env != nullptr && !callback.IsEmpty() && !notice->closed.load()) callback.Call({});
}

Napi::Value SubscribeFrames(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  if (!holder || info.Length() < 1 || !info[0].IsFunction()) return Fail(env, "Не указан обработчик готового кадра.");
  Player& p = *holder;
  if (p.subscribed.load()) return Fail(env, "Обработчик видеокадра уже установлен.");
  auto callback = std::make_shared<FrameCallback>();
  callback->tsfn = Napi::ThreadSafeFunction::New(env, info[0].As<Napi::Function>(), "VIDEO ready frame", 1, 1);
  callback->tsfn.Unref(env);
  std::lock_guard<std::mutex> hold(p.notifyLock);
  p.notify = [callback](std::shared_ptr<Notice> notice) {
    auto* carried = new std::shared_ptr<Notice>(std::move(notice));
    if (callback->tsfn.NonBlockingCall(carried, CallHost) == napi_ok) return true;
    delete carried;
    return false;
  };
  p.subscribed.store(true);
  return env.Undefined();
}

Napi::Value Create(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  if (holder) return Fail(env, "Видеодекодер уже создан.");
  Failure failure{"", -1};
  holder = CreatePlayer(args::BooleanAt(info, 0).value_or(false), &failure);
  if (!holder) return Fail(env, failure);
  return Napi::Boolean::New(env, true);
}

LoadOptions OptionsOf(Napi::Value object) {
  LoadOptions options;
  if (object.IsEmpty() || !object.IsObject()) return options;
  options.start = args::NumberKey(object, "start");
  options.end = args::NumberKey(object, "end");
  options.silent = args::BooleanOf(args::Member(object, "silent")).value_or(false);
  return options;
}

Napi::Value Load(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  std::optional<std::string> path = args::StringAt(info, 0);
  if (!holder || !path || !AcceptablePath(*path)) return Fail(env, "Не указан видеофайл.");
  if (!holder->contextReady.load()) return Fail(env, "Контекст видеодекодера ещё не подготовлен.");
  std::optional<double> width = args::NumberAt(info, 1), height = args::NumberAt(info, 2);
  if (!width || !height) return Fail(env, "Не указаны размеры подготовленного видеоматериала.");
  return Done(env, qrb::video_source::Load(*holder, *path, *width, *height, OptionsOf(args::Arg(info, 3))));
}

Napi::Value UnloadFile(const Napi::CallbackInfo& info) {
  Holder& holder = HolderOf(info);
  if (!holder) return Fail(info.Env(), "Нет активного файла для освобождения.");
  return Done(info.Env(), Unload(*holder));
}

Napi::Value ResizeFrames(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  std::optional<double> width = args::NumberAt(info, 0), height = args::NumberAt(info, 1);
  if (!holder || !holder->fileActive || !width || !height) return Fail(env, "Размер видеокадра не задан.");
  return Done(env, Resize(*holder, *width, *height));
}

std::optional<PropertyValue> ValueOf(Napi::Value value) {
  if (value.IsBoolean()) return value.As<Napi::Boolean>().Value();
  if (value.IsNumber()) return value.As<Napi::Number>().DoubleValue();
  if (value.IsString()) return value.As<Napi::String>().Utf8Value();
  return std::nullopt;
}

Napi::Value Property(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  std::optional<std::string> name = args::StringAt(info, 0);
  if (!holder || info.Length() < 2 || !name) return Fail(env, "Некорректная видеокоманда.");
  return Done(env, SetProperty(*holder, *name, ValueOf(info[1])));
}

Napi::Value StatusObject(Napi::Env env, const StatusSnapshot& s) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("exists", true);
  o.Set("parked", s.parked);
  o.Set("resizeFailed", s.resizeFailed);
  o.Set("seekPending", s.seekPending);
  o.Set("epoch", static_cast<double>(s.epoch));
  o.Set("contextReady", s.contextReady);
  o.Set("ready", s.ready);
  o.Set("generation", static_cast<double>(s.generation));
  o.Set("width", s.width);
  o.Set("height", s.height);
  o.Set("rendered", static_cast<double>(s.rendered));
  o.Set("busy", static_cast<double>(s.busy));
  o.Set("time-pos", s.timePos);
  o.Set("duration", s.duration);
  o.Set("estimated-vf-fps", s.estimatedFps);
  o.Set("paused", s.paused);
  o.Set("eofReached", s.eofReached);
  o.Set("hardware", s.hardware);
  o.Set("directFrames", static_cast<double>(s.directFrames));
  o.Set("legacyFrames", static_cast<double>(s.legacyFrames));
  o.Set("directPts", s.directPts);
  o.Set("directRotation", s.directRotation);
  o.Set("error", s.error);
  return o;
}

Napi::Value GetStatus(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Holder& holder = HolderOf(info);
  if (!holder) {
    Napi::Object o = Napi::Object::New(env);
    o.Set("exists", false);
    return o;
  }
  return StatusObject(env, Status(*holder));
}

Napi::Value GetFrameProviderHandle(const Napi::CallbackInfo& info) {
  Holder& holder = HolderOf(info);
  if (!holder) return info.Env().Null();
  return MakeFrameProviderHandleValue(info.Env(), holder->provider);
}

Napi::Value Dispose(const Napi::CallbackInfo& info) {
  DestroyPlayer(std::move(HolderOf(info)));
  return info.Env().Undefined();
}

void Cleanup(void* data) {
  auto* holder = static_cast<Holder*>(data);
  DestroyPlayer(std::move(*holder));
  delete holder;
}

// process.exit() runs no cleanup hook in the main environment: the player's
// threads end here, before the process's static objects go.
void EndOnExit(void* data) { DestroyPlayer(std::move(*static_cast<Holder*>(data))); }

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  auto* holder = new Holder();
  napi_add_env_cleanup_hook(env, Cleanup, holder);
  qrb::node_host::OnProcessExit(env, EndOnExit, holder);
  // Metal completion threads may still be returning through this code after
  // a worker's environment has gone.
  qrb::node_host::KeepLoaded(reinterpret_cast<const void*>(&Cleanup));
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"subscribeFrames", SubscribeFrames},
      {"create", Create},
      {"load", Load},
      {"unload", UnloadFile},
      {"resize", ResizeFrames},
      {"property", Property},
      {"status", GetStatus},
      {"getFrameProviderHandle", GetFrameProviderHandle},
      {"dispose", Dispose},
  };
  for (const auto& [name, callback] : functions) exports.Set(name, Napi::Function::New(env, callback, name, holder));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

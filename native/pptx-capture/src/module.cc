// zt_pptx_capture: captures one window or display into a frame provider.
// Failures come back as {ok, message} result objects; a non-string source id
// is a TypeError.
#include <frame_provider/provider_externals.h>
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include "capture_geometry.h"
#include "capture_producer.h"

namespace {

using namespace pptx_capture;

Napi::Object Result(Napi::Env env, bool ok, const char* message) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("ok", ok);
  o.Set("message", message);
  return o;
}

// A non-string value throws a TypeError and reads as the empty id.
std::string StringArg(const Napi::CallbackInfo& info, size_t i) {
  return qrb::node_args::RequireString(info, i, [](Napi::Env env) {
    Napi::TypeError::New(env, "source id must be a string").ThrowAsJavaScriptException();
  });
}

// 'BGRA' unless the host asks for '420v' by name: every consumer of the
// system reads BGRA.
uint32_t PixelFormatArg(const Napi::CallbackInfo& info) {
  if (qrb::node_args::StringAt(info, 2) == "420v")
    return kPixelFormat420v;
  return kPixelFormatBGRA;
}

Napi::Value Capabilities(const Napi::CallbackInfo& info) {
  Napi::Object o = Result(info.Env(), true, "single ScreenCaptureKit source with leased GPU frames");
  o.Set("singleProducer", true);
  o.Set("cpuReadback", false);
  o.Set("fanOut", true);
  o.Set("iosurfaceExport", true);
  o.Set("bgraProducer", true);
  o.Set("windowAudioPcm", false);
  return o;
}

Napi::Value EnsureProducerExport(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() == 0) return Result(env, false, "source id is required");
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  const ParsedSourceId parsed = ParseSourceId(id.c_str());
  int32_t fps = 5;
  if (info.Length() > 1 && info[1].IsNumber()) fps = ClampFps(info[1].As<Napi::Number>().Int32Value());
  const double crop = qrb::node_args::NumberAt(info, 3).value_or(0);
  const double aspect = qrb::node_args::NumberAt(info, 4).value_or(0);
  if (parsed.windowId == 0 && parsed.displayId == 0) return Result(env, false, "invalid capture source id");
  EnsureProducer(EnsureRequest{.sourceId = id,
                               .windowId = parsed.windowId,
                               .displayId = parsed.displayId,
                               .fps = fps,
                               .pixelFormat = PixelFormatArg(info),
                               .cropTop = crop < 0 ? 0 : crop,
                               .slideAspect = aspect});
  Napi::Object o = Result(env, true, "producer ensured");
  o.Set("sourceId", id);
  return o;
}

Napi::Value RefreshGeometry(const Napi::CallbackInfo& info) {
  RefreshAllGeometry();
  return Result(info.Env(), true, "geometry refresh requested");
}

Napi::Value SetProducerFpsExport(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2) return Result(env, false, "source id and fps are required");
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  const int32_t fps = ClampFps(info[1].As<Napi::Number>().Int32Value());
  if (env.IsExceptionPending()) return env.Undefined();
  if (!SetProducerFps(id, fps)) return Result(env, false, "producer not found");
  Napi::Object o = Result(env, true, "producer fps updated without recreation");
  o.Set("fps", fps);
  o.Set("recreated", false);
  return o;
}

Napi::Value Status(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() == 0) return Result(env, false, "source id is required");
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  ProducerRef p = FindProducer(id);
  if (!p) return Result(env, false, "producer not found");
  Napi::Object o = Result(env, !p->failed, p->message.c_str());
  o.Set("starting", p->starting.load());
  o.Set("ready", p->ready.load());
  o.Set("failed", p->failed.load());
  o.Set("frames", double(p->frames.load()));
  o.Set("frameProviderOnly", true);
  o.Set("targetFps", p->targetFps.load());
  o.Set("appliedFps", p->appliedFps.load());
  o.Set("cropTop", p->cropTop);
  o.Set("slideAspect", p->slideAspect);
  o.Set("maximumFrameGapMs", double(p->maximumGapNs.load()) / 1'000'000.0);
  o.Set("lateFrameCount", double(p->lateFrames.load()));
  return o;
}

Napi::Value GetFrameProviderHandle(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() == 0) return env.Null();
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  std::lock_guard lock(ProducersMutex());
  auto it = Producers().find(id);
  if (it == Producers().end() || !it->second->state) return env.Null();
  return MakeFrameProviderHandleValue(env, it->second->state);
}

Napi::Value StopProducer(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() == 0 || !info[0].IsString()) return Result(env, false, "source id is required");
  auto deferred = std::make_shared<Napi::Promise::Deferred>(env);
  Napi::Promise promise = deferred->Promise();
  // Keeps a plain Node.js event loop running until the stop settles (the
  // stop completes on a ScreenCaptureKit thread).
  auto keeper = std::make_shared<Napi::ThreadSafeFunction>(
      Napi::ThreadSafeFunction::New(env, Napi::Function::New(env, [](const Napi::CallbackInfo&) {}), "pptx-capture stop", 0, 1));
  RetireProducer(info[0].As<Napi::String>().Utf8Value(), [env, deferred, keeper](NS::Error* error) {
    std::string failure = error ? DescriptionOf(error, "") : std::string();
    const bool ok = !error;
    dispatch_async(dispatch_get_main_queue(), [env, deferred, keeper, ok, failure] {
      if (!NativeEnvironmentAlive()) return;
      keeper->Release();
      Napi::HandleScope scope(env);
      if (ok) {
        deferred->Resolve(Result(env, true, "producer stopped"));
      } else {
        deferred->Reject(Napi::Error::New(env, failure).Value());
      }
    });
  });
  return promise;
}

void Cleanup(void*) {
  NativeEnvironmentAlive() = false;
  RetireAllProducers();
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  NativeEnvironmentAlive() = true;
  napi_add_env_cleanup_hook(env, Cleanup, nullptr);
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"capabilities", Capabilities},     {"ensureProducer", EnsureProducerExport},
      {"refreshGeometry", RefreshGeometry}, {"setProducerFps", SetProducerFpsExport},
      {"status", Status},                 {"getFrameProviderHandle", GetFrameProviderHandle},
      {"stopProducer", StopProducer},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn));
  return exports;
}

}  // namespace

NODE_API_MODULE(zt_pptx_capture, Init)

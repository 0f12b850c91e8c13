// zt_pptx_capture: captures one window or display into a frame provider.
// Failures come back as {ok, message} result objects; a non-string source id
// is a TypeError.
#include <frame_provider/provider_externals.h>
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include "capture_geometry.h"
#include "capture_producers.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace pptx_capture;

// The source ids one environment ensured and has not stopped: its cleanup
// retires these, and leaves other environments' producers running.
using EnsuredIds = std::set<std::string>;

EnsuredIds& EnsuredIdsOf(const Napi::CallbackInfo& info) { return *static_cast<EnsuredIds*>(info.Data()); }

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
  EnsuredIdsOf(info).insert(id);
  CaptureProducers::Process().Ensure(EnsureRequest{.sourceId = id,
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
  CaptureProducers::Process().RefreshAllGeometry();
  return Result(info.Env(), true, "geometry refresh requested");
}

Napi::Value SetProducerFpsExport(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2) return Result(env, false, "source id and fps are required");
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  const int32_t fps = ClampFps(info[1].As<Napi::Number>().Int32Value());
  if (env.IsExceptionPending()) return env.Undefined();
  if (!CaptureProducers::Process().SetFps(id, fps)) return Result(env, false, "producer not found");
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
  std::optional<ProducerStatus> p = CaptureProducers::Process().StatusOf(id);
  if (!p) return Result(env, false, "producer not found");
  Napi::Object o = Result(env, !p->failed, p->message.c_str());
  o.Set("starting", p->starting);
  o.Set("ready", p->ready);
  o.Set("failed", p->failed);
  o.Set("frames", double(p->frames));
  o.Set("frameProviderOnly", true);
  o.Set("targetFps", p->targetFps);
  o.Set("appliedFps", p->appliedFps);
  o.Set("cropTop", p->cropTop);
  o.Set("slideAspect", p->slideAspect);
  o.Set("maximumFrameGapMs", double(p->maximumGapNs) / 1'000'000.0);
  o.Set("lateFrameCount", double(p->lateFrames));
  return o;
}

Napi::Value GetFrameProviderHandle(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() == 0) return env.Null();
  std::string id = StringArg(info, 0);
  if (env.IsExceptionPending()) return env.Undefined();
  std::shared_ptr<OstrelFrameProviderState> state = CaptureProducers::Process().ProviderOf(id);
  if (!state) return env.Null();
  return MakeFrameProviderHandleValue(env, state);
}

// Whether a stop's thread-safe function still exists: the host frees it
// with its environment, even while the stop has not completed.
struct StopHandBackLife {
  std::mutex mutex;
  bool gone = false;
};

// One stop, from stopProducer until its promise is settled on the thread of
// the environment that asked for it.
struct PendingStop {
  explicit PendingStop(Napi::Env env) : deferred(Napi::Promise::Deferred::New(env)) {}
  Napi::Promise::Deferred deferred;
  bool ok = true;
  std::string failure;
};

void SettleStop(napi_env env, napi_value, void*, void* data) {
  std::unique_ptr<std::shared_ptr<PendingStop>> held(static_cast<std::shared_ptr<PendingStop>*>(data));
  const std::shared_ptr<PendingStop>& stop = *held;
  if (env == nullptr) return;  // the environment is going away: the promise stays unsettled
  Napi::Env host(env);
  if (stop->ok)
    stop->deferred.Resolve(Result(host, true, "producer stopped"));
  else
    stop->deferred.Reject(Napi::Error::New(host, stop->failure).Value());
}

void StopHandBackFreed(napi_env, void* data, void*) {
  auto* life = static_cast<std::shared_ptr<StopHandBackLife>*>(data);
  {
    std::lock_guard lock((*life)->mutex);
    (*life)->gone = true;
  }
  delete life;
}

Napi::Value StopProducer(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::optional<std::string> id = qrb::node_args::StringAt(info, 0);
  if (!id) return Result(env, false, "source id is required");
  auto stop = std::make_shared<PendingStop>(env);
  Napi::Promise promise = stop->deferred.Promise();
  // The stop completes on a ScreenCaptureKit thread and comes back through a
  // thread-safe function of its own, which also keeps a plain Node.js event
  // loop running until then.
  auto life = std::make_shared<StopHandBackLife>();
  auto* finalizeData = new std::shared_ptr<StopHandBackLife>(life);
  napi_threadsafe_function handBack = nullptr;
  napi_status status = napi_create_threadsafe_function(
      env, Napi::Function::New(env, [](const Napi::CallbackInfo&) {}), nullptr,
      Napi::String::New(env, "pptx-capture stop"), 0, 1, finalizeData, StopHandBackFreed, nullptr, SettleStop,
      &handBack);
  if (status != napi_ok) delete finalizeData;
  NAPI_THROW_IF_FAILED(env, status, env.Undefined());
  EnsuredIdsOf(info).erase(*id);
  CaptureProducers::Process().Retire(*id, [handBack, life, stop](NS::Error* error) {
    stop->ok = !error;
    if (error) stop->failure = DescriptionOf(error, "");
    std::lock_guard lock(life->mutex);
    if (life->gone) return;
    auto* held = new std::shared_ptr<PendingStop>(stop);
    if (napi_call_threadsafe_function(handBack, held, napi_tsfn_nonblocking) != napi_ok) delete held;
    napi_release_threadsafe_function(handBack, napi_tsfn_release);
  });
  return promise;
}

void Cleanup(void* data) {
  auto* ids = static_cast<EnsuredIds*>(data);
  for (const std::string& id : *ids) CaptureProducers::Process().Retire(id, nullptr);
  delete ids;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // The producers start and stop on the main queue and share the process's
  // map with the host's calls: only the main thread may be the host.
  if (!qrb::node_host::InMainEnvironment(env)) {
    Napi::Error error = Napi::Error::New(env, "pptx capture runs on the main thread only");
    error.Set("code", "PPTX_CAPTURE_MAIN_THREAD_REQUIRED");
    throw error;
  }
  qrb::node_host::Register(env);
  auto* ids = new EnsuredIds();
  napi_add_env_cleanup_hook(env, Cleanup, ids);
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"capabilities", Capabilities},     {"ensureProducer", EnsureProducerExport},
      {"refreshGeometry", RefreshGeometry}, {"setProducerFps", SetProducerFpsExport},
      {"status", Status},                 {"getFrameProviderHandle", GetFrameProviderHandle},
      {"stopProducer", StopProducer},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name, ids));
  return exports;
}

}  // namespace

NODE_API_MODULE(zt_pptx_capture, Init)

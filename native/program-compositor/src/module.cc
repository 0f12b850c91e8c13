// The binding: module registration (the module's own compositor instance,
// its methods copied onto the exports, createInstance for further
// instances) and the thirteen methods, each converting its arguments,
// calling the core and answering in the plug-in's result form.
#include <qrb/node_host.h>

#include "binding.h"
#include "frame_provider/provider_externals.h"

namespace ProgramCompositor {

namespace {

constexpr napi_type_tag kPreparedProgramPixelsTag = {0x5172625072657061ull, 0x7c41e9d25b803f6aull};

double Number(uint64_t value) { return static_cast<double>(value); }

uint64_t U64Argument(const Napi::CallbackInfo& info, size_t index) {
  return info.Length() > index ? HostValueToU64(info[index]) : 0;
}

Napi::Value ThrowCode(Napi::Env env, const char* code, Napi::Value result) {
  Napi::Error::New(env, code).ThrowAsJavaScriptException();
  return result;
}

// The prepared pixels behind a host value: null for a value that is not an
// external; `foreign` is set for an external of another kind.
PreparedProgramPixels* ReadPreparedPixels(Napi::Value value, bool* foreign) {
  *foreign = false;
  if (!value.IsExternal()) return nullptr;
  bool tagged = false;
  napi_check_object_type_tag(value.Env(), value, &kPreparedProgramPixelsTag, &tagged);
  if (!tagged) {
    *foreign = true;
    return nullptr;
  }
  return value.As<Napi::External<PreparedProgramPixels>>().Data();
}

Napi::Value Start(const InstanceRef& self, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (self->compositor->StopPending()) return MakeResult(env, false, -1, "PROGRAM_NATIVE_STOP_PENDING");
  if (info.Length() < 1 || !info[0].IsExternal())
    throw Napi::TypeError::New(env, "base FrameProvider handle is required");
  ProviderRef base, overlay;
  ReadFrameProviderHandle(info[0], &base);
  if (info.Length() > 1 && info[1].IsExternal()) ReadFrameProviderHandle(info[1], &overlay);
  if (!base) return MakeResult(env, false, -1, "base FrameProvider is unavailable");
  Napi::Value readError;
  StartRequest request = ReadStartRequest(info, base, overlay, &readError);
  // A call that waits for its source keeps the old rate, so it does not read one.
  if (!self->compositor->WaitsForSource(request)) request.fps = ReadStartFps(info, &readError);
  StartResult r = self->compositor->Start(request);
  // The start is done; an argument the host runtime failed to read is its error.
  if (!readError.IsEmpty()) throw Napi::Error(env, readError);
  if (r.started) return MakeResult(env, true, 0, "Program compositor started");
  Napi::Object result = MakeResult(env, true, 0, "Program compositor source updated");
  result.Set("updated", true);
  result.Set("retainedLastFrame", true);
  result.Set("sourceWidth", r.sourceWidth);
  result.Set("sourceHeight", r.sourceHeight);
  result.Set("sourceChanged", r.sourceChanged);
  result.Set("configurationChanged", r.configurationChanged);
  result.Set("transitionArmed", r.transitionArmed);
  result.Set("transitionWaitingForSource", r.transitionWaitingForSource);
  result.Set("transactionId", Number(r.transactionId));
  return result;
}

Napi::Value Stop(const InstanceRef& self, const Napi::CallbackInfo& info) {
  self->compositor->StopProgramCompositorInternal();
  return MakeResult(info.Env(), true, 0, "Program compositor stopped");
}

Napi::Value StopAsyncMethod(const InstanceRef& self, const Napi::CallbackInfo& info) {
  return StopAsync(self, info.Env());
}

Napi::Value GetHandle(const InstanceRef& self, const Napi::CallbackInfo& info) {
  return MakeFrameProviderHandleValue(info.Env(), self->compositor->ProgramProvider());
}

Napi::Value GetCommittedHandle(const InstanceRef& self, const Napi::CallbackInfo& info) {
  return MakeFrameProviderHandleValue(info.Env(), self->compositor->CommittedProvider());
}

Napi::Value GetFrame(const InstanceRef& self, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::optional<ProgramFrame> frame = self->compositor->CurrentFrame();
  if (!frame) return MakeResult(env, false, -1, "Program IOSurface frame not ready");
  Napi::Object result = MakeResult(env, true, 0, "success");
  result.Set("surfaceId", frame->surfaceId);
  result.Set("width", frame->width);
  result.Set("height", frame->height);
  result.Set("pixelFormat", "BGRA");
  result.Set("generation", Number(frame->generation));
  result.Set("source", "program-native-compositor");
  result.Set("ownsDecoder", false);
  result.Set("cpuReadback", false);
  return result;
}

Napi::Value Diagnostics(const InstanceRef& self, const Napi::CallbackInfo& info) {
  CompositorDiagnostics d = self->compositor->Diagnostics();
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("leasedSurfaces", Number(d.leasedSurfaces));
  o.Set("running", d.running);
  o.Set("requestedFps", d.requestedFps);
  o.Set("committedGeneration", Number(d.committedGeneration));
  o.Set("sourceGeneration", Number(d.sourceGeneration));
  o.Set("outputGeneration", Number(d.outputGeneration));
  o.Set("workerTicks", Number(d.workerTicks));
  o.Set("composeAttempts", Number(d.composeAttempts));
  o.Set("submitted", Number(d.submitted));
  o.Set("slotUnavailable", Number(d.slotUnavailable));
  o.Set("skippedUnchanged", Number(d.skippedUnchanged));
  o.Set("maximumComposeUs", Number(d.maximumComposeUs));
  o.Set("lastArmedTransactionId", Number(d.lastArmedTransactionId));
  o.Set("lastCompletedTransactionId", Number(d.lastCompletedTransactionId));
  o.Set("activeTransactionId", Number(d.activeTransactionId));
  o.Set("transitionActive", d.transitionActive);
  o.Set("transitionPending", d.transitionPending);
  return o;
}

Napi::Value FrameToken(const InstanceRef& self, const Napi::CallbackInfo& info) {
  std::optional<uint64_t> token = self->compositor->FrameToken(U64Argument(info, 0));
  if (!token) return info.Env().Null();
  return Napi::Number::New(info.Env(), Number(*token));
}

Napi::Value Reserve(const InstanceRef& self, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint64_t token = U64Argument(info, 0);
  uint64_t generation = U64Argument(info, 1);
  std::unique_ptr<PreparedProgramPixels> pixels = self->compositor->Reserve(token, generation);
  if (!pixels) return ThrowCode(env, "PROGRAM_READY_PIXELS_UNAVAILABLE", env.Null());
  // The finaliser gives the hold back when the host has not.
  auto external = Napi::External<PreparedProgramPixels>::New(env, pixels.release(),
                                                             [](Napi::Env, PreparedProgramPixels* p) { delete p; });
  napi_type_tag_object(env, external, &kPreparedProgramPixelsTag);
  return external;
}

Napi::Value ReleaseReservation(const InstanceRef&, const Napi::CallbackInfo& info) {
  bool foreign = false;
  if (info.Length() > 0)
    if (PreparedProgramPixels* pixels = ReadPreparedPixels(info[0], &foreign)) pixels->Release();
  return info.Env().Undefined();
}

Napi::Value Accept(const InstanceRef& self, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint64_t token = U64Argument(info, 0);
  PreparedProgramPixels* reservation = nullptr;
  if (info.Length() > 1 && info[1].IsExternal()) {
    bool foreign = false;
    reservation = ReadPreparedPixels(info[1], &foreign);
    // An external of another kind is never read as prepared pixels.
    if (foreign) return ThrowCode(env, "PROGRAM_READY_PIXELS_MISMATCH", env.Undefined());
  }
  AcceptResult result = self->compositor->Accept(token, reservation);
  if (result.pixels == PixelsCheck::kMismatch) return ThrowCode(env, "PROGRAM_READY_PIXELS_MISMATCH", env.Undefined());
  if (!result.committedGeneration) return env.Undefined();
  return Napi::Number::New(env, Number(*result.committedGeneration));
}

Napi::Value AcceptTransition(const InstanceRef& self, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  bool foreign = false;
  const PreparedProgramPixels* pixels = info.Length() > 1 ? ReadPreparedPixels(info[1], &foreign) : nullptr;
  switch (self->compositor->AcceptTransition(U64Argument(info, 0), pixels)) {
    case TransitionAcceptance::kBegan:
      return Napi::Boolean::New(env, true);
    case TransitionAcceptance::kMismatch:
      return ThrowCode(env, "PROGRAM_READY_PIXELS_MISMATCH", env.Undefined());
    case TransitionAcceptance::kNotWaiting:
      break;
  }
  return Napi::Boolean::New(env, false);
}

Napi::Value Begin(const InstanceRef& self, const Napi::CallbackInfo& info) {
  self->compositor->Begin();
  return info.Env().Undefined();
}

using Method = Napi::Value (*)(const InstanceRef&, const Napi::CallbackInfo&);

struct MethodEntry {
  const char* name;
  Method method;
};

constexpr MethodEntry kMethods[] = {
    {"stopAsync", StopAsyncMethod},
    {"reserve", Reserve},
    {"releaseReservation", ReleaseReservation},
    {"getCommittedHandle", GetCommittedHandle},
    {"accept", Accept},
    {"acceptTransition", AcceptTransition},
    {"begin", Begin},
    {"frameToken", FrameToken},
    {"start", Start},
    {"stop", Stop},
    {"getHandle", GetHandle},
    {"getFrame", GetFrame},
    {"diagnostics", Diagnostics},
};

struct MethodData {
  InstanceRef instance;
  Method method;
};

Napi::Value CallMethod(const Napi::CallbackInfo& info) {
  auto* data = static_cast<MethodData*>(info.Data());
  return data->method(data->instance, info);
}

// The compositor may outlive its host object (its worker keeps it alive
// until stopped), so the hook reaches both.
struct CleanupData {
  std::weak_ptr<CompositorInstance> instance;
  std::weak_ptr<ProgramCompositor> compositor;
};

void CleanupHook(void* arg) {
  auto* data = static_cast<CleanupData*>(arg);
  if (auto instance = data->instance.lock())
    instance->EnvironmentCleanup();
  else if (auto compositor = data->compositor.lock())
    compositor->StopProgramCompositorInternal();
  delete data;
}

Napi::Object CreateInstanceObject(Napi::Env env) {
  auto instance = std::make_shared<CompositorInstance>();
  Napi::Object object = Napi::Object::New(env);
  for (const MethodEntry& entry : kMethods) {
    try {
      auto* data = new MethodData{instance, entry.method};
      Napi::Function fn = Napi::Function::New(env, CallMethod, entry.name, data);
      fn.AddFinalizer([](Napi::Env, MethodData* d) { delete d; }, data);
      object.Set(entry.name, fn);
    } catch (const Napi::Error& e) {
      e.ThrowAsJavaScriptException();
    }
  }
  napi_add_env_cleanup_hook(env, CleanupHook, new CleanupData{instance, instance->compositor});
  return object;
}

Napi::Value CreateInstance(const Napi::CallbackInfo& info) { return CreateInstanceObject(info.Env()); }

Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  Napi::Object own = CreateInstanceObject(env);
  for (const MethodEntry& entry : kMethods) {
    try {
      exports.Set(entry.name, own.Get(entry.name));
    } catch (const Napi::Error& e) {
      e.ThrowAsJavaScriptException();
    }
  }
  try {
    exports.Set("createInstance", Napi::Function::New(env, CreateInstance, "createInstance"));
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
  }
  return exports;
}

}  // namespace

Napi::Object MakeResult(Napi::Env env, bool ok, int32_t code, const char* message) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("ok", ok);
  result.Set("code", code);
  result.Set("message", message);
  return result;
}

}  // namespace ProgramCompositor

namespace {
Napi::Object Init(Napi::Env env, Napi::Object exports) { return ProgramCompositor::RegisterModule(env, exports); }
}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

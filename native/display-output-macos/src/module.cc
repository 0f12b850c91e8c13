// Module registration and the 32 exports of zt_qov_output_view: each reads
// the host's arguments, calls the core and answers its result object.
// Argument errors are TypeErrors; every other failure is an answer with
// `ok` false and a message.
#include <frame_provider/provider_externals.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include <cmath>
#include <system_error>

#include "host_values.h"

namespace {

using namespace OutputView;
using Info = Napi::CallbackInfo;
namespace node_args = qrb::node_args;

OutputViewCore& Core() { return OutputViewCore::Instance(); }

Napi::Value Answer(const Info& info, const NativeResult& result) { return ToHost(info.Env(), result); }

Napi::Value RequireArgument(const Info& info, size_t count, const char* message) {
  if (info.Length() < count) throw Napi::TypeError::New(info.Env(), message);
  return info.Env().Undefined();
}

std::optional<uint32_t> SizeArgument(const Info& info, size_t i) {
  if (info.Length() <= i) return std::nullopt;
  return node_args::ToUint32(node_args::CoercedNumberOf(info[i]));
}

// The provider of a handle argument; null for a handle without one.
std::shared_ptr<OstrelFrameProviderState> ProviderArgument(const Napi::Value& value) {
  std::shared_ptr<OstrelFrameProviderState> provider;
  ReadFrameProviderHandle(value, &provider);
  return provider;
}

Napi::Value GetHdmiAudioInventory(const Info& info) { return Answer(info, OutputViewCore::HdmiAudioInventory()); }

Napi::Value GetNativeRetirementDiagnostics(const Info& info) { return Answer(info, Core().RetirementDiagnostics()); }

Napi::Value GetNativeOutputViewCapabilities(const Info& info) { return Answer(info, OutputViewCore::Capabilities()); }

Napi::Value EnsureIndependentExternalDisplay(const Info& info) {
  return Answer(info, Core().EnsureIndependentExternalDisplay());
}

Napi::Value ProbeOutputWindowHandle(const Info& info) {
  RequireArgument(info, 1, "native view handle buffer is required");
  ArgumentErrors errors;
  NS::View* view = ViewFromHandleBuffer(info[0], errors);
  return errors.Finish(info.Env(), Answer(info, Core().ProbeOutputWindow(view)));
}

Napi::Value SetOutputWindowProtection(const Info& info) {
  RequireArgument(info, 1, "native view handle buffer is required");
  ArgumentErrors errors;
  NS::View* view = ViewFromHandleBuffer(info[0], errors);
  const bool enabled = info.Length() > 1 && info[1].IsBoolean() ? info[1].As<Napi::Boolean>().Value() : true;
  return errors.Finish(info.Env(), Answer(info, Core().SetOutputWindowProtection(view, enabled)));
}

Napi::Value AttachNativeOutputSurface(const Info& info) {
  RequireArgument(info, 1, "native view handle buffer is required");
  ArgumentErrors errors;
  NS::View* parent = ViewFromHandleBuffer(info[0], errors);
  return errors.Finish(info.Env(), Answer(info, Core().AttachOutputSurface(parent)));
}

Napi::Value RemoveNativeOutputSurface(const Info& info) { return Answer(info, Core().RemoveOutputSurface()); }

Napi::Value SetNativeOutputSurfaceVisible(const Info& info) {
  const bool visible = info.Length() > 0 && info[0].IsBoolean() && info[0].As<Napi::Boolean>().Value();
  return Answer(info, Core().SetOutputSurfaceVisible(visible));
}

Napi::Value SetNativeOutputSurfaceOccluded(const Info& info) {
  const bool occluded = info.Length() > 0 && info[0].ToBoolean().Value();
  return Answer(info, Core().SetOutputSurfaceOccluded(occluded));
}

Napi::Value GetNativeOutputSurfaceHandle(const Info& info) {
  return MakeNativeSurfaceHandle(info.Env(), Core().OutputSurface());
}

Napi::Value UpsertNativeSurface(const Info& info) {
  RequireArgument(info, 3, "surface id, native parent handle and bounds are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().UpsertSurface("", nullptr, {}));
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NS::View* parent = ViewFromHandleBuffer(info[1], errors);
  NativeResult r = Core().UpsertSurface(id, parent, ReadTopLeftBounds(info.Env(), info[2], errors));
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value UpsertStaticImageSurface(const Info& info) {
  if (info.Length() < 4 || !info[3].IsBuffer())
    throw Napi::TypeError::New(info.Env(), "surface id, native parent handle, bounds and PNG buffer are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().UpsertStaticImageSurface("", nullptr, {}, nullptr, 0));
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NS::View* parent = ViewFromHandleBuffer(info[1], errors);
  auto image = info[3].As<Napi::Buffer<uint8_t>>();
  NativeResult r = Core().UpsertStaticImageSurface(id, parent, ReadTopLeftBounds(info.Env(), info[2], errors),
                                                   image.Data(), image.Length());
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value CreateStaticImageFrameProvider(const Info& info) {
  if (info.Length() < 1 || !info[0].IsBuffer()) throw Napi::TypeError::New(info.Env(), "PNG buffer is required");
  auto image = info[0].As<Napi::Buffer<uint8_t>>();
  const PictureSize size{SizeArgument(info, 1), SizeArgument(info, 2)};
  auto provider = OutputViewCore::CreateStaticImageProvider(image.Data(), image.Length(), size);
  if (!provider) return info.Env().Null();
  return MakeFrameProviderHandleValue(info.Env(), std::move(provider));
}

Napi::Value UpdateStaticImageFrameProvider(const Info& info) {
  if (info.Length() < 2 || !info[0].IsExternal() || !info[1].IsBuffer())
    throw Napi::TypeError::New(info.Env(), "FrameProvider handle and PNG buffer are required");
  auto provider = ProviderArgument(info[0]);
  auto image = info[1].As<Napi::Buffer<uint8_t>>();
  const PictureSize size{SizeArgument(info, 2), SizeArgument(info, 3)};
  return Answer(info, OutputViewCore::UpdateStaticImageProvider(provider.get(), image.Data(), image.Length(), size));
}

Napi::Value UpdateStaticBitmapFrameProvider(const Info& info) {
  if (info.Length() < 4 || !info[0].IsExternal() || !info[1].IsBuffer() || !info[2].IsNumber() || !info[3].IsNumber())
    throw Napi::TypeError::New(info.Env(), "FrameProvider handle, BGRA bitmap, width and height are required");
  auto provider = ProviderArgument(info[0]);
  auto pixels = info[1].As<Napi::Buffer<uint8_t>>();
  auto numberAt = [&](size_t i) -> std::optional<uint32_t> {
    if (info.Length() <= i || !info[i].IsNumber()) return std::nullopt;
    return info[i].As<Napi::Number>().Uint32Value();
  };
  return Answer(info, OutputViewCore::UpdateStaticBitmapProvider(
                          provider.get(), pixels.Data(), pixels.Length(), info[2].As<Napi::Number>().Uint32Value(),
                          info[3].As<Napi::Number>().Uint32Value(), PictureSize{numberAt(4), numberAt(5)}));
}

Napi::Value AcquireFrameProviderSharedTexture(const Info& info) {
  if (info.Length() < 1 || !info[0].IsExternal())
    throw Napi::TypeError::New(info.Env(), "FrameProvider handle is required");
  auto provider = ProviderArgument(info[0]);
  std::optional<uint64_t> after;
  if (auto number = node_args::NumberAt(info, 1)) after = node_args::ToUint64Saturated(*number);
  auto hold = AcquireSharedTexture(std::move(provider), after);
  if (!hold) return info.Env().Null();
  return MakeSharedTextureFrame(info.Env(), std::move(*hold));
}

Napi::Value GetFrameProviderIOSurfaceFrame(const Info& info) {
  if (info.Length() < 1 || !info[0].IsExternal())
    throw Napi::TypeError::New(info.Env(), "FrameProvider handle is required");
  auto provider = ProviderArgument(info[0]);
  return Answer(info, DescribeIOSurfaceFrame(provider.get()));
}

Napi::Value UpsertIOSurfaceSurface(const Info& info) {
  if (info.Length() < 4 || !info[3].IsNumber())
    throw Napi::TypeError::New(info.Env(), "surface id, native parent handle, bounds and IOSurface id are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().UpsertIOSurfaceSurface("", nullptr, {}, 0));
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NS::View* parent = ViewFromHandleBuffer(info[1], errors);
  NativeResult r = Core().UpsertIOSurfaceSurface(id, parent, ReadTopLeftBounds(info.Env(), info[2], errors),
                                                 info[3].As<Napi::Number>().Uint32Value());
  return errors.Finish(info.Env(), Answer(info, r));
}

// Exports that touch the main-thread registries answer this elsewhere.
Napi::Value OffMainThread(const Info& info, const char* message) {
  return Answer(info, NativeResult::Native(false, message));
}

// The bounds argument read as an operator stage with its viewport proof.
OperatorBounds ReadOperatorBounds(const Napi::Value& value) {
  OperatorBounds b;
  if (!value.IsObject()) return b;
  Napi::Object o = value.As<Napi::Object>();
  b.hasViewport = o.Has("viewport");
  if (Napi::Value viewport = o.Get("viewport"); viewport.IsObject()) {
    b.viewportWidth = node_args::NumberKey(viewport, "width");
    b.viewportHeight = node_args::NumberKey(viewport, "height");
  }
  b.x = node_args::NumberKey(o, "x");
  b.y = node_args::NumberKey(o, "y");
  b.width = node_args::NumberKey(o, "width");
  b.height = node_args::NumberKey(o, "height");
  return b;
}

// Runs a core call that may stop a presentation: a retirement thread that
// cannot be made reaches the host as an Error with the system's text.
template <class F>
NativeResult Stopping(const Info& info, F call) {
  try {
    return call();
  } catch (const std::system_error& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
}

Napi::Value BindFrameProviderSurface(const Info& info) {
  if (info.Length() < 4 || !info[3].IsExternal())
    throw Napi::TypeError::New(info.Env(), "surface id, native parent handle, bounds and FrameProvider are required");
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "FrameProvider binding must run on main thread");
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NS::View* parent = ViewFromHandleBuffer(info[1], errors);
  FrameProviderBinding b{.id = id,
                         .parent = parent,
                         .bounds = ReadTopLeftBounds(info.Env(), info[2], errors),
                         .operatorBounds = ReadOperatorBounds(info[2]),
                         .provider = ProviderArgument(info[3]),
                         .physicalDisplayId = 0};
  if (b.id.empty() || !b.parent || !b.provider)
    return errors.Finish(info.Env(), OffMainThread(info, "FrameProvider binding is unavailable"));
  if (info.Length() >= 5) {
    const double id = info[4].IsNumber() ? info[4].As<Napi::Number>().DoubleValue() : 0;
    if (!(id > 0 && id <= 4294967295.0 && id == std::floor(id)))
      return errors.Finish(info.Env(), OffMainThread(info, "Недопустимый идентификатор физического экрана."));
    b.physicalDisplayId = uint32_t(id);
  }
  NativeResult r = Stopping(info, [&] { return Core().BindFrameProviderSurface(b); });
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value SetFrameProviderSurfaceTransform(const Info& info) {
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "FrameProvider transform must run on main thread");
  if (info.Length() < 2 || !info[1].IsObject()) return OffMainThread(info, "surface id and transform are required");
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  Napi::Object o = info[1].As<Napi::Object>();
  PresentationTransform t;
  auto number = [&](const char* key, double& out) {
    if (auto v = node_args::NumberKey(o, key)) out = *v;
  };
  number("videoRenderFps", t.videoRenderFps);
  if (Napi::Value fit = o.Get("fit"); fit.IsString()) t.fit = fit.As<Napi::String>().Utf8Value();
  number("sceneAspectRatio", t.sceneAspectRatio);
  number("scale", t.scale);
  number("stretchX", t.stretchX);
  number("stretchY", t.stretchY);
  number("offsetX", t.offsetX);
  number("offsetY", t.offsetY);
  number("rotate", t.rotate);
  return errors.Finish(info.Env(), Answer(info, Core().SetFrameProviderSurfaceTransform(id, t)));
}

Napi::Value GetNativeSurfaceDiagnostics(const Info& info) {
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "surface diagnostics must run on main thread");
  return ToHost(info.Env(), *Core().SurfaceDiagnostics().Find("rows"));
}

Napi::Value GetPhysicalPresentationTrace(const Info& info) {
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "physical trace requires the main thread");
  return Answer(info, Core().PhysicalPresentationTraceReadout());
}

Napi::Value GetNativeWindowVideoViews(const Info& info) {
  if (!NS::Thread::isMainThread() || info.Length() < 1)
    return Answer(info, NativeResult::Native(false, "window view diagnostics require main thread and native handle"));
  ArgumentErrors errors;
  NS::View* view = ViewFromHandleBuffer(info[0], errors);
  const NativeResult rows = OutputViewCore::WindowVideoViews(view);
  return errors.Finish(info.Env(), ToHost(info.Env(), *rows.Find("rows")));
}

Napi::Value SetKeyedNativeSurfaceVisible(const Info& info) {
  if (info.Length() < 2) return Answer(info, NativeResult::Native(false, "surface id and visible are required"));
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "surface visibility must run on main thread");
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NativeResult r = Core().SetSurfaceVisible(id, info[1].ToBoolean().Value());
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value TransitionKeyedNativeSurfaces(const Info& info) {
  RequireArgument(info, 4, "outgoing id, incoming id, transition id and duration are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().TransitionSurfaces("", "", "", 0, false));
  ArgumentErrors errors;
  const std::string outgoing = ReadSurfaceId(info[0], errors);
  const std::string incoming = ReadSurfaceId(info[1], errors);
  const std::string transition = info[2].ToString().Utf8Value();
  const double duration = info[3].ToNumber().DoubleValue();
  const bool keep = info.Length() > 4 && info[4].ToBoolean().Value();
  NativeResult r = Core().TransitionSurfaces(outgoing, incoming, transition, duration, keep);
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value TransitionKeyedNativeSurface(const Info& info) {
  RequireArgument(info, 4, "surface id, transition id, duration and direction are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().TransitionSurface("", "", 0, false));
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  const std::string transition = info[1].ToString().Utf8Value();
  const double duration = info[2].ToNumber().DoubleValue();
  const bool out = info[3].ToString().Utf8Value() == "out";
  NativeResult r = Core().TransitionSurface(id, transition, duration, out);
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value TransitionKeyedNativeSurfaceContent(const Info& info) {
  if (info.Length() < 3)
    return Answer(info, NativeResult::Native(false, "surface id, transition id and duration are required"));
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "surface transition must run on main thread");
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NativeResult r = Core().TransitionSurfaceContent(id, info[1].ToString().Utf8Value(), info[2].ToNumber().DoubleValue());
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value TransitionOutputWindowContent(const Info& info) {
  if (info.Length() < 3)
    return Answer(info, NativeResult::Native(false, "window handle, transition id and duration are required"));
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "surface transition must run on main thread");
  ArgumentErrors errors;
  NS::View* view = ViewFromHandleBuffer(info[0], errors);
  NativeResult r = Core().TransitionWindowContent(view, info[1].ToString().Utf8Value(), info[2].ToNumber().DoubleValue());
  return errors.Finish(info.Env(), Answer(info, r));
}

std::vector<std::optional<OcclusionRect>> OcclusionList(Napi::Array array) {
  std::vector<std::optional<OcclusionRect>> rects;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    Napi::Value element = array.Get(i);
    if (!element.IsObject() || !element.As<Napi::Object>().Has("height")) {
      rects.emplace_back();
      continue;
    }
    Napi::Object o = element.As<Napi::Object>();
    auto number = [&](const char* key) { return node_args::CoercedNumberKey(o, key).value_or(0.0); };
    rects.push_back(OcclusionRect{.x = number("x"), .y = number("y"), .width = number("width"), .height = number("height")});
  }
  return rects;
}

Napi::Value SetKeyedNativeSurfaceOcclusions(const Info& info) {
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsArray())
    throw Napi::TypeError::New(info.Env(), "surface id and occlusion rectangles are required");
  if (!NS::Thread::isMainThread()) return Answer(info, Core().SetSurfaceOcclusions("", {}));
  return Answer(info, Core().SetSurfaceOcclusions(info[0].As<Napi::String>().Utf8Value(),
                                                  OcclusionList(info[1].As<Napi::Array>())));
}

Napi::Value RemoveKeyedNativeSurface(const Info& info) {
  if (info.Length() < 1) return Answer(info, NativeResult::Native(false, "surface id is required"));
  if (!NS::Thread::isMainThread()) return OffMainThread(info, "surface removal must run on main thread");
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  NativeResult r = Stopping(info, [&] { return Core().RemoveSurface(id); });
  return errors.Finish(info.Env(), Answer(info, r));
}

Napi::Value GetKeyedNativeSurfaceHandle(const Info& info) {
  if (info.Length() < 1) return info.Env().Null();
  ArgumentErrors errors;
  const std::string id = ReadSurfaceId(info[0], errors);
  return errors.Finish(info.Env(), MakeNativeSurfaceHandle(info.Env(), Core().FindSurface(id)));
}

void CleanupHook(void*) { Core().StopAllPresentations(); }

struct Export {
  const char* name;
  Napi::Value (*function)(const Info&);
};

constexpr Export kExports[] = {
    {"getHdmiAudioInventory", GetHdmiAudioInventory},
    {"getNativeRetirementDiagnostics", GetNativeRetirementDiagnostics},
    {"getNativeOutputViewCapabilities", GetNativeOutputViewCapabilities},
    {"ensureIndependentExternalDisplay", EnsureIndependentExternalDisplay},
    {"probeOutputWindowHandle", ProbeOutputWindowHandle},
    {"setOutputWindowProtection", SetOutputWindowProtection},
    {"attachNativeOutputSurface", AttachNativeOutputSurface},
    {"removeNativeOutputSurface", RemoveNativeOutputSurface},
    {"setNativeOutputSurfaceVisible", SetNativeOutputSurfaceVisible},
    {"setNativeOutputSurfaceOccluded", SetNativeOutputSurfaceOccluded},
    {"getNativeOutputSurfaceHandle", GetNativeOutputSurfaceHandle},
    {"upsertNativeSurface", UpsertNativeSurface},
    {"upsertStaticImageSurface", UpsertStaticImageSurface},
    {"createStaticImageFrameProvider", CreateStaticImageFrameProvider},
    {"updateStaticImageFrameProvider", UpdateStaticImageFrameProvider},
    {"updateStaticBitmapFrameProvider", UpdateStaticBitmapFrameProvider},
    {"acquireFrameProviderSharedTexture", AcquireFrameProviderSharedTexture},
    {"getFrameProviderIOSurfaceFrame", GetFrameProviderIOSurfaceFrame},
    {"upsertIOSurfaceSurface", UpsertIOSurfaceSurface},
    {"bindFrameProviderSurface", BindFrameProviderSurface},
    {"setFrameProviderSurfaceTransform", SetFrameProviderSurfaceTransform},
    {"getNativeSurfaceDiagnostics", GetNativeSurfaceDiagnostics},
    {"getPhysicalPresentationTrace", GetPhysicalPresentationTrace},
    {"getNativeWindowVideoViews", GetNativeWindowVideoViews},
    {"setKeyedNativeSurfaceVisible", SetKeyedNativeSurfaceVisible},
    {"transitionKeyedNativeSurfaces", TransitionKeyedNativeSurfaces},
    {"transitionKeyedNativeSurface", TransitionKeyedNativeSurface},
    {"transitionKeyedNativeSurfaceContent", TransitionKeyedNativeSurfaceContent},
    {"transitionOutputWindowContent", TransitionOutputWindowContent},
    {"setKeyedNativeSurfaceOcclusions", SetKeyedNativeSurfaceOcclusions},
    {"removeKeyedNativeSurface", RemoveKeyedNativeSurface},
    {"getKeyedNativeSurfaceHandle", GetKeyedNativeSurfaceHandle},
};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  Core();  // the process-wide objects exist before the exports
  for (size_t i = 0; i < std::size(kExports); ++i) {
    try {
      exports.Set(kExports[i].name, Napi::Function::New(env, kExports[i].function, kExports[i].name));
    } catch (const Napi::Error& e) {
      e.ThrowAsJavaScriptException();
    }
    if (i == 1) napi_add_env_cleanup_hook(env, CleanupHook, nullptr);
  }
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

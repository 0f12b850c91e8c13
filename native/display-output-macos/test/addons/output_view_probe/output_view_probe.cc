// Test-only plug-in: a provider that publishes any IOSurface a test made
// (by its global ID, in the surface's own format), and its reader counts.
#include <frame_provider/provider_externals.h>
#include <napi.h>
#include <qrb/node_host.h>
#include <sim/iosurface.h>

#include <cstring>

namespace {

std::shared_ptr<OstrelFrameProviderState> ProviderArg(const Napi::CallbackInfo& info) {
  std::shared_ptr<OstrelFrameProviderState> p;
  if (info.Length() > 0) ReadFrameProviderHandle(info[0], &p);
  if (!p) throw Napi::TypeError::New(info.Env(), "a provider handle is required");
  return p;
}

Napi::Value CreateProvider(const Napi::CallbackInfo& info) {
  return MakeFrameProviderHandleValue(info.Env(), OstrelFrameProviderState::Make());
}

// publish(provider, surfaceId, generation, [topDown])
Napi::Value Publish(const Napi::CallbackInfo& info) {
  auto p = ProviderArg(info);
  IOSurfaceRef s = IOSurfaceLookup(info[1].As<Napi::Number>().Uint32Value());
  if (!s) throw Napi::Error::New(info.Env(), "IOSurface not found");
  p->Publish(s, uint32_t(IOSurfaceGetWidth(s)), uint32_t(IOSurfaceGetHeight(s)), IOSurfaceGetPixelFormat(s),
             uint64_t(info[2].As<Napi::Number>().DoubleValue()), nullptr,
             info.Length() > 3 && info[3].ToBoolean().Value());
  CFRelease(s);
  return info.Env().Undefined();
}

Napi::Value ReaderCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), ProviderArg(info)->ReaderCount(info[1].As<Napi::Number>().Uint32Value()));
}

Napi::Value Clear(const Napi::CallbackInfo& info) {
  ProviderArg(info)->Clear();
  return info.Env().Undefined();
}

// The IOSurface ID behind an 8-byte IOSurfaceRef Buffer of this process.
Napi::Value SurfaceIdOfHandle(const Napi::CallbackInfo& info) {
  auto b = info[0].As<Napi::Buffer<uint8_t>>();
  const void* pointer = nullptr;
  std::memcpy(&pointer, b.Data(), sizeof pointer);
  IOSurfaceRef s = qrb_iosurface_retain_if_live(pointer);
  if (!s) return Napi::Number::New(info.Env(), 0);
  const uint32_t id = IOSurfaceGetID(s);
  CFRelease(s);
  return Napi::Number::New(info.Env(), id);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  exports.Set("createProvider", Napi::Function::New(env, CreateProvider));
  exports.Set("publish", Napi::Function::New(env, Publish));
  exports.Set("readerCount", Napi::Function::New(env, ReaderCount));
  exports.Set("clear", Napi::Function::New(env, Clear));
  exports.Set("surfaceIdOfHandle", Napi::Function::New(env, SurfaceIdOfHandle));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

// `create` and `createThumbnail`: relay objects with `handle`, `copy` and
// `dispose`. `copy` validates the frame, admits the copy without blocking
// and answers a promise that settles on the JavaScript thread.
#include <cmath>

#include "binding.h"
#include "copy_relay.h"
#include "frame_provider/provider_externals.h"

namespace FrameRelay {

namespace {

constexpr uint32_t kMaxCopySide = 8192;

struct CopySettlement {
  Napi::Promise::Deferred deferred;
};

void SettleCopy(Napi::Env env, Napi::Function, CopySettlement* settlement, CopyOutcome* outcome) {
  // While the environment is going the settlement cannot run JavaScript
  // any more; it is dropped.
  try {
    if (env && outcome->error.empty()) {
      Napi::Object result = Napi::Object::New(env);
      result.Set("generation", static_cast<double>(outcome->generation));
      settlement->deferred.Resolve(result);
    } else if (env) {
      settlement->deferred.Reject(Napi::Error::New(env, outcome->error).Value());
    }
  } catch (const Napi::Error&) {
  }
  delete outcome;
}

using CopyCompletionFunction = Napi::TypedThreadSafeFunction<CopySettlement, CopyOutcome, SettleCopy>;

uint32_t U32(Napi::Value value) {
  if (!value.IsNumber()) throw Napi::TypeError::New(value.Env(), "FRAME_RELAY_BOUNDS_INVALID");
  return value.As<Napi::Number>().Uint32Value();
}

// The rectangle: visibleRect when textureInfo has the key, else codedSize.
void ReadRect(Napi::Value info, CopyRequest* r) {
  Napi::Value rect = info.As<Napi::Object>().Has("visibleRect") ? Member(info, "visibleRect") : Member(info, "codedSize");
  if (!rect.IsObject()) ThrowTypeError(info.Env(), "FRAME_RELAY_BOUNDS_INVALID");
  Napi::Object o = rect.As<Napi::Object>();
  r->x = o.Has("x") ? U32(o.Get("x")) : 0;
  r->y = o.Has("y") ? U32(o.Get("y")) : 0;
  r->width = U32(o.Get("width"));
  r->height = U32(o.Get("height"));
}

bool RectInside(const CopyRequest& r) {
  if (!r.source || r.width < 1 || r.height < 1 || r.width > kMaxCopySide || r.height > kMaxCopySide) return false;
  return uint64_t{r.x} + r.width <= IOSurfaceGetWidth(r.source) &&
         uint64_t{r.y} + r.height <= IOSurfaceGetHeight(r.source);
}

CopyRequest ReadCopyFrame(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsObject()) ThrowTypeError(env, "FRAME_RELAY_TEXTURE_REQUIRED");
  Napi::Object frame = info[0].As<Napi::Object>();
  Napi::Value textureInfo = Member(frame, "textureInfo");
  bool ok = false;
  CopyRequest r;
  r.source = SurfaceFromTypedArray(Member(Member(textureInfo, "handle"), "ioSurface"), &ok);
  if (!ok) ThrowTypeError(env, "FRAME_RELAY_HANDLE_INVALID");
  ReadRect(textureInfo, &r);
  if (!RectInside(r)) ThrowTypeError(env, "FRAME_RELAY_BOUNDS_INVALID");
  if (frame.Has(kNativeReadLeaseKey) && frame.Get(kNativeReadLeaseKey).IsExternal()) {
    r.lease = ReadTransportReadLease(frame.Get(kNativeReadLeaseKey));
    if (!r.lease || r.lease->leasedSurface() != r.source) ThrowTypeError(env, "FRAME_RELAY_READ_LEASE_INVALID");
  }
  r.topDown = frame.Has("topDown") ? frame.Get("topDown").ToBoolean().Value() : true;
  return r;
}

Napi::Value Copy(const std::shared_ptr<Relay>& relay, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  CopyRequest request = ReadCopyFrame(info);
  auto* settlement = new CopySettlement{Napi::Promise::Deferred::New(env)};
  Napi::Promise promise = settlement->deferred.Promise();
  auto completion = CopyCompletionFunction::New(env, "QRB frame relay copy", 1, 1, settlement,
                                                [](Napi::Env, void*, CopySettlement* s) { delete s; });
  Admission admission = relay->Copy(std::move(request), [completion](CopyOutcome outcome) mutable {
    auto* data = new CopyOutcome(std::move(outcome));
    if (completion.NonBlockingCall(data) != napi_ok) delete data;
    completion.Release();
  });
  if (admission != Admission::kAdmitted) {
    settlement->deferred.Resolve(env.Undefined());  // never handed out
    completion.Release();
    if (admission == Admission::kRejected) ThrowError(env, "FRAME_RELAY_ADMISSION_REJECTED");
    ThrowTypeError(env, "FRAME_RELAY_READ_LEASE_INVALID");
  }
  return promise;
}

Napi::Value MakeRelayObject(Napi::Env env, bool thumbnail, Registry* registry) {
  std::shared_ptr<Relay> relay = Relay::Make(thumbnail);
  registry->Add(relay);
  Napi::Object object = Napi::Object::New(env);
  object.Set("handle", MakeFrameProviderHandleValue(env, relay->Provider()));
  object.Set("copy", Napi::Function::New(env, [relay](const Napi::CallbackInfo& info) { return Copy(relay, info); }));
  object.Set("dispose", Napi::Function::New(env, [relay](const Napi::CallbackInfo& info) {
               relay->Dispose();
               return info.Env().Undefined();
             }));
  return object;
}

}  // namespace

void AddCopyRelays(Napi::Env env, Napi::Object exports, Registry* registry) {
  exports.Set("create", Napi::Function::New(env, [registry](const Napi::CallbackInfo& info) {
                return MakeRelayObject(info.Env(), false, registry);
              }));
  exports.Set("createThumbnail", Napi::Function::New(env, [registry](const Napi::CallbackInfo& info) {
                return MakeRelayObject(info.Env(), true, registry);
              }));
}

}  // namespace FrameRelay

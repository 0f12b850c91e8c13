// `createBorrowed`: an object with `handle`, `publish`, `retire`, `dispose`.
#include <cmath>
#include <limits>

#include "binding.h"
#include "borrowed_relay.h"
#include "frame_provider/provider_externals.h"

namespace FrameRelay {

namespace {

// The surface of `texture.handle.ioSurface`; null when there is none.
IOSurfaceRef TextureSurface(const Napi::CallbackInfo& info) {
  bool ok = false;
  IOSurfaceRef surface =
      SurfaceFromTypedArray(Member(Member(info.Length() > 0 ? info[0] : info.Env().Undefined(), "handle"), "ioSurface"), &ok);
  return ok ? surface : nullptr;
}

// Number conversion, then unsigned 64-bit.
uint64_t GenerationArg(Napi::Value value) {
  return qrb::node_args::ToUint64Saturated(qrb::node_args::CoercedNumberOf(value));
}

}  // namespace

void AddBorrowedRelay(Napi::Env env, Napi::Object exports) {
  exports.Set("createBorrowed", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                Napi::Env env = info.Env();
                auto relay = std::make_shared<BorrowedRelay>();
                Napi::Object object = Napi::Object::New(env);
                object.Set("handle", MakeFrameProviderHandleValue(env, relay->Provider()));
                object.Set("publish", Napi::Function::New(env, [relay](const Napi::CallbackInfo& call) {
                             IOSurfaceRef surface = TextureSurface(call);
                             if (!surface) ThrowTypeError(call.Env(), "BORROWED_FRAME_INVALID");
                             uint64_t generation = call.Length() > 1 ? GenerationArg(call[1]) : 0;
                             bool topDown = call.Length() > 2 && call[2].ToBoolean().Value();
                             relay->Publish(surface, generation, topDown);
                             return call.Env().Undefined();
                           }));
                object.Set("retire", Napi::Function::New(env, [relay](const Napi::CallbackInfo& call) {
                             IOSurfaceRef surface = TextureSurface(call);
                             return Napi::Boolean::New(call.Env(), surface && relay->Retire(surface));
                           }));
                object.Set("dispose", Napi::Function::New(env, [relay](const Napi::CallbackInfo& call) {
                             relay->Dispose();
                             return call.Env().Undefined();
                           }));
                return object;
              }));
}

}  // namespace FrameRelay

// Leases of the probe plug-in: frames carrying a "nativeReadLease" as the
// frame transport hands them to the host, and copies from such frames as
// the frame relay makes them, on a worker thread.
#include <chrono>

#include "probe.h"
#include "support/stamped_surface.h"

namespace probe {
namespace {

// leasedFrame(handle): the current frame under a lease, or null.
Napi::Value LeasedFrame(const Napi::CallbackInfo& info) {
  auto state = ProviderArg(info[0]);
  uint64_t generation = 0;
  IOSurfaceRef surface = state->AcquireSurface(&generation, nullptr, nullptr);
  if (!surface) return info.Env().Null();
  auto lease = OstrelTransportReadLease::Make(surface, state);
  Napi::Object frame = Napi::Object::New(info.Env());
  frame.Set("generation", static_cast<double>(generation));
  frame.Set("surfaceId", IOSurfaceGetID(surface));
  frame.Set(kNativeReadLeaseKey, MakeTransportReadLeaseValue(info.Env(), lease));
  frame.Set("release", MakeLeaseReleaseFunction(info.Env(), lease));
  return frame;
}

std::shared_ptr<OstrelTransportReadLease> LeaseArg(Napi::Value value) {
  auto lease = ReadTransportReadLease(value);
  if (!lease) throw Napi::TypeError::New(value.Env(), "a read lease is required");
  return lease;
}

// Reads the leased surface for a while on a worker thread, then ends the copy.
class CopyJob : public Napi::AsyncWorker {
 public:
  CopyJob(Napi::Env env, std::shared_ptr<OstrelTransportReadLease> lease, IOSurfaceRef surface, unsigned ms)
      : Napi::AsyncWorker(env), deferred(Napi::Promise::Deferred::New(env)), lease(std::move(lease)),
        surface(surface), duration(ms) {}

  Napi::Promise Promise() { return deferred.Promise(); }

  void Execute() override {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration);
    stamp = frame_provider_test::ReadStamp(surface);
    do {
      if (frame_provider_test::ReadStamp(surface) != stamp) stamp = UINT64_MAX;
    } while (std::chrono::steady_clock::now() < until);
    lease->endCopy(false);
  }

  void OnOK() override {
    Napi::Object result = Napi::Object::New(Env());
    result.Set("granted", true);
    result.Set("stamp", stamp == UINT64_MAX ? -1.0 : static_cast<double>(stamp));
    deferred.Resolve(result);
  }

 private:
  Napi::Promise::Deferred deferred;
  std::shared_ptr<OstrelTransportReadLease> lease;
  IOSurfaceRef surface;
  unsigned duration;
  uint64_t stamp = 0;
};

// copyFromLease(lease, ms) -> Promise<{granted, stamp}>.
Napi::Value CopyFromLease(const Napi::CallbackInfo& info) {
  auto lease = LeaseArg(info[0]);
  unsigned ms = info[1].IsNumber() ? info[1].As<Napi::Number>().Uint32Value() : 0;
  IOSurfaceRef surface = lease->leasedSurface();
  if (!lease->beginCopy(surface)) {
    auto deferred = Napi::Promise::Deferred::New(info.Env());
    Napi::Object result = Napi::Object::New(info.Env());
    result.Set("granted", false);
    deferred.Resolve(result);
    return deferred.Promise();
  }
  auto* job = new CopyJob(info.Env(), std::move(lease), surface, ms);
  Napi::Promise promise = job->Promise();
  job->Queue();
  return promise;
}

Napi::Value LeaseReleased(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), LeaseArg(info[0])->leasedSurface() == nullptr);
}

}  // namespace

void AddLeases(Napi::Env env, Napi::Object exports) {
  exports.Set("leasedFrame", Napi::Function::New(env, LeasedFrame));
  exports.Set("copyFromLease", Napi::Function::New(env, CopyFromLease));
  exports.Set("leaseReleased", Napi::Function::New(env, LeaseReleased));
}

}  // namespace probe

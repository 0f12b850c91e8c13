// Shared pieces of the plug-in's binding: the per-environment registry that
// the cleanup hook uses, surface arguments, and the error form (an Error or
// TypeError whose message is the code, without a `code` property).
#pragma once
#include <IOSurface/IOSurface.h>
#include <napi.h>
#include <qrb/node_args.h>

#include <memory>
#include <mutex>
#include <vector>

namespace FrameRelay {

using qrb::node_args::Member;

class Relay;
class Encoder;

// What one environment made, so that its teardown stops every worker,
// pacing thread and pending thread-safe function before the plug-in goes.
class Registry {
 public:
  void Add(const std::shared_ptr<Relay>& relay);
  void Add(const std::shared_ptr<Encoder>& encoder);
  void ShutdownAll();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Relay>> relays_;
  std::vector<std::weak_ptr<Encoder>> encoders_;
};

[[noreturn]] void ThrowTypeError(Napi::Env env, const char* code);
[[noreturn]] void ThrowError(Napi::Env env, const char* code);

// The IOSurfaceRef in the first 8 bytes of a typed array of any element
// type whose byte length is exactly 8; `*ok` is false for anything else.
IOSurfaceRef SurfaceFromTypedArray(Napi::Value value, bool* ok);

void AddCopyRelays(Napi::Env env, Napi::Object exports, Registry* registry);
void AddBorrowedRelay(Napi::Env env, Napi::Object exports);
void InstallVideoEncoder(Napi::Env env, Napi::Object exports, Registry* registry);

}  // namespace FrameRelay

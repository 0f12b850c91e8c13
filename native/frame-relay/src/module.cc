// Module registration: the copying, thumbnail and borrowed relays and the
// video encoder, plus the environment cleanup hook that stops their threads.
#include <qrb/node_host.h>

#include <cstring>

#include "binding.h"
#include "copy_relay.h"
#include "encoder.h"

namespace FrameRelay {

void Registry::Add(const std::shared_ptr<Relay>& relay) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(relays_, [](const auto& weak) { return weak.expired(); });
  relays_.push_back(relay);
}

void Registry::Add(const std::shared_ptr<Encoder>& encoder) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(encoders_, [](const auto& weak) { return weak.expired(); });
  encoders_.push_back(encoder);
}

void Registry::ShutdownAll() {
  std::vector<std::weak_ptr<Relay>> relays;
  std::vector<std::weak_ptr<Encoder>> encoders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relays.swap(relays_);
    encoders.swap(encoders_);
  }
  for (auto& weak : relays)
    if (auto relay = weak.lock()) relay->Shutdown();
  for (auto& weak : encoders)
    if (auto encoder = weak.lock()) encoder->Shutdown();
}

void ThrowTypeError(Napi::Env env, const char* code) { throw Napi::TypeError::New(env, code); }
void ThrowError(Napi::Env env, const char* code) { throw Napi::Error::New(env, code); }

IOSurfaceRef SurfaceFromTypedArray(Napi::Value value, bool* ok) {
  *ok = false;
  if (!value.IsTypedArray()) return nullptr;
  Napi::TypedArray array = value.As<Napi::TypedArray>();
  if (array.ByteLength() != 8) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(array.ArrayBuffer().Data()) + array.ByteOffset();
  IOSurfaceRef surface = nullptr;
  std::memcpy(&surface, bytes, sizeof surface);
  *ok = true;
  return surface;
}

namespace {

void Cleanup(void* data) {
  auto* registry = static_cast<Registry*>(data);
  registry->ShutdownAll();
  delete registry;
}

}  // namespace

Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  // GPU completion handlers run on the platform's threads and may still be
  // returning through this module's code when a worker's environment ends.
  qrb::node_host::KeepLoaded(reinterpret_cast<const void*>(&Cleanup));
  auto* registry = new Registry();
  napi_add_env_cleanup_hook(env, Cleanup, registry);
  AddCopyRelays(env, exports, registry);
  AddBorrowedRelay(env, exports);
  InstallVideoEncoder(env, exports, registry);
  return exports;
}

}  // namespace FrameRelay

namespace {
Napi::Object Init(Napi::Env env, Napi::Object exports) { return FrameRelay::RegisterModule(env, exports); }
}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

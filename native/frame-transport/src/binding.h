// The plug-in's host side: the state of one host environment, the one error
// form of every export, and the exports themselves.
#pragma once
#include <napi.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "frame_receiver.h"
#include "native_publisher.h"

namespace FrameTransport {

inline constexpr size_t kMaxReceivers = 2;
inline constexpr const char* kTransportFailedCode = "GPU_FRAME_TRANSPORT_FAILED";

struct TransportState {
  std::map<std::string, std::shared_ptr<FrameReceiver>> receivers;
  std::unique_ptr<NativePublisher> publisher;
  // Set when the environment ends; read by deliveries on the host's thread.
  std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>>(false);
};

inline TransportState& StateOf(const Napi::CallbackInfo& info) { return *static_cast<TransportState*>(info.Data()); }

// Throws an Error with `message`, code "GPU_FRAME_TRANSPORT_FAILED" and
// `nativeStatus`.
[[noreturn]] void Fail(Napi::Env env, const std::string& message, int32_t status);

// Runs `task` on a thread of its own and settles the Promise on the host's
// thread: "" resolves it, any other text rejects it with that code.
Napi::Promise RetireOffMain(Napi::Env env, std::function<std::string()> task);
Napi::Promise ResolvedPromise(Napi::Env env);

// Registers the exports and the environment cleanup.
Napi::Object Init(Napi::Env env, Napi::Object exports);

Napi::Value CreateReceiver(const Napi::CallbackInfo& info);
Napi::Value AllowSource(const Napi::CallbackInfo& info);
Napi::Value OpenNativeSource(const Napi::CallbackInfo& info);
Napi::Value CloseNativeSource(const Napi::CallbackInfo& info);
Napi::Value CloseReceiver(const Napi::CallbackInfo& info);
Napi::Value StartPublisher(const Napi::CallbackInfo& info);
Napi::Value StopPublisher(const Napi::CallbackInfo& info);
Napi::Value PublisherState(const Napi::CallbackInfo& info);
Napi::Value SendFrame(const Napi::CallbackInfo& info);

}  // namespace FrameTransport

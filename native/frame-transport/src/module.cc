// Module registration of qrb_frame_transport: the per-environment state, its
// cleanup, the error form and diagnostics.
#include <qrb/node_host.h>

#include "binding.h"

namespace FrameTransport {

void Fail(Napi::Env env, const std::string& message, int32_t status) {
  Napi::Error error = Napi::Error::New(env, message);
  error.Set("code", Napi::String::New(env, kTransportFailedCode));
  error.Set("nativeStatus", Napi::Number::New(env, status));
  throw error;
}

namespace {

Napi::Value Diagnostics(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TransportState& state = StateOf(info);
  Napi::Array result = Napi::Array::New(env, state.receivers.size());
  uint32_t index = 0;
  for (const auto& [name, receiver] : state.receivers) {
    ReceiverCounters counters = receiver->Counters();
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("name", name);
    entry.Set("received", double(counters.received));
    entry.Set("rejected", double(counters.rejected));
    entry.Set("dropped", double(counters.dropped));
    result.Set(index++, entry);
  }
  return result;
}

// The environment ends: stop the publisher and every receiver (their threads
// and names), then free the state, which returns what the sources held.
void Cleanup(void* data) {
  auto* state = static_cast<TransportState*>(data);
  state->ending->store(true);
  if (state->publisher) state->publisher->Stop();
  for (auto& [name, receiver] : state->receivers) receiver->Stop();
  state->publisher.reset();
  state->receivers.clear();
  delete state;
}

}  // namespace

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  auto* state = new TransportState();
  napi_add_env_cleanup_hook(env, Cleanup, state);
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"publisherState", PublisherState}, {"openNativeSource", OpenNativeSource},
      {"closeNativeSource", CloseNativeSource}, {"startPublisher", StartPublisher},
      {"stopPublisher", StopPublisher}, {"createReceiver", CreateReceiver},
      {"allowSource", AllowSource}, {"closeReceiver", CloseReceiver},
      {"sendFrame", SendFrame}, {"diagnostics", Diagnostics},
  };
  for (const auto& [name, callback] : functions) exports.Set(name, Napi::Function::New(env, callback, name, state));
  return exports;
}

}  // namespace FrameTransport

namespace {
Napi::Object InitTransport(Napi::Env env, Napi::Object exports) { return FrameTransport::Init(env, exports); }
}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, InitTransport)

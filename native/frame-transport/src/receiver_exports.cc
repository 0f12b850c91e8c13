// The receiving exports and the delivery of received frames to the host's
// onFrame as shared-texture frame objects.
#include <frame_provider/frame_trace.h>
#include <frame_provider/provider_externals.h>

#include "binding.h"
#include "guarded_tsfn.h"

namespace FrameTransport {
namespace {

// What the delivery callback needs besides the frame.
struct DeliveryContext {
  std::shared_ptr<std::atomic<bool>> ending;
};

Napi::Object TextureInfo(Napi::Env env, IOSurfaceRef surface) {
  Napi::Object codedSize = Napi::Object::New(env);
  codedSize.Set("width", double(IOSurfaceGetWidth(surface)));
  codedSize.Set("height", double(IOSurfaceGetHeight(surface)));
  Napi::Object handle = Napi::Object::New(env);
  handle.Set("ioSurface", Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(&surface), sizeof surface));
  Napi::Object info = Napi::Object::New(env);
  info.Set("codedSize", codedSize);
  info.Set("pixelFormat", "bgra");
  info.Set("handle", handle);
  return info;
}

void Deliver(Napi::Env env, Napi::Function onFrame, ReceivedFrame& frame) {
  IOSurfaceRef surface = frame.lease->leasedSurface();
  if (!surface) return;
  QrbTrace(kQrbTraceTransportDelivered, frame.generation, IOSurfaceGetID(surface), frame.sequence,
           TokenHash(frame.token));
  frame.undelivered.Forget();
  Napi::Object object = Napi::Object::New(env);
  object.Set("textureInfo", TextureInfo(env, surface));
  object.Set("sourceId", frame.token);
  if (frame.nativeNotice) {
    object.Set(kNativeReadLeaseKey, MakeTransportReadLeaseValue(env, frame.lease));
  } else {
    object.Set("sequence", double(frame.sequence));
  }
  object.Set("generation", double(frame.generation));
  object.Set("topDown", frame.topDown);
  object.Set("senderPid", frame.senderPid);
  object.Set("release", MakeLeaseReleaseFunction(env, frame.lease));
  // Called through the C interface: an exception the host's callback throws
  // stays pending and surfaces as uncaught, and a call refused because the
  // environment is ending is left at that.
  napi_value argument = object;
  napi_call_function(env, env.Undefined(), onFrame, 1, &argument, nullptr);
}

void CallOnFrame(napi_env rawEnv, napi_value callback, void* context, void* data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  // Torn down or ending: the frame is dropped (and returned when it can be).
  if (!rawEnv || !CanRunJavaScript(rawEnv)) return;
  auto* host = static_cast<DeliveryContext*>(static_cast<GuardedTsfn*>(context)->payload());
  Napi::Env env(rawEnv);
  try {
    if (auto* notice = std::get_if<NativeNotice>(delivery.get())) {
      notice->source->ClearNoticePending();
      if (host->ending->load()) return;
      if (std::optional<ReceivedFrame> frame = FrameForNotice(*notice))
        Deliver(env, Napi::Function(env, callback), *frame);
      return;
    }
    if (host->ending->load()) return;
    Deliver(env, Napi::Function(env, callback), std::get<ReceivedFrame>(*delivery));
  } catch (const Napi::Error& error) {
    // Raised in the host as an uncaught exception; while the environment is
    // being torn down nothing can be thrown any more, and nothing is.
    napi_throw(rawEnv, error.Value());
  }
}

class HostSink : public DeliverySink {
 public:
  explicit HostSink(std::shared_ptr<GuardedTsfn> tsfn) : tsfn_(std::move(tsfn)) {}
  bool TryQueue(std::unique_ptr<Delivery>& delivery) override {
    if (!tsfn_->Call(delivery.get())) return false;
    delivery.release();
    return true;
  }
  void Release() override { tsfn_->Release(); }

 private:
  std::shared_ptr<GuardedTsfn> tsfn_;
};

std::shared_ptr<FrameReceiver> FindReceiver(TransportState& state, const std::string& name) {
  auto it = state.receivers.find(name);
  return it == state.receivers.end() ? nullptr : it->second;
}

}  // namespace

Napi::Value CreateReceiver(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TransportState& state = StateOf(info);
  if (info.Length() < 1 || !info[0].IsFunction()) Fail(env, "Не указан получатель GPU-кадров.", 5);
  if (state.receivers.size() >= kMaxReceivers) Fail(env, "Получатель GPU-кадров уже создан.", 5);
  auto context = std::make_shared<DeliveryContext>(DeliveryContext{.ending = state.ending});
  auto tsfn = GuardedTsfn::Create(env, info[0].As<Napi::Function>(), "QRB GPU кадры", 64, CallOnFrame, context);
  FrameReceiver::CreateResult created = FrameReceiver::Create(std::make_unique<HostSink>(tsfn));
  if (!created.receiver) Fail(env, "Не удалось создать защищённый канал GPU-кадров.", created.status);
  const std::string name = created.receiver->name();
  state.receivers[name] = std::move(created.receiver);
  return Napi::String::New(env, name);
}

Napi::Value AllowSource(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 3 || !info[0].IsString() || !info[1].IsString() || !info[2].IsNumber())
    Fail(env, "Не указан владелец GPU-источника.", 5);
  auto receiver = FindReceiver(StateOf(info), info[0].As<Napi::String>().Utf8Value());
  if (!receiver) Fail(env, "Получатель GPU-кадров уже закрыт.", 5);
  const std::string token = info[1].As<Napi::String>().Utf8Value();
  const int32_t pid = info[2].As<Napi::Number>().Int32Value();
  if (!TokenLengthValid(token) || pid < 0) Fail(env, "Некорректный владелец GPU-источника.", 5);
  receiver->AllowSource(token, pid);
  return env.Undefined();
}

Napi::Value OpenNativeSource(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 3) Fail(env, "NATIVE_SOURCE_ARGUMENTS", 5);
  const std::string name = info[0].ToString().Utf8Value();
  const std::string token = info[1].ToString().Utf8Value();
  const int32_t ownerPid = info[2].ToNumber().Int32Value();
  auto receiver = FindReceiver(StateOf(info), name);
  if (!receiver) Fail(env, "NATIVE_RECEIVER_CLOSED", 5);
  if (!TokenLengthValid(token) || ownerPid <= 0) Fail(env, "NATIVE_SOURCE_IDENTITY", 5);
  std::shared_ptr<NativeSource> source;
  switch (receiver->OpenNativeSource(token, ownerPid, &source)) {
    case FrameReceiver::OpenOutcome::kExists: Fail(env, "NATIVE_SOURCE_EXISTS", 5);
    case FrameReceiver::OpenOutcome::kLimit: Fail(env, "NATIVE_SOURCE_QUARANTINE_LIMIT", 5);
    case FrameReceiver::OpenOutcome::kOpened: break;
  }
  return MakeFrameProviderHandleValue(env, source->provider());
}

Napi::Value CloseNativeSource(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const std::string name = info.Length() > 0 ? info[0].ToString().Utf8Value() : "undefined";
  const std::string token = info.Length() > 1 ? info[1].ToString().Utf8Value() : "undefined";
  auto receiver = FindReceiver(StateOf(info), name);
  std::shared_ptr<NativeSource> source = receiver ? receiver->FindSource(token) : nullptr;
  if (!source) return ResolvedPromise(env);
  return RetireOffMain(env, [receiver, source, token] { return receiver->CloseNativeSource(token, source); });
}

Napi::Value CloseReceiver(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TransportState& state = StateOf(info);
  if (info.Length() < 1 || !info[0].IsString()) return ResolvedPromise(env);
  auto it = state.receivers.find(info[0].As<Napi::String>().Utf8Value());
  if (it == state.receivers.end()) return ResolvedPromise(env);
  if (it->second->HasSources()) Fail(env, "NATIVE_SOURCES_MUST_DRAIN_BEFORE_RECEIVER", 5);
  std::shared_ptr<FrameReceiver> receiver = std::move(it->second);
  state.receivers.erase(it);
  return RetireOffMain(env, [receiver] {
    receiver->Stop();
    return std::string();
  });
}

}  // namespace FrameTransport

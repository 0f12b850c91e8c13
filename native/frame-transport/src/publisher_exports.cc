// The sending exports: the environment's one publisher and the one-shot send.
#include <frame_provider/provider_externals.h>
#include <sim/iosurface.h>

#include <cstring>

#include "binding.h"
#include "one_shot_send.h"

namespace FrameTransport {

Napi::Value StartPublisher(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TransportState& state = StateOf(info);
  if (state.publisher) Fail(env, "NATIVE_PUBLISHER_EXISTS", 5);
  if (info.Length() < 3 || !info[0].IsExternal()) Fail(env, "NATIVE_PROVIDER_REQUIRED", 5);
  std::shared_ptr<OstrelFrameProviderState> provider;
  ReadFrameProviderHandle(info[0], &provider);
  state.publisher = NativePublisher::Start(std::move(provider), info[1].ToString().Utf8Value(),
                                           info[2].ToString().Utf8Value());
  if (!state.publisher) Fail(env, "NATIVE_PUBLISHER_FAILED", 5);
  return env.Undefined();
}

Napi::Value StopPublisher(const Napi::CallbackInfo& info) {
  TransportState& state = StateOf(info);
  if (state.publisher) state.publisher->Stop();
  state.publisher.reset();
  return info.Env().Undefined();
}

Napi::Value PublisherState(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TransportState& state = StateOf(info);
  PublisherCounters counters{};
  if (state.publisher) counters = state.publisher->Counters();
  Napi::Object result = Napi::Object::New(env);
  result.Set("running", bool(state.publisher));
  result.Set("nativeStatus", counters.nativeStatus);
  result.Set("forwardedFrames", double(counters.forwardedFrames));
  result.Set("returnedFrames", double(counters.returnedFrames));
  // Frames in flight that the receiver has not returned within a second: a
  // publisher with three of them sends nothing until they come back.
  result.Set("overdueFrames", double(counters.overdueFrames));
  return result;
}

Napi::Value SendFrame(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 6 || !info[0].IsString() || !info[1].IsString() || !info[2].IsNumber() ||
      !info[3].IsNumber() || !info[4].IsBoolean() || !info[5].IsBuffer())
    Fail(env, "Некорректный GPU-кадр.", 5);
  OneShotFrame frame{.serviceName = info[0].As<Napi::String>().Utf8Value(),
                     .token = info[1].As<Napi::String>().Utf8Value(),
                     .sequence = uint64_t(info[2].As<Napi::Number>().Int64Value()),
                     .generation = uint64_t(info[3].As<Napi::Number>().Int64Value()),
                     .topDown = info[4].As<Napi::Boolean>().Value(),
                     .surface = nullptr};
  auto buffer = info[5].As<Napi::Buffer<uint8_t>>();
  if (frame.serviceName.size() > kMaxServiceNameBytes || !TokenLengthValid(frame.token) ||
      buffer.Length() != sizeof(IOSurfaceRef))
    Fail(env, "Некорректный адрес GPU-кадра.", 5);
  std::memcpy(&frame.surface, buffer.Data(), sizeof frame.surface);
  // A pointer that names no live surface of this process (released, or never
  // one) is refused like a null one instead of being used.
  if (!frame.surface || !qrb_iosurface_is_live(frame.surface)) Fail(env, "GPU-кадр уже освобождён.", 5);
  OneShotResult result = SendOneShotFrame(frame);
  switch (result.outcome) {
    case OneShotResult::Outcome::kLookupFailed: Fail(env, "Получатель GPU-кадра недоступен.", result.status);
    case OneShotResult::Outcome::kNoSurfacePort: Fail(env, "Не удалось удержать GPU-кадр.", 5);
    case OneShotResult::Outcome::kSendFailed: Fail(env, "Не удалось передать GPU-кадр.", result.status);
    case OneShotResult::Outcome::kSent: break;
  }
  return Napi::Boolean::New(env, true);
}

}  // namespace FrameTransport

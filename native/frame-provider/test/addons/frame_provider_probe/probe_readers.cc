// Readers of the probe plug-in: a consumer keeps its own copy of a handle's
// provider, as every consuming plug-in does, and takes holds that JavaScript
// gives back with release().
#include <atomic>
#include <cmath>

#include "probe.h"
#include "support/stamped_surface.h"

namespace probe {

std::shared_ptr<OstrelFrameProviderState> ProviderArg(Napi::Value value) {
  std::shared_ptr<OstrelFrameProviderState> state;
  // An external of another kind throws its TypeError inside.
  if (ReadFrameProviderHandle(value, &state) != FrameProviderHandleRead::kProvider) {
    throw Napi::TypeError::New(value.Env(), "a frame provider handle is required");
  }
  return state;
}

namespace {

uint64_t GenerationArg(Napi::Value value) {
  if (!value.IsNumber()) return 0;
  double number = value.As<Napi::Number>().DoubleValue();
  return std::isnan(number) || number < 0 ? 0 : static_cast<uint64_t>(number);
}

// One hold taken from JavaScript; release() gives it back once.
struct Hold {
  std::shared_ptr<OstrelFrameProviderState> state;
  IOSurfaceRef surface;
  bool budget;
  std::atomic<bool> released{false};
  void Release() {
    if (!released.exchange(true)) state->ReleaseSurface(surface, budget);
  }
  ~Hold() { Release(); }
};

Napi::Value FrameObject(Napi::Env env, std::shared_ptr<Hold> hold, uint64_t generation, uint32_t width,
                        uint32_t height) {
  Napi::Object frame = Napi::Object::New(env);
  frame.Set("generation", static_cast<double>(generation));
  frame.Set("width", width);
  frame.Set("height", height);
  frame.Set("surfaceId", IOSurfaceGetID(hold->surface));
  auto readStamp = [hold](const Napi::CallbackInfo& info) {
    if (hold->released.load()) throw Napi::Error::New(info.Env(), "the frame was released");
    uint64_t stamp = frame_provider_test::ReadStamp(hold->surface);
    return Napi::Number::New(info.Env(), stamp == UINT64_MAX ? -1.0 : static_cast<double>(stamp));
  };
  // The generation in the pixels now; -1 for torn pixels.
  frame.Set("stampNow", Napi::Function::New(env, readStamp));
  frame.Set("release", Napi::Function::New(env, [hold](const Napi::CallbackInfo&) { hold->Release(); }));
  return frame;
}

// acquire(form, after): form is "current", "latest", "latestWithoutBudget"
// or "next"; null when nothing could be taken.
Napi::Value Acquire(const Napi::CallbackInfo& info, const std::shared_ptr<OstrelFrameProviderState>& state) {
  std::string form = info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  bool budget = true;
  IOSurfaceRef surface = nullptr;
  if (form == "current") {
    surface = state->AcquireSurface(&generation, &width, &height);
  } else if (form == "latest" || form == "latestWithoutBudget") {
    budget = form == "latest";
    surface = state->AcquireLatestSurface(&generation, &width, &height, budget, nullptr);
  } else if (form == "next") {
    surface = state->AcquireNextSurfaceAfter(GenerationArg(info[1]), &generation, &width, &height);
  } else {
    throw Napi::TypeError::New(info.Env(), "unknown acquire form");
  }
  if (!surface) return info.Env().Null();
  auto hold = std::make_shared<Hold>();
  hold->state = state;
  hold->surface = surface;
  hold->budget = budget;
  return FrameObject(info.Env(), std::move(hold), generation, width, height);
}

Napi::Value Status(Napi::Env env, const OstrelFrameProviderState& state) {
  Napi::Object status = Napi::Object::New(env);
  status.Set("live", state.Live());
  status.Set("generation", static_cast<double>(state.Generation()));
  status.Set("surfaceId", state.SurfaceId());
  status.Set("width", state.Width());
  status.Set("height", state.Height());
  status.Set("pixelFormat", state.PixelFormat());
  status.Set("topDown", state.TopDown());
  return status;
}

Napi::Value Consume(const Napi::CallbackInfo& info) {
  auto state = ProviderArg(info[0]);
  Napi::Env env = info.Env();
  Napi::Object consumer = Napi::Object::New(env);
  consumer.Set("status", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 return Status(call.Env(), *state);
               }));
  consumer.Set("acquire", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 return Acquire(call, state);
               }));
  consumer.Set("readerCount", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 return Napi::Number::New(call.Env(), state->ReaderCount(call[0].As<Napi::Number>().Uint32Value()));
               }));
  consumer.Set("history", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 auto generations = state->HistoryGenerations();
                 Napi::Array out = Napi::Array::New(call.Env(), generations.size());
                 for (uint32_t i = 0; i < generations.size(); ++i) out.Set(i, static_cast<double>(generations[i]));
                 return out;
               }));
  consumer.Set("wait", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 uint64_t timeoutNs = GenerationArg(call[1]) * 1000000ull;
                 return Napi::Boolean::New(call.Env(), state->WaitForGenerationAfter(GenerationArg(call[0]), timeoutNs));
               }));
  // The same provider again, as a new handle made by this plug-in.
  consumer.Set("handle", Napi::Function::New(env, [state](const Napi::CallbackInfo& call) {
                 return MakeFrameProviderHandleValue(call.Env(), state);
               }));
  return consumer;
}

// An external carrying no tag, like one a plug-in of another kind makes.
Napi::Value ForeignExternal(const Napi::CallbackInfo& info) {
  static int marker = 0;
  return Napi::External<int>::New(info.Env(), &marker);
}

}  // namespace

void AddReaders(Napi::Env env, Napi::Object exports) {
  exports.Set("consume", Napi::Function::New(env, Consume));
  exports.Set("foreignExternal", Napi::Function::New(env, ForeignExternal));
}

}  // namespace probe

// Conversion of start's arguments: positional numbers the way the host's
// ToInt32 reads them, option keys read only when present and of the wanted
// type.
#include <algorithm>
#include <optional>
#include <string>

#include <qrb/node_args.h>

#include "binding.h"

namespace ProgramCompositor {

namespace {

using qrb::node_args::NumberKey;
using qrb::node_args::StringKey;
using qrb::node_args::ToInt32;
using qrb::node_args::TruthyKey;

double NumberOr(Napi::Value value, double fallback) {
  try {
    return value.ToNumber().DoubleValue();
  } catch (const Napi::Error& e) {
    return fallback;
  }
}

// The transform keys sit in the "transform" object when there is one, else
// in the options themselves.
ProgramTransformOptions ReadTransformOptions(Napi::Object options) {
  Napi::Object source = options;
  if (options.Has("transform")) {
    Napi::Value transform = options.Get("transform");
    if (transform.IsObject()) source = transform.As<Napi::Object>();
  }
  return {
      .rotate = NumberKey(source, "rotate"),
      .scale = NumberKey(source, "scale"),
      .stretchX = NumberKey(source, "stretchX"),
      .stretchY = NumberKey(source, "stretchY"),
      .offsetX = NumberKey(source, "offsetX"),
      .offsetY = NumberKey(source, "offsetY"),
      .cropTop = NumberKey(source, "cropTop"),
      .cropRight = NumberKey(source, "cropRight"),
      .cropBottom = NumberKey(source, "cropBottom"),
      .cropLeft = NumberKey(source, "cropLeft"),
      .fit = StringKey(source, "fit"),
      .background = StringKey(source, "background"),
  };
}

uint32_t SizeArgument(const Napi::CallbackInfo& info, size_t index, uint32_t fallback) {
  if (info.Length() <= index) return fallback;
  int32_t value = ToInt32(NumberOr(info[index], 0));
  return value < 2 ? 1u : static_cast<uint32_t>(value);
}

}  // namespace

uint64_t HostValueToU64(Napi::Value value) {
  return qrb::node_args::ToUint64Saturated(qrb::node_args::CoercedNumberOf(value));
}

StartRequest ReadStartRequest(const Napi::CallbackInfo& info, ProviderRef base, ProviderRef overlay) {
  StartRequest request{.base = std::move(base), .overlay = std::move(overlay)};
  request.width = SizeArgument(info, 2, 1920);
  request.height = SizeArgument(info, 3, 1080);
  Napi::Object options =
      info.Length() > 5 && info[5].IsObject() ? info[5].As<Napi::Object>() : Napi::Object::New(info.Env());
  request.transform = ReadTransformOptions(options);
  request.transitionType = ProgramTransitionType(StringKey(options, "transitionId").value_or("cut"));
  auto duration = NumberKey(options, "durationMs");
  request.durationMs = std::clamp(duration ? ToInt32(*duration) : 0, 0, 3000);
  auto transaction = NumberKey(options, "transactionId");
  request.transactionId = transaction ? qrb::node_args::ToUint64Saturated(*transaction) : 0;
  request.liveOverlay = request.overlay && TruthyKey(options, "liveOverlay");
  request.strictBaseCadence = TruthyKey(options, "strictBaseCadence");
  if (info.Length() > 4) request.fps = std::clamp(ToInt32(NumberOr(info[4], 0)), 1, 60);
  if (options.Has("frameToken"))
    request.frameToken = qrb::node_args::ToUint64Saturated(NumberOr(options.Get("frameToken"), 0));
  request.deferTransition = TruthyKey(options, "deferTransition");
  return request;
}

}  // namespace ProgramCompositor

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

using qrb::node_args::CoercedNumberOf;
using qrb::node_args::NumberKey;
using qrb::node_args::StringKey;
using qrb::node_args::ToInt32;
using qrb::node_args::ToUint64Saturated;
using qrb::node_args::TruthyKey;

// Reads the host runtime may fail (a throwing getter or valueOf): a failed
// read gives its fallback and the call goes on; the first error is kept for
// the binding to throw once the start is done.
class FallbackReads {
 public:
  explicit FallbackReads(Napi::Value* firstError) : firstError_(firstError) {}

  template <class T, class Read>
  T Or(T fallback, Read read) {
    try {
      return read();
    } catch (const Napi::Error& e) {
      if (firstError_->IsEmpty()) *firstError_ = e.Value();
      return fallback;
    }
  }
  std::optional<double> Number(Napi::Value object, const char* key) {
    return Or(std::optional<double>{}, [&] { return NumberKey(object, key); });
  }
  std::optional<std::string> String(Napi::Value object, const char* key) {
    return Or(std::optional<std::string>{}, [&] { return StringKey(object, key); });
  }
  bool Truthy(Napi::Value object, const char* key) {
    return Or(false, [&] { return TruthyKey(object, key); });
  }

 private:
  Napi::Value* firstError_;
};

// The transform keys sit in the "transform" object when there is one, else
// in the options themselves.
ProgramTransformOptions ReadTransformOptions(Napi::Object options, FallbackReads& reads) {
  Napi::Object source = reads.Or(options, [&] {
    Napi::Value transform = options.Has("transform") ? options.Get("transform") : Napi::Value();
    return !transform.IsEmpty() && transform.IsObject() ? transform.As<Napi::Object>() : options;
  });
  // Read in the order the placement is worked out: rotation, fit, scale...
  auto rotate = reads.Number(source, "rotate");
  auto fit = reads.String(source, "fit");
  return {
      .rotate = rotate,
      .scale = reads.Number(source, "scale"),
      .stretchX = reads.Number(source, "stretchX"),
      .stretchY = reads.Number(source, "stretchY"),
      .offsetX = reads.Number(source, "offsetX"),
      .offsetY = reads.Number(source, "offsetY"),
      .cropTop = reads.Number(source, "cropTop"),
      .cropRight = reads.Number(source, "cropRight"),
      .cropBottom = reads.Number(source, "cropBottom"),
      .cropLeft = reads.Number(source, "cropLeft"),
      .fit = fit,
      .background = reads.String(source, "background"),
  };
}

// A positional number read as ToInt32 reads it; 0 when the read fails.
int32_t Int32Argument(const Napi::CallbackInfo& info, size_t index, FallbackReads& reads) {
  return ToInt32(reads.Or(0.0, [&] { return CoercedNumberOf(info[index]); }));
}

uint32_t SizeArgument(const Napi::CallbackInfo& info, size_t index, uint32_t fallback, FallbackReads& reads) {
  if (info.Length() <= index) return fallback;
  int32_t value = Int32Argument(info, index, reads);
  return value < 2 ? 1u : static_cast<uint32_t>(value);
}

}  // namespace

uint64_t HostValueToU64(Napi::Value value) {
  return ToUint64Saturated(CoercedNumberOf(value));
}

StartRequest ReadStartRequest(const Napi::CallbackInfo& info, ProviderRef base, ProviderRef overlay,
                              Napi::Value* firstError) {
  FallbackReads reads(firstError);
  StartRequest request{.base = std::move(base), .overlay = std::move(overlay)};
  request.width = SizeArgument(info, 2, 1920, reads);
  request.height = SizeArgument(info, 3, 1080, reads);
  Napi::Object options =
      info.Length() > 5 && info[5].IsObject() ? info[5].As<Napi::Object>() : Napi::Object::New(info.Env());
  request.transform = ReadTransformOptions(options, reads);
  request.transitionType = ProgramTransitionType(reads.String(options, "transitionId").value_or("cut"));
  auto duration = reads.Number(options, "durationMs");
  request.durationMs = std::clamp(duration ? ToInt32(*duration) : 0, 0, 3000);
  auto transaction = reads.Number(options, "transactionId");
  request.transactionId = transaction ? ToUint64Saturated(*transaction) : 0;
  // Read whenever an overlay handle was passed, even one without a provider.
  const bool overlayGiven = info.Length() > 1 && info[1].IsExternal();
  request.liveOverlay = overlayGiven && reads.Truthy(options, "liveOverlay");
  request.strictBaseCadence = reads.Truthy(options, "strictBaseCadence");
  request.frameToken = reads.Or(uint64_t{0}, [&] {
    return options.Has("frameToken") ? HostValueToU64(options.Get("frameToken")) : 0;
  });
  request.deferTransition = reads.Truthy(options, "deferTransition");
  return request;
}

int32_t ReadStartFps(const Napi::CallbackInfo& info, Napi::Value* firstError) {
  FallbackReads reads(firstError);
  return info.Length() > 4 ? std::clamp(Int32Argument(info, 4, reads), 1, 60) : 60;
}

}  // namespace ProgramCompositor

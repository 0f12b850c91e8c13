// The binding's conversions between host values and the core: the shared
// argument readers (native view handle, surface id, top-left bounds), the
// answers, native surface handles and shared-texture frames.
#pragma once
#include <napi.h>

#include <optional>
#include <string>

#include "output_view.h"
#include "provider_frames.h"
#include "top_left_bounds.h"

namespace OutputView {

// Argument errors of the shared readers: the call goes on with the reader's
// empty result and the first error reaches the host when the call returns.
class ArgumentErrors {
 public:
  void Add(const char* message) {
    if (!first_) first_ = message;
  }
  // Throws the first recorded error; otherwise answers `value`.
  Napi::Value Finish(Napi::Env env, Napi::Value value) const;

 private:
  std::optional<std::string> first_;
};

// The live view named by a native view handle (a Buffer of at least 8 bytes
// holding a view pointer), or null. Only pointers the window server knows as
// live views are used; anything else gives no view.
NS::View* ViewFromHandleBuffer(const Napi::Value& value, ArgumentErrors& errors);
std::string ReadSurfaceId(const Napi::Value& value, ArgumentErrors& errors);
// Reads {x, y, width, height} against the parent when the core asks for it.
BoundsReader ReadTopLeftBounds(Napi::Env env, Napi::Value bounds, ArgumentErrors& errors);

// A host number as an unsigned 64-bit value: fraction cut off, negative and
// NaN give 0, beyond the range the largest value.

Napi::Value ToHost(Napi::Env env, const NativeResult& result);
Napi::Value ToHost(Napi::Env env, const NativeValue& value);

// A new External holding a new native surface handle of `view`, or null.
Napi::Value MakeNativeSurfaceHandle(Napi::Env env, NS::View* view);

// The host's shared-texture frame object for one reader hold.
Napi::Value MakeSharedTextureFrame(Napi::Env env, SharedTextureHold hold);

}  // namespace OutputView

// Display clock controls for JavaScript tests: display-link and Metal
// display-link failures and stalls, dropped drawables, refresh periods.
#include <sim/display_clocks.h>

#include "controls.h"

namespace {

namespace dc = qrb::sim::display_clocks;

unsigned Count(const Napi::CallbackInfo& info, size_t i, unsigned fallback = 1) {
  return info.Length() > i && info[i].IsNumber() ? info[i].As<Napi::Number>().Uint32Value() : fallback;
}

int32_t Status(const Napi::CallbackInfo& info, size_t i) {
  return info.Length() > i && info[i].IsNumber() ? info[i].As<Napi::Number>().Int32Value() : kCVReturnError;
}

Napi::Value FailDisplayLinkCreations(const Napi::CallbackInfo& info) {
  dc::FailNextDisplayLinkCreations(Count(info, 0), Status(info, 1));
  return info.Env().Undefined();
}

Napi::Value FailDisplayLinkStarts(const Napi::CallbackInfo& info) {
  dc::FailNextDisplayLinkStarts(Count(info, 0), Status(info, 1));
  return info.Env().Undefined();
}

Napi::Value RunningDisplayLinks(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), dc::RunningDisplayLinks());
}

Napi::Value FailMetalDisplayLinkCreations(const Napi::CallbackInfo& info) {
  dc::FailNextMetalDisplayLinkCreations(Count(info, 0));
  return info.Env().Undefined();
}

Napi::Value StallMetalDisplayLinks(const Napi::CallbackInfo& info) {
  dc::SetMetalDisplayLinksStalled(info.Length() < 1 || info[0].ToBoolean().Value());
  return info.Env().Undefined();
}

Napi::Value InvalidateMetalDisplayLinkUpdates(const Napi::CallbackInfo& info) {
  dc::InvalidateNextMetalDisplayLinkUpdates(Count(info, 0));
  return info.Env().Undefined();
}

Napi::Value ActiveMetalDisplayLinks(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), dc::ActiveMetalDisplayLinks());
}

Napi::Value DiscardDrawables(const Napi::CallbackInfo& info) {
  dc::DiscardNextDrawables(Count(info, 0));
  return info.Env().Undefined();
}

Napi::Value RefreshPeriodNs(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), double(dc::RefreshPeriodNs(Count(info, 0, 0))));
}

Napi::Value ResetDisplayClocks(const Napi::CallbackInfo& info) {
  dc::Reset();
  return info.Env().Undefined();
}

}  // namespace

void AddDisplayClockControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"failDisplayLinkCreations", FailDisplayLinkCreations},
      {"failDisplayLinkStarts", FailDisplayLinkStarts},
      {"runningDisplayLinks", RunningDisplayLinks},
      {"failMetalDisplayLinkCreations", FailMetalDisplayLinkCreations},
      {"stallMetalDisplayLinks", StallMetalDisplayLinks},
      {"invalidateMetalDisplayLinkUpdates", InvalidateMetalDisplayLinkUpdates},
      {"activeMetalDisplayLinks", ActiveMetalDisplayLinks},
      {"discardDrawables", DiscardDrawables},
      {"refreshPeriodNs", RefreshPeriodNs},
      {"resetDisplayClocks", ResetDisplayClocks},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

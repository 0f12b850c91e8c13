// Controls of the studio window's system for JavaScript tests: the
// application object and camera housings, animation groups, images as the
// host hands them out, running applications and the window list, the lid,
// automation consent and code identity, and system-health readings.
#include <AppKit/AppKit.hpp>
#include <sim/ambient_light.h>
#include <sim/appkit.h>
#include <sim/applications.h>
#include <sim/automation.h>
#include <sim/power.h>
#include <sim/system_health.h>
#include <sim/user_defaults.h>

#include <algorithm>
#include <cstring>

#include "controls.h"

namespace {

using Info = Napi::CallbackInfo;

Napi::Object Options(const Info& info, size_t i) {
  return info.Length() > i && info[i].IsObject() ? info[i].As<Napi::Object>() : Napi::Object::New(info.Env());
}

std::optional<std::string> OptionalText(Napi::Object o, const char* key) {
  Napi::Value v = o.Get(key);
  if (v.IsString()) return v.As<Napi::String>().Utf8Value();
  return std::nullopt;
}

double Number(Napi::Object o, const char* key, double fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : fallback;
}

double NumberArg(const Info& info, size_t i) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "number required");
  return info[i].As<Napi::Number>().DoubleValue();
}

std::string TextArg(const Info& info, size_t i) {
  if (info.Length() <= i || !info[i].IsString()) throw Napi::TypeError::New(info.Env(), "string required");
  return info[i].As<Napi::String>().Utf8Value();
}

Napi::Value Undefined(const Info& info) { return info.Env().Undefined(); }

// The window of the live view a handle Buffer names; throws otherwise.
NS::Window* WindowArg(const Info& info, size_t i) {
  uintptr_t value = 0;
  if (info.Length() > i && info[i].IsBuffer() && info[i].As<Napi::Buffer<uint8_t>>().Length() >= 8)
    std::memcpy(&value, info[i].As<Napi::Buffer<uint8_t>>().Data(), 8);
  NS::View* view = NS::View::fromHandle(reinterpret_cast<void*>(value));
  if (!view || !view->window()) throw Napi::Error::New(info.Env(), "no window at that handle");
  return view->window();
}

// Style, movability, collection behaviour, key state, visibility and place
// in the window order (0: back) of a handle's window.
Napi::Value WindowStyle(const Info& info) {
  NS::Window* w = WindowArg(info, 0);
  auto o = Napi::Object::New(info.Env());
  o.Set("styleMask", double(w->styleMask()));
  o.Set("movable", w->isMovable());
  o.Set("collectionBehavior", double(w->collectionBehavior()));
  o.Set("key", w->isKeyWindow());
  o.Set("visible", w->isVisible());
  const auto all = NS::Window::windows();
  o.Set("order", double(std::find(all.begin(), all.end(), w) - all.begin()));
  o.Set("windows", double(all.size()));
  return o;
}

Napi::Value SetWindowStyle(const Info& info) {
  NS::Window* w = WindowArg(info, 0);
  Napi::Object o = Options(info, 1);
  if (o.Get("styleMask").IsNumber()) w->setStyleMask(NS::UInteger(Number(o, "styleMask", 0)));
  if (o.Get("movable").IsBoolean()) w->setMovable(o.Get("movable").ToBoolean());
  if (o.Get("collectionBehavior").IsNumber()) w->setCollectionBehavior(NS::UInteger(Number(o, "collectionBehavior", 0)));
  return Undefined(info);
}

Napi::Value ResetStudioSystem(const Info& info) {
  qrb::sim::appkit::Reset();
  qrb::sim::applications::Reset();
  qrb::sim::power::Reset();
  qrb::sim::automation::Reset();
  qrb::sim::system_health::Reset();
  qrb::sim::ambient_light::Reset();
  qrb::sim::user_defaults::Reset();
  return Undefined(info);
}

Napi::Value SetApplicationActive(const Info& info) {
  qrb::sim::appkit::SetApplicationActive(info.Length() > 0 && info[0].ToBoolean());
  return Undefined(info);
}

Napi::Value PresentationOptions(const Info& info) {
  return Napi::Number::New(info.Env(), double(NS::Application::sharedApplication()->presentationOptions()));
}

Napi::Value SetPresentationOptions(const Info& info) {
  NS::Application::sharedApplication()->setPresentationOptions(NS::UInteger(NumberArg(info, 0)));
  return Undefined(info);
}

Napi::Value FailNextPresentationOptions(const Info& info) {
  std::optional<std::string> reason;
  if (info.Length() > 0 && info[0].IsString()) reason = info[0].As<Napi::String>().Utf8Value();
  qrb::sim::appkit::FailNextPresentationOptions(reason);
  return Undefined(info);
}

Napi::Value SetCameraHousing(const Info& info) {
  Napi::Object o = Options(info, 1);
  qrb::sim::appkit::SetCameraHousing(uint32_t(NumberArg(info, 0)),
                                     {.left = Number(o, "left", 0), .width = Number(o, "width", 0),
                                      .depth = Number(o, "depth", 0)});
  return Undefined(info);
}

Napi::Value AnimationGroups(const Info& info) {
  const auto r = qrb::sim::appkit::AnimationGroups();
  auto o = Napi::Object::New(info.Env());
  o.Set("count", r.count);
  o.Set("duration", r.duration);
  o.Set("timing", r.timing);
  o.Set("frameChanges", r.frameChanges);
  return o;
}

// A host image handle: an 8-byte Buffer holding an NS::Image pointer; the
// image lives until releaseImage.
Napi::Value CreateImage(const Info& info) {
  const uint32_t w = uint32_t(NumberArg(info, 0)), h = uint32_t(NumberArg(info, 1));
  NS::Image* image = NS::Image::createWithPixels(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0xff));
  if (!image) throw Napi::Error::New(info.Env(), "image size refused");
  auto b = Napi::Buffer<uint8_t>::New(info.Env(), 8);
  const auto value = reinterpret_cast<uintptr_t>(image);
  std::memcpy(b.Data(), &value, 8);
  return b;
}

Napi::Value ReleaseImage(const Info& info) {
  if (info.Length() < 1 || !info[0].IsBuffer()) throw Napi::TypeError::New(info.Env(), "image handle required");
  uintptr_t value = 0;
  std::memcpy(&value, info[0].As<Napi::Buffer<uint8_t>>().Data(), 8);
  if (NS::Image* image = NS::Image::fromHandle(reinterpret_cast<void*>(value))) image->release();
  return Undefined(info);
}

Napi::Value LiveImageCount(const Info& info) { return Napi::Number::New(info.Env(), double(NS::Image::liveCount())); }

Napi::Value AddApplication(const Info& info) {
  Napi::Object o = Options(info, 0);
  qrb::sim::applications::AddApplication({.pid = pid_t(Number(o, "pid", 0)),
                                          .bundleId = OptionalText(o, "bundleId"),
                                          .name = OptionalText(o, "name"),
                                          .executable = OptionalText(o, "executable"),
                                          .policy = long(Number(o, "policy", 0)),
                                          .terminated = o.Get("terminated").ToBoolean()});
  return Undefined(info);
}

Napi::Value RemoveApplication(const Info& info) {
  qrb::sim::applications::RemoveApplication(pid_t(NumberArg(info, 0)));
  return Undefined(info);
}

Napi::Value ActivateApplication(const Info& info) {
  qrb::sim::applications::Activate(pid_t(NumberArg(info, 0)));
  return Undefined(info);
}

Napi::Value AddInstalledApplication(const Info& info) {
  qrb::sim::applications::AddInstalledApplication(TextArg(info, 0), TextArg(info, 1));
  return Undefined(info);
}

Napi::Value AddAppWindow(const Info& info) {
  Napi::Object o = Options(info, 0);
  const uint32_t n = qrb::sim::applications::AddWindow(
      {.ownerPid = pid_t(Number(o, "ownerPid", 0)),
       .ownerName = OptionalText(o, "ownerName").value_or(""),
       .name = OptionalText(o, "name").value_or(""),
       .bounds = CGRectMake(Number(o, "x", 0), Number(o, "y", 0), Number(o, "width", 800), Number(o, "height", 600)),
       .layer = int(Number(o, "layer", 0)),
       .alpha = Number(o, "alpha", 1),
       .onScreen = !o.Has("onScreen") || o.Get("onScreen").ToBoolean(),
       .validBounds = !o.Has("validBounds") || o.Get("validBounds").ToBoolean(),
       .listedNumber = uint32_t(Number(o, "listedNumber", 0))});
  return Napi::Number::New(info.Env(), n);
}

Napi::Value RemoveAppWindow(const Info& info) {
  return Napi::Boolean::New(info.Env(), qrb::sim::applications::RemoveWindow(uint32_t(NumberArg(info, 0))));
}

Napi::Value RaiseAppWindow(const Info& info) {
  return Napi::Boolean::New(info.Env(), qrb::sim::applications::RaiseWindow(uint32_t(NumberArg(info, 0))));
}

Napi::Value SetRootDomainPresent(const Info& info) {
  qrb::sim::power::SetRootDomainPresent(info.Length() > 0 && info[0].ToBoolean());
  return Undefined(info);
}

// true / false: the lid's state; null: no lid.
Napi::Value SetLid(const Info& info) {
  std::optional<bool> closed;
  if (info.Length() > 0 && info[0].IsBoolean()) closed = info[0].As<Napi::Boolean>().Value();
  qrb::sim::power::SetLid(closed);
  return Undefined(info);
}

Napi::Value SendClamshellMessage(const Info& info) {
  qrb::sim::power::SendClamshellMessage(uintptr_t(NumberArg(info, 0)));
  return Undefined(info);
}

Napi::Value FailNextPowerStep(const Info& info) {
  const std::string step = TextArg(info, 0);
  if (step == "port") qrb::sim::power::FailNextNotificationPort();
  else if (step == "interest") qrb::sim::power::FailNextInterestRegistration();
  else throw Napi::TypeError::New(info.Env(), "step must be port or interest");
  return Undefined(info);
}

Napi::Value InterestRegistrations(const Info& info) {
  return Napi::Number::New(info.Env(), qrb::sim::power::InterestRegistrations());
}

Napi::Value SetAutomationConsent(const Info& info) {
  const std::string bundle = TextArg(info, 0), consent = TextArg(info, 1);
  using C = qrb::sim::automation::Consent;
  if (consent == "granted") qrb::sim::automation::SetConsent(bundle, C::kGranted);
  else if (consent == "denied") qrb::sim::automation::SetConsent(bundle, C::kDenied);
  else if (consent == "not-asked") qrb::sim::automation::SetConsent(bundle, C::kNotAsked);
  else throw Napi::TypeError::New(info.Env(), "consent must be granted, denied or not-asked");
  if (info.Length() > 2 && info[2].IsBoolean())
    qrb::sim::automation::SetAnswerWhenAsked(bundle, info[2].As<Napi::Boolean>().Value());
  return Undefined(info);
}

Napi::Value ForceAutomationStatus(const Info& info) {
  std::optional<int32_t> status;
  if (info.Length() > 1 && info[1].IsNumber()) status = info[1].As<Napi::Number>().Int32Value();
  qrb::sim::automation::ForceStatus(TextArg(info, 0), status);
  return Undefined(info);
}

Napi::Value AutomationPrompts(const Info& info) {
  return Napi::Number::New(info.Env(), qrb::sim::automation::Prompts());
}

// A Buffer: the hash; null: no hash; false: no code object at all.
Napi::Value SetCodeIdentity(const Info& info) {
  if (info.Length() > 0 && info[0].IsBuffer()) {
    auto b = info[0].As<Napi::Buffer<uint8_t>>();
    qrb::sim::automation::SetCodeIdentity(std::vector<uint8_t>(b.Data(), b.Data() + b.Length()));
  } else {
    const bool available = !(info.Length() > 0 && info[0].IsBoolean() && !info[0].As<Napi::Boolean>().Value());
    qrb::sim::automation::SetCodeIdentity(std::nullopt, available);
  }
  return Undefined(info);
}

Napi::Value SetMemoryPressure(const Info& info) {
  qrb::sim::system_health::SetMemoryPressure(int(NumberArg(info, 0)));
  return Undefined(info);
}

Napi::Value SetSysctlAvailable(const Info& info) {
  qrb::sim::system_health::SetSysctlAvailable(TextArg(info, 0), info.Length() > 1 && info[1].ToBoolean());
  return Undefined(info);
}

Napi::Value SetHostStatisticsAvailable(const Info& info) {
  qrb::sim::system_health::SetHostStatisticsAvailable(info.Length() > 0 && info[0].ToBoolean());
  return Undefined(info);
}

Napi::Value RefuseProcessUsage(const Info& info) {
  qrb::sim::system_health::RefuseProcessUsage(pid_t(NumberArg(info, 0)), int(NumberArg(info, 1)));
  return Undefined(info);
}

// [{product, usagePage, usage, temperature}]; temperature may be Infinity
// or absent (no event).
Napi::Value SetTemperatureSensors(const Info& info) {
  std::vector<qrb::sim::system_health::Sensor> sensors;
  if (info.Length() > 0 && info[0].IsArray()) {
    Napi::Array a = info[0].As<Napi::Array>();
    for (uint32_t i = 0; i < a.Length(); ++i) {
      Napi::Object o = a.Get(i).As<Napi::Object>();
      qrb::sim::system_health::Sensor s{.product = OptionalText(o, "product"),
                                        .usagePage = int(Number(o, "usagePage", 0xff00)),
                                        .usage = int(Number(o, "usage", 5)),
                                        .temperature = std::nullopt};
      if (o.Get("temperature").IsNumber()) s.temperature = o.Get("temperature").As<Napi::Number>().DoubleValue();
      sensors.push_back(std::move(s));
    }
  }
  qrb::sim::system_health::SetTemperatureSensors(std::move(sensors));
  return Undefined(info);
}

}  // namespace

void AddStudioSystemControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"resetStudioSystem", ResetStudioSystem},
      {"setApplicationActive", SetApplicationActive},
      {"presentationOptions", PresentationOptions},
      {"setPresentationOptions", SetPresentationOptions},
      {"failNextPresentationOptions", FailNextPresentationOptions},
      {"setCameraHousing", SetCameraHousing},
      {"animationGroups", AnimationGroups},
      {"windowStyle", WindowStyle},
      {"setWindowStyle", SetWindowStyle},
      {"createImage", CreateImage},
      {"releaseImage", ReleaseImage},
      {"liveImageCount", LiveImageCount},
      {"addApplication", AddApplication},
      {"removeApplication", RemoveApplication},
      {"activateApplication", ActivateApplication},
      {"addInstalledApplication", AddInstalledApplication},
      {"addAppWindow", AddAppWindow},
      {"removeAppWindow", RemoveAppWindow},
      {"raiseAppWindow", RaiseAppWindow},
      {"setRootDomainPresent", SetRootDomainPresent},
      {"setLid", SetLid},
      {"sendClamshellMessage", SendClamshellMessage},
      {"failNextPowerStep", FailNextPowerStep},
      {"interestRegistrations", InterestRegistrations},
      {"setAutomationConsent", SetAutomationConsent},
      {"forceAutomationStatus", ForceAutomationStatus},
      {"automationPrompts", AutomationPrompts},
      {"setCodeIdentity", SetCodeIdentity},
      {"setMemoryPressure", SetMemoryPressure},
      {"setSysctlAvailable", SetSysctlAvailable},
      {"setHostStatisticsAvailable", SetHostStatisticsAvailable},
      {"refuseProcessUsage", RefuseProcessUsage},
      {"setTemperatureSensors", SetTemperatureSensors},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

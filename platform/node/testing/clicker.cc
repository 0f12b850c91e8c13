// Controls of the clicker's system for JavaScript tests: HID devices and
// their injected values, the HID managers, the event services' mappings in
// the shared store, event taps and what reaches the front application, and
// the input-monitoring and accessibility answers. Registry ids travel as
// decimal strings (they may exceed 2^53).
#include <sim/event_taps.h>
#include <sim/hid.h>
#include <sim/input_permissions.h>

#include <cstdlib>

#include "controls.h"

namespace {

using Info = Napi::CallbackInfo;
namespace hid = qrb::sim::hid;
namespace taps = qrb::sim::event_taps;
namespace perms = qrb::sim::input_permissions;

uint64_t IdOf(Napi::Value v) {
  if (v.IsBigInt()) {
    bool lossless = false;
    return v.As<Napi::BigInt>().Uint64Value(&lossless);
  }
  if (v.IsString()) return std::strtoull(v.As<Napi::String>().Utf8Value().c_str(), nullptr, 10);
  if (v.IsNumber()) return uint64_t(v.As<Napi::Number>().Int64Value());
  return 0;
}

uint64_t IdArg(const Info& info, size_t i) {
  if (info.Length() <= i) throw Napi::TypeError::New(info.Env(), "registry id required");
  return IdOf(info[i]);
}

Napi::String IdText(Napi::Env env, uint64_t id) { return Napi::String::New(env, std::to_string(id)); }

std::optional<int64_t> OptionalNumber(Napi::Object o, const char* key) {
  Napi::Value v = o.Get(key);
  if (v.IsNumber()) return v.As<Napi::Number>().Int64Value();
  return std::nullopt;
}

std::optional<std::string> OptionalText(Napi::Object o, const char* key) {
  Napi::Value v = o.Get(key);
  if (v.IsString()) return v.As<Napi::String>().Utf8Value();
  return std::nullopt;
}

uint32_t Unsigned(Napi::Object o, const char* key, uint32_t fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().Uint32Value() : fallback;
}

// {vendorId, productId, locationId, transport, product, serial, uniqueId,
//  builtIn, primaryUsagePage, primaryUsage, elements: [{type, usagePage, usage}],
//  registryId, serviceId, eventService, otherDescendants, unreadableDescendant, failCreate}
Napi::Value AttachHidDevice(const Info& info) {
  if (info.Length() < 1 || !info[0].IsObject()) throw Napi::TypeError::New(info.Env(), "device object required");
  Napi::Object o = info[0].As<Napi::Object>();
  hid::Device d;
  d.vendorId = OptionalNumber(o, "vendorId");
  d.productId = OptionalNumber(o, "productId");
  d.locationId = OptionalNumber(o, "locationId");
  d.transport = OptionalText(o, "transport");
  d.product = OptionalText(o, "product");
  d.serial = OptionalText(o, "serial");
  d.uniqueId = OptionalText(o, "uniqueId");
  d.primaryUsagePage = Unsigned(o, "primaryUsagePage", 1);
  d.primaryUsage = Unsigned(o, "primaryUsage", 6);
  if (o.Get("builtIn").IsBoolean()) d.builtIn = o.Get("builtIn").ToBoolean();
  if (o.Get("elements").IsArray()) {
    auto list = o.Get("elements").As<Napi::Array>();
    for (uint32_t i = 0; i < list.Length(); ++i) {
      Napi::Object e = list.Get(i).As<Napi::Object>();
      d.elements.push_back({.type = Unsigned(e, "type", 2), .usagePage = Unsigned(e, "usagePage", 0),
                            .usage = Unsigned(e, "usage", 0)});
    }
  }
  d.registryId = IdOf(o.Get("registryId"));
  d.serviceId = IdOf(o.Get("serviceId"));
  if (o.Get("eventService").IsBoolean()) d.eventService = o.Get("eventService").ToBoolean();
  if (o.Get("otherDescendants").IsArray()) {
    auto list = o.Get("otherDescendants").As<Napi::Array>();
    for (uint32_t i = 0; i < list.Length(); ++i) d.otherDescendants.push_back(IdOf(list.Get(i)));
  }
  d.unreadableDescendant = o.Get("unreadableDescendant").ToBoolean();
  d.failCreate = o.Get("failCreate").ToBoolean();
  const uint64_t id = hid::Attach(d);
  auto out = Napi::Object::New(info.Env());
  out.Set("registryId", IdText(info.Env(), id));
  if (auto service = hid::ServiceOf(id)) out.Set("serviceId", IdText(info.Env(), *service));
  return out;
}

Napi::Value DetachHidDevice(const Info& info) { return Napi::Boolean::New(info.Env(), hid::Detach(IdArg(info, 0))); }

// (registryId, usagePage, usage, value, type?)
Napi::Value InjectHidValue(const Info& info) {
  if (info.Length() < 4) throw Napi::TypeError::New(info.Env(), "id, usage page, usage and value required");
  std::optional<uint32_t> type;
  if (info.Length() > 4 && info[4].IsNumber()) type = info[4].As<Napi::Number>().Uint32Value();
  return Napi::Boolean::New(info.Env(), hid::Inject(IdArg(info, 0), info[1].As<Napi::Number>().Uint32Value(),
                                                    info[2].As<Napi::Number>().Uint32Value(),
                                                    info[3].As<Napi::Number>().Int64Value(), type));
}

Napi::Value ResetClickerSystem(const Info& info) {
  hid::Reset();
  taps::Reset();
  perms::Reset();
  return info.Env().Undefined();
}

Napi::Value FailNextHidManagerCreate(const Info& info) {
  hid::FailNextManagerCreate();
  return info.Env().Undefined();
}

Napi::Value FailNextHidManagerOpen(const Info& info) {
  hid::FailNextManagerOpen(info.Length() > 0 && info[0].IsNumber() ? info[0].As<Napi::Number>().Int32Value() : -1);
  return info.Env().Undefined();
}

Napi::Value SetHidRegistryReadable(const Info& info) {
  hid::SetRegistryReadable(info.Length() > 0 && info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value HidManagers(const Info& info) {
  const auto managers = hid::Managers();
  auto list = Napi::Array::New(info.Env(), managers.size());
  for (uint32_t i = 0; i < managers.size(); ++i) {
    auto o = Napi::Object::New(info.Env());
    o.Set("open", managers[i].open);
    o.Set("seized", managers[i].seized);
    o.Set("scheduled", managers[i].scheduled);
    o.Set("options", double(managers[i].options));
    o.Set("devices", double(managers[i].devices));
    list.Set(i, o);
  }
  return list;
}

// [{id, mapping (JSON text or null), setAttempts, refusedSets}]
Napi::Value HidServices(const Info& info) {
  const auto services = hid::Services();
  auto list = Napi::Array::New(info.Env(), services.size());
  for (uint32_t i = 0; i < services.size(); ++i) {
    auto o = Napi::Object::New(info.Env());
    o.Set("id", IdText(info.Env(), services[i].id));
    o.Set("mapping", services[i].mappingJson ? Napi::Value(Napi::String::New(info.Env(), *services[i].mappingJson))
                                             : info.Env().Null());
    o.Set("setAttempts", services[i].setAttempts);
    o.Set("refusedSets", services[i].refusedSets);
    list.Set(i, o);
  }
  return list;
}

// (serviceId, JSON text or null)
Napi::Value SetServiceMapping(const Info& info) {
  std::optional<std::string> json;
  if (info.Length() > 1 && info[1].IsString()) json = info[1].As<Napi::String>().Utf8Value();
  return Napi::Boolean::New(info.Env(), hid::SetMapping(IdArg(info, 0), json));
}

Napi::Value RefuseMappingSets(const Info& info) {
  const int count = info.Length() > 1 && info[1].IsNumber() ? info[1].As<Napi::Number>().Int32Value() : -1;
  return Napi::Boolean::New(info.Env(), hid::RefuseMappingSets(IdArg(info, 0), count));
}

Napi::Value FailNextEventTap(const Info& info) {
  taps::FailNextTapCreate();
  return info.Env().Undefined();
}

Napi::Value FailNextEventTapSource(const Info& info) {
  taps::FailNextTapSource();
  return info.Env().Undefined();
}

// ({type, hidEvent (default true), sender})
Napi::Value PostHidEvent(const Info& info) {
  Napi::Object o = info.Length() > 0 && info[0].IsObject() ? info[0].As<Napi::Object>() : Napi::Object::New(info.Env());
  const bool hasHid = !o.Get("hidEvent").IsBoolean() || o.Get("hidEvent").ToBoolean();
  taps::PostHidEvent(Unsigned(o, "type", kCGEventKeyDown), hasHid, IdOf(o.Get("sender")));
  return info.Env().Undefined();
}

Napi::Value DisableEventTaps(const Info& info) {
  taps::DisableTaps(info.Length() > 0 && info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value EventTaps(const Info& info) {
  const auto all = taps::Taps();
  auto list = Napi::Array::New(info.Env(), all.size());
  for (uint32_t i = 0; i < all.size(); ++i) {
    auto o = Napi::Object::New(info.Env());
    o.Set("enabled", all[i].enabled);
    o.Set("valid", all[i].valid);
    o.Set("onMainRunLoop", all[i].onMainRunLoop);
    o.Set("location", double(all[i].location));
    o.Set("options", double(all[i].options));
    o.Set("allEvents", all[i].mask == ~uint64_t(0));
    list.Set(i, o);
  }
  return list;
}

Napi::Value FrontApplicationEvents(const Info& info) {
  const auto events = taps::FrontApplicationEvents();
  auto list = Napi::Array::New(info.Env(), events.size());
  for (uint32_t i = 0; i < events.size(); ++i) {
    auto o = Napi::Object::New(info.Env());
    o.Set("pid", double(events[i].pid));
    o.Set("bundleId", events[i].bundleId);
    o.Set("type", double(events[i].type));
    o.Set("hidEvent", events[i].hasHidEvent);
    o.Set("sender", IdText(info.Env(), events[i].sender));
    o.Set("usagePage", double(events[i].usagePage));
    o.Set("usage", double(events[i].usage));
    o.Set("value", double(events[i].value));
    list.Set(i, o);
  }
  return list;
}

Napi::Value EventCounts(const Info& info) {
  auto o = Napi::Object::New(info.Env());
  o.Set("dropped", double(taps::DroppedEvents()));
  o.Set("remapped", double(taps::RemappedKeys()));
  return o;
}

std::optional<bool> Answer(const Info& info) {
  if (info.Length() > 0 && info[0].IsBoolean()) return info[0].ToBoolean();
  return std::nullopt;
}

Napi::Value SetInputMonitoring(const Info& info) {
  const std::string word = info.Length() > 0 && info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  perms::SetInputMonitoring(word == "granted" ? 0 : word == "denied" ? 1 : 2);
  return info.Env().Undefined();
}

Napi::Value SetInputMonitoringAnswer(const Info& info) {
  perms::SetInputMonitoringAnswer(Answer(info));
  return info.Env().Undefined();
}

Napi::Value SetAccessibilityTrusted(const Info& info) {
  perms::SetAccessibilityTrusted(info.Length() > 0 && info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value SetAccessibilityAnswer(const Info& info) {
  perms::SetAccessibilityAnswer(Answer(info));
  return info.Env().Undefined();
}

Napi::Value PermissionRequests(const Info& info) {
  auto o = Napi::Object::New(info.Env());
  o.Set("inputMonitoring", perms::InputMonitoringRequests());
  o.Set("accessibility", perms::AccessibilityPrompts());
  return o;
}

}  // namespace

void AddClickerControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"resetClickerSystem", ResetClickerSystem},
      {"attachHidDevice", AttachHidDevice},
      {"detachHidDevice", DetachHidDevice},
      {"injectHidValue", InjectHidValue},
      {"failNextHidManagerCreate", FailNextHidManagerCreate},
      {"failNextHidManagerOpen", FailNextHidManagerOpen},
      {"setHidRegistryReadable", SetHidRegistryReadable},
      {"hidManagers", HidManagers},
      {"hidServices", HidServices},
      {"setServiceMapping", SetServiceMapping},
      {"refuseMappingSets", RefuseMappingSets},
      {"failNextEventTap", FailNextEventTap},
      {"failNextEventTapSource", FailNextEventTapSource},
      {"postHidEvent", PostHidEvent},
      {"disableEventTaps", DisableEventTaps},
      {"eventTaps", EventTaps},
      {"frontApplicationEvents", FrontApplicationEvents},
      {"eventCounts", EventCounts},
      {"setInputMonitoring", SetInputMonitoring},
      {"setInputMonitoringAnswer", SetInputMonitoringAnswer},
      {"setAccessibilityTrusted", SetAccessibilityTrusted},
      {"setAccessibilityAnswer", SetAccessibilityAnswer},
      {"permissionRequests", PermissionRequests},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

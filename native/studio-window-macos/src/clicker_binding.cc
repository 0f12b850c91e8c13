// The clicker exports: receivers and permission, and capture with its
// status and presentation-window exception. Capture failures are Errors
// with `code` (CLICKER_…), a Russian `message` and `nativeStatus`.
#include "clicker_binding.h"

#include <AppKit/NSView.hpp>
#include <qrb/node_args.h>
#include <sim/private_functions.h>

#include "clicker_capture.h"

namespace studio_window {

namespace {

using Info = Napi::CallbackInfo;
using qrb_clicker::Device;
using qrb_clicker::State;

// The window server's HID event functions, looked up once at load, for the
// clicker's event filter; either may be missing.
const qrb_clicker::SenderFunctions sender_functions{
    .copyHidEvent = reinterpret_cast<qrb_clicker::SenderFunctions::CopyHidEvent>(
        qrb_private_dlsym_default("CGEventCopyIOHIDEvent")),
    .senderId =
        reinterpret_cast<qrb_clicker::SenderFunctions::SenderId>(qrb_private_dlsym_default("IOHIDEventGetSenderID")),
};

Napi::Value Fail(Napi::Env env, const std::string& code, const std::string& message, int32_t status) {
  Napi::Error e = Napi::Error::New(env, message);
  e.Set("code", Napi::String::New(env, code));
  e.Set("nativeStatus", Napi::Number::New(env, status));
  throw e;
}

// Hands capture events to the host's callback on its thread.
class ClickerSink : public qrb_clicker::EventSink {
 public:
  explicit ClickerSink(Napi::ThreadSafeFunction tsfn) : tsfn_(tsfn) {}
  bool queue(std::unique_ptr<qrb_clicker::Event> event) override {
    if (tsfn_.NonBlockingCall(event.get(), &ClickerSink::Deliver) != napi_ok) return false;
    event.release();
    return true;
  }
  void close(bool abort) override {
    if (abort)
      tsfn_.Abort();
    else
      tsfn_.Release();
  }

 private:
  static void Deliver(Napi::Env env, Napi::Function callback, qrb_clicker::Event* raw) {
    std::unique_ptr<qrb_clicker::Event> event(raw);
    if (!env || !callback) return;
    auto o = Napi::Object::New(env);
    o.Set("type", event->type);
    o.Set("deviceId", event->deviceId);
    if (event->type == "input") {
      o.Set("usagePage", double(event->usagePage));
      o.Set("usage", double(event->usage));
      o.Set("value", double(event->value));
    } else if (event->type == "device") {
      o.Set("connectedCount", double(event->connectedCount));
    } else {
      o.Set("code", event->code);
      o.Set("message", event->message);
    }
    callback.Call(env.Undefined(), {o});
  }
  Napi::ThreadSafeFunction tsfn_;
};

Device ReceiverOf(Napi::Object o) {
  Device d;
  using namespace qrb::node_args;
  d.vendorId = ToUint32(NumberKey(o, "vendorId").value_or(0));
  d.productId = ToUint32(NumberKey(o, "productId").value_or(0));
  d.locationId = ToUint32(NumberKey(o, "locationId").value_or(0));
  d.transport = StringKey(o, "transport").value_or("");
  d.serial = StringKey(o, "serial").value_or("");
  d.uniqueId = StringKey(o, "uniqueId").value_or("");
  d.name = StringKey(o, "name").value_or("");
  Napi::Value builtIn = o.Get("builtIn");
  // A receiver that does not say it is external counts as built in.
  d.builtIn = !builtIn.IsBoolean() || builtIn.As<Napi::Boolean>().Value();
  d.id = qrb_clicker::keyFor(d);
  return d;
}

Napi::Value Devices(const Info& info) {
  Napi::Env env = info.Env();
  const auto receivers = qrb_clicker::listReceivers();
  auto list = Napi::Array::New(env, receivers.size());
  for (uint32_t i = 0; i < receivers.size(); ++i) {
    const Device& d = receivers[i];
    auto o = Napi::Object::New(env);
    o.Set("id", d.id);
    o.Set("vendorId", double(d.vendorId));
    o.Set("productId", double(d.productId));
    o.Set("locationId", double(d.locationId));
    o.Set("transport", d.transport);
    o.Set("name", d.name);
    o.Set("serial", d.serial);
    o.Set("uniqueId", d.uniqueId);
    o.Set("builtIn", d.builtIn);
    o.Set("interfaces", double(d.interfaces));
    list.Set(i, o);
  }
  return list;
}

Napi::Value Permission(const Info& info) {
  const bool request = qrb::node_args::BooleanAt(info, 0).value_or(false);
  return Napi::String::New(info.Env(), qrb_clicker::permission(request));
}

Napi::Value Start(const Info& info) {
  Napi::Env env = info.Env();
  auto* state = static_cast<State*>(info.Data());
  if (!NS::Thread::isMainThread() || info.Length() < 2 || !info[0].IsObject() || !info[1].IsFunction())
    return Fail(env, "CLICKER_HID_ARGUMENT", "Не выбран приёмник кликера.", 0);
  Napi::Object receiver = info[0].As<Napi::Object>();
  const Device device = ReceiverOf(receiver);
  const std::string id = qrb::node_args::StringKey(receiver, "id").value_or("");
  Napi::Function callback = info[1].As<Napi::Function>();
  std::optional<Napi::Error> sinkFailure;
  auto makeSink = [&]() -> std::unique_ptr<qrb_clicker::EventSink> {
    try {
      auto tsfn = Napi::ThreadSafeFunction::New(env, callback, "QRB Студия — кликер", 256, 1);
      tsfn.Unref(env);
      return std::make_unique<ClickerSink>(tsfn);
    } catch (const Napi::Error& e) {
      sinkFailure = e;
      return nullptr;
    }
  };
  uint32_t connected = 0;
  const auto failure = state->start(device, id, makeSink, &connected);
  if (sinkFailure) throw *sinkFailure;
  if (failure) return Fail(env, failure->code, failure->message, failure->nativeStatus);
  auto o = Napi::Object::New(env);
  o.Set("active", true);
  o.Set("connectedCount", double(connected));
  return o;
}

Napi::Value Stop(const Info& info) {
  static_cast<State*>(info.Data())->stop();
  return info.Env().Undefined();
}

Napi::Value StatusExport(const Info& info) {
  Napi::Env env = info.Env();
  const qrb_clicker::Status s = static_cast<State*>(info.Data())->status();
  auto o = Napi::Object::New(env);
  o.Set("active", s.active);
  o.Set("mode", "device-key-map-and-hid-sender");
  o.Set("keyServices", double(s.keyServices));
  o.Set("watchdogPid", double(s.watchdogPid));
  o.Set("restored", s.restored);
  o.Set("blocked", double(s.blocked));
  o.Set("foreign", double(s.foreign));
  o.Set("unknown", double(s.unknown));
  o.Set("rawInputs", double(s.rawInputs));
  auto ids = Napi::Array::New(env, s.senderIds.size());
  uint32_t i = 0;
  for (uint64_t id : s.senderIds) ids.Set(i++, std::to_string(id));
  o.Set("senderIds", ids);
  return o;
}

Napi::Value PowerPointWindow(const Info& info) {
  const uint32_t window = qrb::node_args::ToUint32(qrb::node_args::NumberAt(info, 0).value_or(0));
  static_cast<State*>(info.Data())->setAllowedWindow(window);
  return info.Env().Undefined();
}

void ClickerCleanup(void* data) { delete static_cast<State*>(data); }

}  // namespace

void InstallClicker(Napi::Env env, Napi::Object exports, ExportInstaller install) {
  auto* state = new State(sender_functions);
  napi_add_env_cleanup_hook(env, ClickerCleanup, state);
  install(env, exports, "clickerHidDevices", Devices, nullptr);
  install(env, exports, "clickerHidPermission", Permission, nullptr);
  install(env, exports, "clickerHidStart", Start, state);
  install(env, exports, "clickerHidStop", Stop, state);
  install(env, exports, "clickerHidStatus", StatusExport, state);
  install(env, exports, "clickerHidPowerPointWindow", PowerPointWindow, state);
}

}  // namespace studio_window

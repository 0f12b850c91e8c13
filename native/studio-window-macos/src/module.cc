// Module registration (the clicker exports are in clicker_binding.cc) and the
// window, focus, lid and probe exports of qrb_studio_window. The window
// exports throw TypeErrors for bad arguments and otherwise Errors that carry
// only a message; the probes answer through Promises that do not reject.
#include <AppKit/NSView.hpp>
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>
#include <unistd.h>

#include <atomic>

#include "app_focus.h"
#include "clicker_binding.h"
#include "lid_monitor.h"
#include "operator_chrome.h"
#include "probes.h"
#include "studio_transition.h"
#include "window_handle.h"
#include "window_preparation.h"

namespace {

using namespace studio_window;
using Info = Napi::CallbackInfo;

// Set while an environment is being torn down: transition completions then
// settle nothing.
std::atomic<bool> environment_closing{false};

struct FocusHolder {
  std::shared_ptr<AppFocusObserver> observer = std::make_shared<AppFocusObserver>();
};
struct LidHolder {
  std::shared_ptr<LidStateMonitor> monitor = std::make_shared<LidStateMonitor>();
};

// The window of the handle in the first argument, or null (with the
// TypeError thrown for a bad handle).
NS::Window* Window(const Info& info) {
  if (!NS::Thread::isMainThread() || info.Length() < 1 || !info[0].IsBuffer())
    throw Napi::TypeError::New(info.Env(), "Studio NSWindow handle on main thread required");
  auto handle = info[0].As<Napi::Buffer<uint8_t>>();
  const HandleWindow h = WindowFromHandle(handle.Data(), handle.Length());
  if (h.error != HandleError::kNone) throw Napi::TypeError::New(info.Env(), "Invalid Studio window handle");
  return h.window;
}

bool BooleanArg(const Info& info, size_t i, const char* message) {
  return qrb::node_args::RequireBoolean(info, i, [message](Napi::Env env) { throw Napi::TypeError::New(env, message); });
}

Napi::Object RectObject(Napi::Env env, CGRect r) {
  auto o = Napi::Object::New(env);
  o.Set("x", r.origin.x);
  o.Set("y", r.origin.y);
  o.Set("width", r.size.width);
  o.Set("height", r.size.height);
  return o;
}

Napi::Value Settled(Napi::Env env, bool resolve, const char* message) {
  auto deferred = Napi::Promise::Deferred::New(env);
  if (resolve)
    deferred.Resolve(env.Undefined());
  else
    deferred.Reject(Napi::Error::New(env, message).Value());
  return deferred.Promise();
}

Napi::Value Transition(const Info& info) {
  NS::Window* window = Window(info);
  if (!window) return info.Env().Null();
  if (info.Length() < 3 || !info[1].IsBoolean() || !info[2].IsNumber())
    throw Napi::TypeError::New(info.Env(), "expanded and duration required");
  Napi::Env env = info.Env();
  const bool expand = info[1].As<Napi::Boolean>().Value();
  const double milliseconds = info[2].As<Napi::Number>().DoubleValue();
  const void* snapshot = nullptr;
  if (info.Length() > 3 && info[3].IsBuffer()) {
    auto b = info[3].As<Napi::Buffer<uint8_t>>();
    snapshot = PointerFromBytes(b.Data(), b.Length());
  }
  auto deferred = std::make_shared<Napi::Promise::Deferred>(env);
  auto done = [env, deferred](bool alive) {
    if (environment_closing) return;
    Napi::HandleScope scope(env);
    if (alive)
      deferred->Resolve(env.Undefined());
    else
      deferred->Reject(Napi::Error::New(env, "STUDIO_WINDOW_CLOSED").Value());
  };
  switch (StartTransition(window, expand, milliseconds, snapshot, done)) {
    case TransitionStart::kBusy: throw Napi::Error::New(env, "STUDIO_WINDOW_TRANSITION_BUSY");
    case TransitionStart::kAlreadyThere: return Settled(env, true, nullptr);
    case TransitionStart::kSnapshotRequired: return Settled(env, false, "STUDIO_WINDOW_SNAPSHOT_REQUIRED");
    case TransitionStart::kNoScreen: return Settled(env, false, "STUDIO_WINDOW_SCREEN_UNAVAILABLE");
    case TransitionStart::kStarted: break;
  }
  return deferred->Promise();
}

Napi::Value SetOperatorSystemChromeHiddenExport(const Info& info) {
  NS::Window* window = Window(info);
  if (!window) return info.Env().Null();
  const bool hidden = BooleanArg(info, 1, "Operator system chrome state required");
  ChromeAnswer a;
  try {
    a = SetOperatorSystemChromeHidden(window, hidden);
  } catch (const ChromeError& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
  auto o = Napi::Object::New(info.Env());
  o.Set("hidden", a.hidden);
  o.Set("options", double(a.options));
  o.Set("effective", double(a.effective));
  return o;
}

Napi::Value OperatorCameraCutoutExport(const Info& info) {
  NS::Window* window = Window(info);
  if (!window) return info.Env().Null();
  const auto cut = OperatorCameraCutout(window);
  if (!cut) return info.Env().Null();
  auto o = Napi::Object::New(info.Env());
  o.Set("left", cut->left);
  o.Set("width", cut->width);
  o.Set("depth", cut->depth);
  return o;
}

Napi::Value GuardPreparationExport(const Info& info) {
  NS::Window* window = Window(info);
  if (!window) return info.Env().Null();
  const GuardAnswer a = GuardPreparation(window, BooleanArg(info, 1, "guard state required"));
  auto o = Napi::Object::New(info.Env());
  o.Set("guarded", a.guarded);
  o.Set("level", double(a.level));
  o.Set("behavior", double(a.behavior));
  return o;
}

Napi::Value InspectExport(const Info& info) {
  NS::Window* window = Window(info);
  if (!window) return info.Env().Null();
  const InspectReport r = Inspect(window);
  auto o = Napi::Object::New(info.Env());
  o.Set("beforeReveal", r.beforeReveal);
  o.Set("afterReveal", r.afterReveal);
  o.Set("normalFrame", r.normalFrame);
  o.Set("actualFrame", r.actualFrame);
  o.Set("expanded", r.expanded);
  o.Set("busy", r.busy);
  o.Set("guarded", r.guarded);
  o.Set("level", double(r.level));
  o.Set("behavior", double(r.behavior));
  if (r.animationFrame) o.Set("animationFrame", RectObject(info.Env(), *r.animationFrame));
  return o;
}

Napi::Value WatchAppFocus(const Info& info) {
  auto* holder = static_cast<FocusHolder*>(info.Data());
  holder->observer->stop();
  if (info.Length() < 1 || !info[0].IsFunction()) return info.Env().Undefined();
  Napi::Env env = info.Env();
  auto callback = std::make_shared<Napi::FunctionReference>(Napi::Persistent(info[0].As<Napi::Function>()));
  holder->observer->watch([env, callback](bool presentation, const FrontmostApp& app) {
    Napi::HandleScope scope(env);
    auto record = Napi::Object::New(env);
    record.Set("bundleId", app.bundleId);
    record.Set("windowId", double(app.windowId));
    callback->Value().Call(env.Undefined(), {Napi::Boolean::New(env, presentation), record});
  });
  return env.Undefined();
}

// Hands lid events to the host's callback on its thread.
class LidSink : public LidEventSink {
 public:
  explicit LidSink(Napi::ThreadSafeFunction tsfn) : tsfn_(tsfn) {}
  ~LidSink() override { tsfn_.Release(); }
  bool Queue(std::unique_ptr<LidEvent> event) override {
    if (tsfn_.NonBlockingCall(event.get(), &LidSink::Deliver) != napi_ok) return false;
    event.release();
    return true;
  }

 private:
  static void Deliver(Napi::Env env, Napi::Function callback, LidEvent* raw) {
    std::unique_ptr<LidEvent> event(raw);
    if (env && callback && *event->active) callback.Call(env.Undefined(), {Napi::Boolean::New(env, event->closed)});
  }
  Napi::ThreadSafeFunction tsfn_;
};

Napi::Object WatchResult(Napi::Env env, const std::shared_ptr<LidStateMonitor>& monitor,
                         const LidStateMonitor::Started& started) {
  std::weak_ptr<LidStateMonitor> weak = monitor;
  WatchFlag flag = started.active;
  auto o = Napi::Object::New(env);
  o.Set("closed", started.closed);
  o.Set("read", Napi::Function::New(env, [weak, flag](const Info& info) -> Napi::Value {
          auto m = weak.lock();
          const auto closed = m ? m->read(flag) : std::nullopt;
          return closed ? Napi::Value(Napi::Boolean::New(info.Env(), *closed)) : info.Env().Null();
        }, "read"));
  o.Set("stop", Napi::Function::New(env, [weak, flag](const Info& info) -> Napi::Value {
          if (auto m = weak.lock()) m->stop(flag);
          return info.Env().Undefined();
        }, "stop"));
  return o;
}

Napi::Value WatchLicenseLid(const Info& info) {
  Napi::Env env = info.Env();
  if (!NS::Thread::isMainThread() || info.Length() < 1 || !info[0].IsFunction()) return env.Null();
  auto* holder = static_cast<LidHolder*>(info.Data());
  std::optional<Napi::Error> failure;
  auto started = holder->monitor->start([&]() -> std::unique_ptr<LidEventSink> {
    try {
      auto tsfn = Napi::ThreadSafeFunction::New(env, info[0].As<Napi::Function>(), "QRB license lid", 0, 1);
      tsfn.Unref(env);
      return std::make_unique<LidSink>(tsfn);
    } catch (const Napi::Error& e) {
      failure = e;
      return nullptr;
    }
  });
  if (failure) throw *failure;
  if (!started) return env.Null();
  return WatchResult(env, holder->monitor, *started);
}

Napi::Value FrontmostAppInfoExport(const Info& info) {
  const FrontmostApp app = FrontmostAppInfo();
  auto o = Napi::Object::New(info.Env());
  o.Set("bundleId", app.bundleId);
  o.Set("pid", double(app.pid));
  o.Set("windowId", double(app.windowId));
  return o;
}

Napi::Value ListRunningApplicationsExport(const Info& info) {
  const auto apps = ListRunningApplications();
  auto a = Napi::Array::New(info.Env(), apps.size());
  for (uint32_t i = 0; i < apps.size(); ++i) {
    auto o = Napi::Object::New(info.Env());
    o.Set("pid", double(apps[i].pid));
    o.Set("bundleId", apps[i].bundleId);
    o.Set("executable", apps[i].executable);
    o.Set("name", apps[i].name);
    a.Set(i, o);
  }
  return a;
}

// An async work item that settles its Promise on the host's thread.
class PromiseWork : public Napi::AsyncWorker {
 public:
  explicit PromiseWork(Napi::Env env) : Napi::AsyncWorker(env), deferred_(Napi::Promise::Deferred::New(env)) {}
  Napi::Promise Queue() {
    Napi::Promise promise = deferred_.Promise();
    AsyncWorker::Queue();
    return promise;
  }

 protected:
  void OnError(const Napi::Error& e) override { deferred_.Reject(e.Value()); }
  Napi::Promise::Deferred deferred_;
};

class PowerPointAutomationStatus : public PromiseWork {
 public:
  PowerPointAutomationStatus(Napi::Env env, bool prompt) : PromiseWork(env), prompt_(prompt) {}
  void Execute() override {
    presentation_ = AutomationStatus(kPresentationBundleId, prompt_);
    systemEvents_ = AutomationStatus("com.apple.systemevents", prompt_);
  }
  void OnOK() override {
    auto a = Napi::Array::New(Env(), 2);
    a.Set(0u, presentation_);
    a.Set(1u, systemEvents_);
    deferred_.Resolve(a);
  }

 private:
  bool prompt_;
  std::string presentation_ = "unverified", systemEvents_ = "unverified";
};

class ChipTemperatureSample : public PromiseWork {
 public:
  using PromiseWork::PromiseWork;
  void Execute() override { celsius_ = SampleChipTemperature(); }
  void OnOK() override {
    deferred_.Resolve(celsius_ > 0 ? Napi::Value(Napi::Number::New(Env(), celsius_)) : Env().Null());
  }

 private:
  double celsius_ = 0;
};

class SystemHealthSample : public PromiseWork {
 public:
  SystemHealthSample(Napi::Env env, pid_t root) : PromiseWork(env), root_(root) {}
  void Execute() override { report_ = SampleSystemHealth(root_); }
  void OnOK() override;

 private:
  pid_t root_;
  SystemHealthReport report_;
};

void SystemHealthSample::OnOK() {
  Napi::Env env = Env();
  auto o = Napi::Object::New(env);
  if (const auto& m = report_.hostMemory) {
    auto h = Napi::Object::New(env);
    h.Set("pageSize", double(m->pageSize));
    h.Set("totalBytes", double(report_.memoryCapacity));
    h.Set("anonymous", m->anonymous);
    h.Set("wired", m->wired);
    h.Set("compressed", m->compressed);
    h.Set("purgeable", m->purgeable);
    h.Set("free", m->free);
    o.Set("hostMemory", h);
  } else {
    o.Set("hostMemory", env.Null());
  }
  o.Set("memoryCapacityBytes", double(report_.memoryCapacity));
  o.Set("pressure", report_.pressure);
  o.Set("unreadableProcesses", report_.unreadableProcesses);
  auto list = Napi::Array::New(env, report_.processes.size());
  for (uint32_t i = 0; i < report_.processes.size(); ++i) {
    const auto& p = report_.processes[i];
    auto e = Napi::Object::New(env);
    e.Set("pid", p.pid);
    e.Set("name", p.name);
    e.Set("startId", std::to_string(p.startId));
    e.Set("cpuTimeMs", p.cpuTimeMs);
    e.Set("memoryBytes", double(p.memoryBytes));
    list.Set(i, e);
  }
  o.Set("processes", list);
  deferred_.Resolve(o);
}

Napi::Value InspectPowerPointAutomation(const Info& info) {
  const bool prompt = qrb::node_args::BooleanAt(info, 0).value_or(false);
  return (new PowerPointAutomationStatus(info.Env(), prompt))->Queue();
}

Napi::Value PermissionIdentityExport(const Info& info) {
  const auto hash = PermissionIdentity();
  return hash ? Napi::Value(Napi::String::New(info.Env(), *hash)) : info.Env().Null();
}

Napi::Value SampleChipTemperatureExport(const Info& info) { return (new ChipTemperatureSample(info.Env()))->Queue(); }

Napi::Value SampleSystemHealthExport(const Info& info) {
  return (new SystemHealthSample(info.Env(), getpid()))->Queue();
}

void FocusCleanup(void* data) {
  environment_closing = true;
  auto* holder = static_cast<FocusHolder*>(data);
  holder->observer->stop();
  delete holder;
}

void LidCleanup(void* data) {
  auto* holder = static_cast<LidHolder*>(data);
  holder->monitor->stop();
  delete holder;
}

// A platform failure that reaches the host becomes an Error with its text.
template <Napi::Value (*F)(const Info&)>
Napi::Value Guarded(const Info& info) {
  try {
    return F(info);
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
}

void Install(Napi::Env env, Napi::Object exports, const char* name, Napi::Function::Callback fn, void* data) {
  try {
    exports.Set(name, data ? Napi::Function::New(env, fn, name, data) : Napi::Function::New(env, fn));
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
  }
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  environment_closing = false;
  qrb::node_host::Register(env);
  InstallClicker(env, exports, Install);
  auto* focus = new FocusHolder;
  auto* lid = new LidHolder;
  napi_add_env_cleanup_hook(env, FocusCleanup, focus);
  napi_add_env_cleanup_hook(env, LidCleanup, lid);
  const std::pair<const char*, Napi::Function::Callback> windowExports[] = {
      {"transition", Guarded<Transition>},
      {"setOperatorSystemChromeHidden", Guarded<SetOperatorSystemChromeHiddenExport>},
      {"operatorCameraCutout", Guarded<OperatorCameraCutoutExport>},
      {"guardPreparation", Guarded<GuardPreparationExport>},
      {"inspect", Guarded<InspectExport>},
  };
  for (const auto& [name, fn] : windowExports) Install(env, exports, name, fn, nullptr);
  Install(env, exports, "watchAppFocus", Guarded<WatchAppFocus>, focus);
  Install(env, exports, "watchLicenseLid", Guarded<WatchLicenseLid>, lid);
  const std::pair<const char*, Napi::Function::Callback> probeExports[] = {
      {"frontmostAppInfo", Guarded<FrontmostAppInfoExport>},
      {"listRunningApplications", Guarded<ListRunningApplicationsExport>},
      {"inspectPowerPointAutomation", Guarded<InspectPowerPointAutomation>},
      {"permissionIdentity", Guarded<PermissionIdentityExport>},
      {"sampleChipTemperature", Guarded<SampleChipTemperatureExport>},
      {"sampleSystemHealth", Guarded<SampleSystemHealthExport>},
  };
  for (const auto& [name, fn] : probeExports) Install(env, exports, name, fn, nullptr);
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

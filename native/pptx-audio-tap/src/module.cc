// zt_pptx_audio_tap and zt_stream_air_audio_tap: the application-tap
// plug-ins' exports. One source builds both; QRB_APP_TAP_STREAM_BUILD
// selects the stream build. Only startStreamPcmMix raises an error of its
// own; every other failure is in the result.
#include <AppKit/NSWorkspace.hpp>
#include <napi.h>
#include <qrb/node_args.h>
#include <qrb/node_host.h>

#include <array>
#include <cstring>
#include <memory>

#include "app_tap.h"
#include "control_overlay.h"
#include "window_control.h"
#include "window_inventory.h"

namespace {

using namespace qrb::app_tap;
using Info = Napi::CallbackInfo;

#ifdef QRB_APP_TAP_STREAM_BUILD
constexpr Build kBuild = Build::kStream;
constexpr const char* kOverlayViewClass = "ZTDovezaVarControlOverlayView";
#else
constexpr Build kBuild = Build::kPresentation;
constexpr const char* kOverlayViewClass = "ZTPptxControlOverlayView";
#endif

// The taps, devices and stream mix of one environment, which its cleanup
// hook releases and frees.
AppTapCore& Core(const Info& info) { return *static_cast<AppTapCore*>(info.Data()); }

// Stopping the mix waits for an IO callback in progress, so the ring may go
// with the core afterwards.
void ReleaseSystemObjects(void* data) {
  auto* core = static_cast<AppTapCore*>(data);
  core->StopStreamPcmMix();
  core->ReleaseAll();
}

void CleanupCore(void* data) {
  ReleaseSystemObjects(data);
  delete static_cast<AppTapCore*>(data);
}

ControlOverlay& Overlay() {
  static auto* overlay = new ControlOverlay(kOverlayViewClass);
  return *overlay;
}

// Objects autoreleased during one export call go with it.
struct CallPool {
  CallPool() : pool(NS::AutoreleasePool::alloc()->init()) {}
  ~CallPool() { pool->drain(); }
  NS::AutoreleasePool* pool;
};

using qrb::node_args::Missing;

// A number argument; another type leaves the binding's TypeError pending
// (the call throws) and reads as 0.
double NumberArg(const Info& info, size_t i) {
  if (Missing(info, i)) return 0;
  return qrb::node_args::RequireNumber(info, i, [](Napi::Env env) {
    Napi::TypeError::New(env, "A number was expected").ThrowAsJavaScriptException();
  });
}

// A pid: a 64-bit integer reduced to its low 32 bits, signed.
int32_t PidAt(const Info& info, size_t i) {
  if (Missing(info, i) || !info[i].IsNumber()) return int32_t(NumberArg(info, i));
  return int32_t(uint32_t(uint64_t(info[i].As<Napi::Number>().Int64Value())));
}

uint32_t WindowIdAt(const Info& info, size_t i) {
  if (Missing(info, i) || !info[i].IsNumber()) return uint32_t(NumberArg(info, i));
  return info[i].As<Napi::Number>().Uint32Value();
}

bool TruthyAt(const Info& info, size_t i) { return i < info.Length() && info[i].ToBoolean().Value(); }

Napi::Value ResultObject(Napi::Env env, const TapResult& r) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("ok", r.ok);
  o.Set("pid", r.session.pid);
  o.Set("processObject", r.session.processObject);
  o.Set("tap", r.session.tap);
  o.Set("aggregate", r.session.aggregate);
  o.Set("aggregateUID", r.session.aggregateUID);
  o.Set("aggregateName", "Ostrel PPTX Audio " + std::to_string(r.session.pid));
  o.Set("audible", r.session.audible);
  o.Set("status", r.status);
  o.Set("reason", r.reason);
  return o;
}

Napi::Value ListAudioProcessesExport(const Info& info) {
  CallPool pool;
  const auto records = ListAudioProcesses();
  Napi::Array out = Napi::Array::New(info.Env(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("pid", records[i].pid);
    o.Set("processObject", records[i].processObject);
    o.Set("name", records[i].name);
    o.Set("bundleId", records[i].bundleId);
    o.Set("executableName", records[i].executableName);
    o.Set("parentPid", records[i].parentPid);
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value SetAudible(const Info& info) {
  CallPool pool;
  const int32_t pid = PidAt(info, 0);
  const bool audible = TruthyAt(info, 1);
  const bool fallback = kBuild == Build::kPresentation && info.Length() > 2 && info[2].IsBoolean() &&
                        info[2].As<Napi::Boolean>().Value();
  return ResultObject(info.Env(), Core(info).SetAudible(pid, audible, fallback));
}

Napi::Value Release(const Info& info) {
  return Napi::Boolean::New(info.Env(), Core(info).Release(PidAt(info, 0)));
}

Napi::Value ReleaseAll(const Info& info) {
  Core(info).ReleaseAll();
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value CleanupOrphanedAggregates(const Info& info) {
  return Napi::Number::New(info.Env(), Core(info).CleanupOrphanedAggregates());
}

Napi::Value WindowIdsForPidExport(const Info& info) {
  const auto ids = WindowIdsForPid(PidAt(info, 0));
  Napi::Array out = Napi::Array::New(info.Env(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) out.Set(uint32_t(i), ids[i]);
  return out;
}

Napi::Value WindowOwnerExport(const Info& info) {
  CallPool pool;
  const auto owner = OwnerOfWindow(WindowIdAt(info, 0));
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("ok", owner.has_value());
  if (owner) {
    o.Set("pid", owner->pid);
    o.Set("bundleId", owner->bundleId);
    o.Set("name", owner->name);
  }
  return o;
}

Napi::Value ListWindowsExport(const Info& info) {
  CallPool pool;
  const auto windows = ListWindows();
  Napi::Array out = Napi::Array::New(info.Env(), windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowRecord& w = windows[i];
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("windowId", w.windowId);
    o.Set("pid", w.pid);
    o.Set("ownerName", w.ownerName);
    o.Set("bundleId", w.bundleId);
    o.Set("regularApplication", w.regularApplication);
    o.Set("title", w.title);
    o.Set("onScreen", w.onScreen);
    o.Set("width", w.width);
    o.Set("height", w.height);
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value WindowSnapshotPngExport(const Info& info) {
  CallPool pool;
  const auto png = WindowSnapshotPng(WindowIdAt(info, 0));
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("ok", png.has_value());
  if (png) o.Set("png", Napi::Buffer<uint8_t>::Copy(info.Env(), png->data(), png->size()));
  return o;
}

Napi::Value KeepWindowVisibleExport(const Info& info) {
  CallPool pool;
  Napi::Object o = Napi::Object::New(info.Env());
  if (info.Length() == 0) {
    o.Set("ok", false);
    return o;
  }
  const uint32_t windowId = WindowIdAt(info, 0);
  const int32_t expectedPid = PidAt(info, 1);
  const std::string title = Missing(info, 2) ? std::string() : info[2].ToString().Utf8Value();
  const KeepVisibleResult r = KeepWindowVisible(kBuild, windowId, expectedPid, title);
  o.Set("ok", r.ok);
  if (r.found) {
    o.Set("pid", r.pid);
    o.Set("windowId", r.windowId);
    o.Set("minimizedStatus", r.minimizedStatus);
    o.Set("geometryPreserved", true);
  } else if (!r.reason.empty()) {
    o.Set("reason", r.reason);
  }
  return o;
}

Napi::Value PostKeyExport(const Info& info) {
  const int32_t pid = PidAt(info, 0);
  std::string direction;
  if (!Missing(info, 1)) {
    if (info[1].IsString())
      direction = info[1].As<Napi::String>().Utf8Value();
    else
      Napi::TypeError::New(info.Env(), "A string was expected").ThrowAsJavaScriptException();
  }
  return Napi::Boolean::New(info.Env(), PostKey(pid, direction));
}

Napi::Value ActivateApplicationExport(const Info& info) {
  CallPool pool;
  return Napi::Boolean::New(info.Env(), ActivateApplication(PidAt(info, 0)));
}

Napi::Value PostMouseClickExport(const Info& info) {
  if (info.Length() < 2) return Napi::Boolean::New(info.Env(), false);
  const int32_t pid = PidAt(info, 0);
  const uint32_t windowId = WindowIdAt(info, 1);
  const double x = Missing(info, 2) ? 0.5 : NumberArg(info, 2);
  const double y = Missing(info, 3) ? 0.5 : NumberArg(info, 3);
  return Napi::Boolean::New(info.Env(), PostMouseClick(pid, windowId, x, y));
}

Napi::Value BeginControlOverlay(const Info& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 4 || !info[3].IsObject()) return Napi::Boolean::New(env, false);
  const void* handle = nullptr;
  if (info[0].IsBuffer()) {
    auto buffer = info[0].As<Napi::Buffer<uint8_t>>();
    if (buffer.Length() >= 8) std::memcpy(&handle, buffer.Data(), sizeof handle);
  }
  const int32_t pid = PidAt(info, 1);
  const uint32_t windowId = WindowIdAt(info, 2);
  Napi::Object rect = info[3].As<Napi::Object>();
  const OverlayRect r{.x = rect.Get("x").ToNumber().DoubleValue(),
                      .y = rect.Get("y").ToNumber().DoubleValue(),
                      .width = rect.Get("width").ToNumber().DoubleValue(),
                      .height = rect.Get("height").ToNumber().DoubleValue()};
  return Napi::Boolean::New(env, handle && Overlay().Begin(handle, pid, windowId, r));
}

Napi::Value EndControlOverlay(const Info& info) {
  Overlay().End();
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value StartStreamPcmMix(const Info& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsArray()) {
    Napi::TypeError::New(env, "process id array is required").ThrowAsJavaScriptException();
    return env.Null();
  }
  Napi::Array array = info[0].As<Napi::Array>();
  const bool mute = TruthyAt(info, 1);
  const std::string name = qrb::node_args::StringAt(info, 2).value_or("main");
  std::vector<int32_t> pids;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    Napi::Value item = array.Get(i);
    if (item.IsNumber()) pids.push_back(int32_t(uint32_t(uint64_t(item.As<Napi::Number>().Int64Value()))));
  }
  const StreamMixStart r = Core(info).StartStreamPcmMix(pids, mute, name);
  Napi::Object o = Napi::Object::New(env);
  switch (r.outcome) {
    case StreamMixStart::Outcome::kNoProcessObject:
      o.Set("ok", false);
      o.Set("reason", "process-audio-object-not-ready");
      return o;
    case StreamMixStart::Outcome::kTapCreateFailed:
      o.Set("ok", false);
      o.Set("status", r.status);
      o.Set("reason", "process-tap-create-failed");
      return o;
    case StreamMixStart::Outcome::kFormatFailed:
      o.Set("ok", false);
      o.Set("reason", "process-tap-format-failed");
      return o;
    case StreamMixStart::Outcome::kUIDFailed:
      o.Set("ok", false);
      o.Set("reason", "process-tap-uid-failed");
      return o;
    case StreamMixStart::Outcome::kStarted:
      break;
  }
  o.Set("ok", r.status == 0);
  o.Set("status", r.status);
  o.Set("sampleRate", r.sampleRate);
  o.Set("channels", 2);
  o.Set("formatFlags", r.format.mFormatFlags);
  o.Set("bitsPerChannel", r.format.mBitsPerChannel);
  o.Set("bytesPerFrame", r.format.mBytesPerFrame);
  o.Set("processes", r.processes);
  o.Set("exclusiveToSelectedProcesses", true);
  return o;
}

Napi::Value ReadStreamPcm(const Info& info) {
  uint32_t maxFrames = 1024;
  if (info.Length() > 0 && info[0].IsNumber()) {
    const int32_t asked = info[0].As<Napi::Number>().Int32Value();
    maxFrames = asked < 2 ? 1 : asked > int32_t(kMaxStreamReadFrames) ? kMaxStreamReadFrames : uint32_t(asked);
  }
  auto frames = std::make_unique<std::array<float, 2 * kMaxStreamReadFrames>>();
  const StreamMixRead r = Core(info).ReadStreamPcm(maxFrames, frames->data());
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("ok", true);
  o.Set("frames", r.frames);
  o.Set("channels", 2);
  o.Set("sampleRate", r.sampleRate);
  o.Set("pcmFloat32", Napi::Buffer<uint8_t>::Copy(info.Env(), reinterpret_cast<const uint8_t*>(frames->data()),
                                                   size_t(r.frames) * 2 * sizeof(float)));
  o.Set("droppedFrames", double(r.droppedFrames));
  return o;
}

Napi::Value StopStreamPcmMix(const Info& info) {
  Core(info).StopStreamPcmMix();
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  const std::pair<const char*, Napi::Function::Callback> kExports[] = {
      {"listAudioProcesses", ListAudioProcessesExport},
      {"setAudible", SetAudible},
      {"release", Release},
      {"releaseAll", ReleaseAll},
      {"cleanupOrphanedAggregates", CleanupOrphanedAggregates},
      {"windowIdsForPid", WindowIdsForPidExport},
      {"windowOwner", WindowOwnerExport},
      {"listWindows", ListWindowsExport},
      {"windowSnapshotPng", WindowSnapshotPngExport},
      {"keepWindowVisible", KeepWindowVisibleExport},
      {"postKey", PostKeyExport},
      {"activateApplication", ActivateApplicationExport},
      {"postMouseClick", PostMouseClickExport},
      {"beginControlOverlay", BeginControlOverlay},
      {"endControlOverlay", EndControlOverlay},
      {"startStreamPcmMix", StartStreamPcmMix},
      {"readStreamPcm", ReadStreamPcm},
      {"stopStreamPcmMix", StopStreamPcmMix},
  };
  auto* core = new AppTapCore(kBuild);
  for (const auto& [name, fn] : kExports) exports.Set(name, Napi::Function::New(env, fn, name, core));
  napi_add_env_cleanup_hook(env, CleanupCore, core);
  // The audio server keeps taps and devices for other processes: none may
  // outlive a process.exit() either.
  qrb::node_host::OnProcessExit(env, ReleaseSystemObjects, core);
  return exports;
}

}  // namespace

#ifdef QRB_APP_TAP_STREAM_BUILD
NODE_API_MODULE(zt_stream_air_audio_tap, Init)
#else
NODE_API_MODULE(zt_pptx_audio_tap, Init)
#endif

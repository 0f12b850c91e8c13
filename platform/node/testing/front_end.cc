// Controls of the engine front end's system services for JavaScript tests:
// the general pasteboard, the media remote control and Now Playing, the
// touch bar, the unified log capture, the thumbnail generator, the
// ambient-light sensor, the user defaults, the mouse pointer, files the
// system opens with the application and the exit handlers.
#include <AppKit/NSCursor.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <napi.h>
#include <sim/ambient_light.h>
#include <sim/appkit.h>
#include <sim/media_player.h>
#include <sim/pasteboard.h>
#include <sim/process_exit.h>
#include <sim/thumbnails.h>
#include <sim/touch_bar.h>
#include <sim/unified_log.h>
#include <sim/user_defaults.h>

#include <string>
#include <vector>

#include "controls.h"

namespace {

namespace mp = qrb::sim::media_player;

Napi::Value ReadPasteboard(const Napi::CallbackInfo& info) {
  qrb::sim::pasteboard::Contents c = qrb::sim::pasteboard::Read();
  auto out = Napi::Object::New(info.Env());
  out.Set("text", c.text ? Napi::Value(Napi::String::New(info.Env(), *c.text)) : info.Env().Null());
  out.Set("hasImage", !c.png.empty());
  out.Set("changeCount", static_cast<double>(c.changeCount));
  return out;
}

Napi::Value PutPasteboardImage(const Napi::CallbackInfo& info) {
  if (!info[0].IsBuffer()) throw Napi::TypeError::New(info.Env(), "a Buffer of PNG bytes is expected");
  auto buf = info[0].As<Napi::Buffer<unsigned char>>();
  qrb::sim::pasteboard::PutImage(std::vector<unsigned char>(buf.Data(), buf.Data() + buf.Length()));
  return info.Env().Undefined();
}

Napi::Value RefusePasteboardWrites(const Napi::CallbackInfo& info) {
  qrb::sim::pasteboard::RefuseWrites(info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value RemoteCommand(const Napi::CallbackInfo& info) {
  mp::CommandState s = mp::Command(info[0].ToString());
  auto out = Napi::Object::New(info.Env());
  out.Set("enabled", s.enabled);
  out.Set("targets", static_cast<double>(s.targets));
  return out;
}

Napi::Value Status(Napi::Env env, std::optional<MP::RemoteCommandHandlerStatus> s) {
  return s ? Napi::Value(Napi::Number::New(env, static_cast<double>(*s))) : env.Null();
}

Napi::Value FireRemoteCommand(const Napi::CallbackInfo& info) {
  return Status(info.Env(), mp::Fire(info[0].ToString()));
}

Napi::Value FirePlaybackPosition(const Napi::CallbackInfo& info) {
  return Status(info.Env(), mp::FirePosition(info[0].ToNumber().DoubleValue()));
}

Napi::Value NowPlaying(const Napi::CallbackInfo& info) {
  mp::NowPlaying np = mp::ReadNowPlaying();
  auto out = Napi::Object::New(info.Env());
  out.Set("state", static_cast<double>(np.state));
  if (!np.info) {
    out.Set("info", info.Env().Null());
    return out;
  }
  auto dict = Napi::Object::New(info.Env());
  for (const auto& [key, value] : *np.info) {
    if (auto* d = std::get_if<double>(&value)) dict.Set(key, *d);
    if (auto* s = std::get_if<std::string>(&value)) dict.Set(key, *s);
    if (std::holds_alternative<NS::SharedPtr<MP::MediaItemArtwork>>(value)) dict.Set(key, "artwork");
  }
  out.Set("info", dict);
  return out;
}

Napi::Value SetTouchBarVisible(const Napi::CallbackInfo& info) {
  qrb::sim::touch_bar::SetVisible(info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value RequestTouchBarItem(const Napi::CallbackInfo& info) {
  NS::CustomTouchBarItem* item = qrb::sim::touch_bar::RequestItem(info[0].ToString());
  if (!item) return info.Env().Null();
  return Napi::String::New(info.Env(), item->customizationLabel());
}

Napi::Value CaptureUnifiedLog(const Napi::CallbackInfo& info) {
  if (info[0].ToBoolean())
    qrb::sim::unified_log::StartCapture();
  else
    qrb::sim::unified_log::StopCapture();
  return info.Env().Undefined();
}

Napi::Value UnifiedLogEntries(const Napi::CallbackInfo& info) {
  auto entries = qrb::sim::unified_log::Captured();
  auto out = Napi::Array::New(info.Env(), entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    auto e = Napi::Object::New(info.Env());
    e.Set("subsystem", entries[i].subsystem);
    e.Set("category", entries[i].category);
    e.Set("type", static_cast<double>(entries[i].type));
    e.Set("message", entries[i].message);
    out.Set(i, e);
  }
  return out;
}

Napi::Value FailThumbnails(const Napi::CallbackInfo& info) {
  qrb::sim::thumbnails::FailRequests(info[0].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value SetAmbientLight(const Napi::CallbackInfo& info) {
  namespace al = qrb::sim::ambient_light;
  if (!info[0].IsObject()) throw Napi::TypeError::New(info.Env(), "an object { present, left, right } is expected");
  Napi::Object o = info[0].As<Napi::Object>();
  if (o.Has("present")) al::SetPresent(o.Get("present").ToBoolean());
  if (o.Has("left") || o.Has("right"))
    al::SetReadings(uint64_t(o.Get("left").ToNumber().DoubleValue()), uint64_t(o.Get("right").ToNumber().DoubleValue()));
  if (o.Get("failNextOpen").ToBoolean()) al::FailNextOpen();
  if (o.Get("failNextReading").ToBoolean()) al::FailNextReading();
  return Napi::Number::New(info.Env(), al::OpenConnections());
}

// Sets a user default (null removes it); answers the value read back.
Napi::Value UserDefault(const Napi::CallbackInfo& info) {
  if (!info[0].IsString()) throw Napi::TypeError::New(info.Env(), "a key is expected");
  const std::string key = info[0].As<Napi::String>();
  NS::UserDefaults* defaults = NS::UserDefaults::standardUserDefaults();
  if (info.Length() > 1 && info[1].IsNull()) defaults->removeObjectForKey(key.c_str());
  else if (info.Length() > 1) defaults->setObject(key.c_str(), info[1].ToString());
  std::optional<std::string> v = defaults->stringForKey(key.c_str());
  return v ? Napi::Value(Napi::String::New(info.Env(), *v)) : info.Env().Null();
}

Napi::Value ResetUserDefaults(const Napi::CallbackInfo& info) {
  qrb::sim::user_defaults::Reset();
  return info.Env().Undefined();
}

// Moves the mouse pointer; answers whether the cursor is hidden until the
// mouse moves.
Napi::Value SetMouseLocation(const Napi::CallbackInfo& info) {
  if (info.Length() >= 2) {
    qrb::sim::appkit::SetMouseLocation(CGPoint{info[0].ToNumber().DoubleValue(), info[1].ToNumber().DoubleValue()});
  }
  return Napi::Boolean::New(info.Env(), NS::Cursor::hiddenUntilMouseMoves());
}

Napi::Value LiveTouchBars(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), qrb::sim::touch_bar::LiveCount());
}

// The system opens the URLs (an array of texts) with the application.
Napi::Value OpenURLs(const Napi::CallbackInfo& info) {
  if (!info[0].IsArray()) throw Napi::TypeError::New(info.Env(), "an array of URLs is expected");
  Napi::Array list = info[0].As<Napi::Array>();
  std::vector<std::string> urls;
  for (uint32_t i = 0; i < list.Length(); i++) urls.push_back(list.Get(i).ToString());
  qrb::sim::appkit::OpenURLs(std::move(urls));
  return info.Env().Undefined();
}

// Runs the exit handlers now; how many ran.
Napi::Value RunExitHandlers(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), qrb::sim::process_exit::RunExitHandlers());
}

}  // namespace

void AddFrontEndControls(Napi::Env env, Napi::Object exports) {
  exports.Set("setAmbientLight", Napi::Function::New(env, SetAmbientLight));
  exports.Set("userDefault", Napi::Function::New(env, UserDefault));
  exports.Set("resetUserDefaults", Napi::Function::New(env, ResetUserDefaults));
  exports.Set("setMouseLocation", Napi::Function::New(env, SetMouseLocation));
  exports.Set("readPasteboard", Napi::Function::New(env, ReadPasteboard));
  exports.Set("putPasteboardImage", Napi::Function::New(env, PutPasteboardImage));
  exports.Set("refusePasteboardWrites", Napi::Function::New(env, RefusePasteboardWrites));
  exports.Set("remoteCommand", Napi::Function::New(env, RemoteCommand));
  exports.Set("fireRemoteCommand", Napi::Function::New(env, FireRemoteCommand));
  exports.Set("firePlaybackPosition", Napi::Function::New(env, FirePlaybackPosition));
  exports.Set("nowPlaying", Napi::Function::New(env, NowPlaying));
  exports.Set("setTouchBarVisible", Napi::Function::New(env, SetTouchBarVisible));
  exports.Set("requestTouchBarItem", Napi::Function::New(env, RequestTouchBarItem));
  exports.Set("liveTouchBars", Napi::Function::New(env, LiveTouchBars));
  exports.Set("openURLs", Napi::Function::New(env, OpenURLs));
  exports.Set("runExitHandlers", Napi::Function::New(env, RunExitHandlers));
  exports.Set("captureUnifiedLog", Napi::Function::New(env, CaptureUnifiedLog));
  exports.Set("unifiedLogEntries", Napi::Function::New(env, UnifiedLogEntries));
  exports.Set("failThumbnails", Napi::Function::New(env, FailThumbnails));
}

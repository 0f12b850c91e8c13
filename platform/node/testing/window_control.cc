// Controls of what other applications receive and show, for JavaScript
// tests: events posted to processes, accessibility windows, activations,
// clicks of the simulated user, this process's windows (panels included),
// and the content of window screenshots.
#include <AppKit/AppKit.hpp>
#include <sim/screencapturekit.h>
#include <sim/window_control.h>

#include "controls.h"

namespace {

namespace wc = qrb::sim::window_control;
using Info = Napi::CallbackInfo;

double NumberAt(const Info& info, size_t i) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "number required");
  return info[i].As<Napi::Number>().DoubleValue();
}

double Field(Napi::Object o, const char* key, double fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : fallback;
}

Napi::Value PostedEvents(const Info& info) {
  const auto events = wc::PostedEvents(pid_t(NumberAt(info, 0)));
  Napi::Array out = Napi::Array::New(info.Env(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("type", events[i].type);
    o.Set("keyCode", double(events[i].keyCode));
    o.Set("x", events[i].location.x);
    o.Set("y", events[i].location.y);
    o.Set("button", events[i].button);
    o.Set("clickState", double(events[i].clickState));
    out.Set(uint32_t(i), o);
  }
  return out;
}

wc::AccessibilityWindow WindowOf(Napi::Object o) {
  wc::AccessibilityWindow w;
  const std::string kind = o.Get("numberKind").IsString() ? o.Get("numberKind").As<Napi::String>().Utf8Value() : "";
  if (kind == "text") w.numberKind = wc::AccessibilityWindow::NumberKind::kText;
  if (kind == "unreadable") w.numberKind = wc::AccessibilityWindow::NumberKind::kUnreadable;
  w.number = int64_t(Field(o, "number", 0));
  if (o.Get("title").IsString()) w.title = o.Get("title").As<Napi::String>().Utf8Value();
  w.minimized = o.Get("minimized").ToBoolean();
  w.minimizeError = AXError(Field(o, "minimizeError", 0));
  return w;
}

// (pid, {windows: [...] | "error" | "notArray", windowsError})
Napi::Value SetAccessibilityApplication(const Info& info) {
  const pid_t pid = pid_t(NumberAt(info, 0));
  if (info.Length() < 2 || !info[1].IsObject()) throw Napi::TypeError::New(info.Env(), "application object required");
  Napi::Object o = info[1].As<Napi::Object>();
  wc::AccessibilityApplication app;
  Napi::Value windows = o.Get("windows");
  if (windows.IsArray()) {
    Napi::Array list = windows.As<Napi::Array>();
    for (uint32_t i = 0; i < list.Length(); ++i)
      app.windows.push_back(WindowOf(list.Get(i).IsObject() ? list.Get(i).As<Napi::Object>() : Napi::Object::New(info.Env())));
  } else if (windows.IsString() && windows.As<Napi::String>().Utf8Value() == "notArray") {
    app.windowsKind = wc::AccessibilityApplication::WindowsKind::kNotArray;
  } else {
    app.windowsKind = wc::AccessibilityApplication::WindowsKind::kError;
    app.windowsError = AXError(Field(o, "windowsError", kAXErrorCannotComplete));
  }
  wc::SetAccessibilityApplication(pid, app);
  return info.Env().Undefined();
}

Napi::Value AccessibilityWindows(const Info& info) {
  const auto windows = wc::AccessibilityWindows(pid_t(NumberAt(info, 0)));
  Napi::Array out = Napi::Array::New(info.Env(), windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("number", double(windows[i].number));
    o.Set("title", windows[i].title ? Napi::Value(Napi::String::New(info.Env(), *windows[i].title)) : info.Env().Null());
    o.Set("minimized", windows[i].minimized);
    out.Set(uint32_t(i), o);
  }
  return out;
}

Napi::Value MinimizeSets(const Info& info) {
  return Napi::Number::New(info.Env(), wc::MinimizeSets(pid_t(NumberAt(info, 0))));
}

Napi::Value Activations(const Info& info) {
  const auto list = wc::Activations();
  Napi::Array out = Napi::Array::New(info.Env(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("pid", list[i].pid);
    o.Set("options", double(list[i].options));
    out.Set(uint32_t(i), o);
  }
  return out;
}

// (x, y) in Cocoa screen coordinates.
Napi::Value ClickScreen(const Info& info) {
  const wc::ClickResult r = wc::ClickScreen(CGPoint{NumberAt(info, 0), NumberAt(info, 1)});
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("windowNumber", double(r.windowNumber));
  o.Set("delivered", r.delivered);
  o.Set("activated", r.activated);
  return o;
}

Napi::Object Rect(Napi::Env env, CGRect r) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("x", r.origin.x);
  o.Set("y", r.origin.y);
  o.Set("width", r.size.width);
  o.Set("height", r.size.height);
  return o;
}

// This process's windows, back to front, with what panels are made of.
Napi::Value NativeWindows(const Info& info) {
  Napi::Env env = info.Env();
  const auto windows = NS::Window::windows();
  Napi::Array out = Napi::Array::New(env, windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    NS::Window* w = windows[i];
    Napi::Object o = Napi::Object::New(env);
    o.Set("windowNumber", double(w->windowNumber()));
    o.Set("frame", Rect(env, w->frame()));
    o.Set("visible", w->isVisible());
    o.Set("level", double(w->level()));
    o.Set("styleMask", double(w->styleMask()));
    o.Set("collectionBehavior", double(w->collectionBehavior()));
    o.Set("opaque", w->isOpaque());
    o.Set("hasShadow", w->hasShadow());
    o.Set("hidesOnDeactivate", w->hidesOnDeactivate());
    o.Set("releasedWhenClosed", w->isReleasedWhenClosed());
    o.Set("backgroundAlpha", w->backgroundColor() ? Napi::Value(Napi::Number::New(env, CGColorGetAlpha(w->backgroundColor())))
                                                  : env.Null());
    if (NS::View* v = w->contentView()) {
      Napi::Object c = Napi::Object::New(env);
      c.Set("className", v->className());
      c.Set("frame", Rect(env, v->frame()));
      c.Set("autoresizingMask", double(v->autoresizingMask()));
      c.Set("opaque", v->isOpaque());
      o.Set("contentView", c);
    }
    out.Set(uint32_t(i), o);
  }
  return out;
}

// (windowId, width, height, Buffer of BGRA pixels)
Napi::Value SetWindowContent(const Info& info) {
  if (info.Length() < 4 || !info[3].IsBuffer()) throw Napi::TypeError::New(info.Env(), "pixel Buffer required");
  auto pixels = info[3].As<Napi::Buffer<uint8_t>>();
  qrb::sim::screencapturekit::SetWindowContent(uint32_t(NumberAt(info, 0)), uint32_t(NumberAt(info, 1)),
                                               uint32_t(NumberAt(info, 2)),
                                               std::vector<uint8_t>(pixels.Data(), pixels.Data() + pixels.Length()));
  return info.Env().Undefined();
}

Napi::Value FailNextScreenshot(const Info& info) {
  qrb::sim::screencapturekit::FailNextScreenshot(long(NumberAt(info, 0)),
                                                 info.Length() > 1 && info[1].IsString() ? info[1].As<Napi::String>().Utf8Value() : "");
  return info.Env().Undefined();
}

Napi::Value ScreenshotCount(const Info& info) {
  return Napi::Number::New(info.Env(), qrb::sim::screencapturekit::ScreenshotCount());
}

Napi::Value WindowControlReset(const Info& info) {
  wc::Reset();
  return info.Env().Undefined();
}

}  // namespace

void AddWindowControlControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"postedEvents", PostedEvents},
      {"setAccessibilityApplication", SetAccessibilityApplication},
      {"accessibilityWindows", AccessibilityWindows},
      {"minimizeSets", MinimizeSets},
      {"activations", Activations},
      {"clickScreen", ClickScreen},
      {"nativeWindows", NativeWindows},
      {"setWindowContent", SetWindowContent},
      {"failNextScreenshot", FailNextScreenshot},
      {"screenshotCount", ScreenshotCount},
      {"windowControlReset", WindowControlReset},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

// Window server controls for JavaScript tests: displays (hot-plug, mirroring,
// configuration faults), windows and views made as the host makes them, view
// handles as the host hands them out, model read-outs and display pictures.
// Screen rectangles say their coordinate system: a display's cgOrigin and
// cgBounds are Core Graphics', a window's cocoaFrame is Cocoa's.
#include <AppKit/AppKit.hpp>
#include <QuartzCore/QuartzCore.hpp>
#include <sim/private_functions.h>
#include <sim/window_server.h>

#include <cstring>
#include <string>

#include "controls.h"

namespace {

namespace ws = qrb::sim::window_server;

double Num(Napi::Object o, const char* key, double fallback) {
  Napi::Value v = o.Get(key);
  return v.IsNumber() ? v.As<Napi::Number>().DoubleValue() : fallback;
}

bool Bool(Napi::Object o, const char* key, bool fallback) {
  Napi::Value v = o.Get(key);
  return v.IsBoolean() ? v.As<Napi::Boolean>().Value() : fallback;
}

std::string Str(Napi::Object o, const char* key, const std::string& fallback) {
  Napi::Value v = o.Get(key);
  return v.IsString() ? v.As<Napi::String>().Utf8Value() : fallback;
}

Napi::Object OptionsArg(const Napi::CallbackInfo& info, size_t i) {
  return info.Length() > i && info[i].IsObject() ? info[i].As<Napi::Object>() : Napi::Object::New(info.Env());
}

CGRect RectArg(Napi::Object o) {
  return CGRectMake(Num(o, "x", 0), Num(o, "y", 0), Num(o, "width", 100), Num(o, "height", 100));
}

// Screen rectangles are named by their coordinate system, so that a caller
// cannot pass one where the other is meant:
constexpr const char* kCocoa = "Cocoa: origin at the bottom left of the main display, y up";
constexpr const char* kCoreGraphics = "Core Graphics: origin at the top left of the main display, y down";

// `o[key]`, an {x, y, width, height} object in the coordinate system that
// `system` describes; a TypeError when it is missing or the options also
// carry a bare x, y, width or height.
CGRect NamedRectArg(Napi::Env env, Napi::Object o, const char* key, const char* system, const char* control) {
  for (const char* bare : {"x", "y", "width", "height"})
    if (o.Has(bare))
      throw Napi::TypeError::New(env, std::string(control) + ": give the rectangle as " + key + " (" + system +
                                          "), not as a bare " + bare);
  Napi::Value v = o.Get(key);
  if (!v.IsObject())
    throw Napi::TypeError::New(env, std::string(control) + ": " + key + " {x, y, width, height} required (" + system +
                                        ")");
  return RectArg(v.As<Napi::Object>());
}

Napi::Buffer<uint8_t> HandleOf(Napi::Env env, const void* pointer) {
  auto b = Napi::Buffer<uint8_t>::New(env, 8);
  const auto value = reinterpret_cast<uintptr_t>(pointer);
  std::memcpy(b.Data(), &value, 8);
  return b;
}

// The live view named by a handle Buffer; throws otherwise.
NS::View* ViewArg(const Napi::CallbackInfo& info, size_t i) {
  if (info.Length() <= i || !info[i].IsBuffer() || info[i].As<Napi::Buffer<uint8_t>>().Length() < 8)
    throw Napi::TypeError::New(info.Env(), "view handle Buffer required");
  uintptr_t value = 0;
  std::memcpy(&value, info[i].As<Napi::Buffer<uint8_t>>().Data(), 8);
  NS::View* view = NS::View::fromHandle(reinterpret_cast<void*>(value));
  if (!view) throw Napi::Error::New(info.Env(), "no live view at that handle");
  return view;
}

Napi::Object RectObject(Napi::Env env, CGRect r) {
  auto o = Napi::Object::New(env);
  o.Set("x", r.origin.x);
  o.Set("y", r.origin.y);
  o.Set("width", r.size.width);
  o.Set("height", r.size.height);
  return o;
}

Napi::Value ColorValue(Napi::Env env, CGColorRef color) {
  if (!color) return env.Null();
  const CGFloat* c = CGColorGetComponents(color);
  auto a = Napi::Array::New(env, 4);
  for (uint32_t i = 0; i < 4; ++i) a.Set(i, c[i]);
  return a;
}

Napi::Value AnimationValueOf(Napi::Env env, const CA::AnimationValue& v) {
  switch (v.kind()) {
    case CA::AnimationValue::Kind::kNumber: return Napi::Number::New(env, v.number());
    case CA::AnimationValue::Kind::kPath: {
      auto shapes = Napi::Array::New(env);
      uint32_t i = 0;
      for (const auto& s : ws::PathShapes(v.path())) {
        auto o = RectObject(env, s.rect);
        o.Set("ellipse", s.ellipse);
        shapes.Set(i++, o);
      }
      return shapes;
    }
    case CA::AnimationValue::Kind::kTransform: return Napi::Number::New(env, v.transform().m11);
    default: return env.Null();
  }
}

Napi::Object AnimationObject(Napi::Env env, const std::string& key, const CA::Animation* a) {
  auto o = Napi::Object::New(env);
  o.Set("key", key);
  o.Set("className", a->className());
  o.Set("duration", a->duration());
  o.Set("timing", a->timingFunction());
  if (auto* p = dynamic_cast<const CA::PropertyAnimation*>(a)) o.Set("keyPath", p->keyPath());
  if (auto* b = dynamic_cast<const CA::BasicAnimation*>(a)) {
    o.Set("from", AnimationValueOf(env, b->fromValue()));
    o.Set("to", AnimationValueOf(env, b->toValue()));
  }
  if (auto* k = dynamic_cast<const CA::KeyframeAnimation*>(a)) {
    auto values = Napi::Array::New(env), times = Napi::Array::New(env);
    for (uint32_t i = 0; i < k->values().size(); ++i) values.Set(i, AnimationValueOf(env, k->values()[i]));
    for (uint32_t i = 0; i < k->keyTimes().size(); ++i) times.Set(i, k->keyTimes()[i]);
    o.Set("values", values);
    o.Set("keyTimes", times);
  }
  if (auto* t = dynamic_cast<const CA::Transition*>(a)) {
    o.Set("type", t->type());
    o.Set("subtype", t->subtype());
  }
  return o;
}

Napi::Value LayerObject(Napi::Env env, const CA::Layer* layer);

Napi::Object LayerFields(Napi::Env env, const CA::Layer* layer) {
  auto o = Napi::Object::New(env);
  o.Set("className", layer->className());
  o.Set("address", double(reinterpret_cast<uintptr_t>(layer)));
  o.Set("frame", RectObject(env, layer->frame()));
  o.Set("opacity", layer->opacity());
  o.Set("hidden", layer->isHidden());
  const CATransform3D t = layer->transform();
  o.Set("transformIdentity", CATransform3DIsIdentity(t));
  o.Set("transform", Napi::Array::New(env));
  auto m = o.Get("transform").As<Napi::Array>();
  const CGFloat* cells = &t.m11;
  for (uint32_t i = 0; i < 16; ++i) m.Set(i, cells[i]);
  o.Set("backgroundColor", ColorValue(env, layer->backgroundColor()));
  o.Set("borderWidth", layer->borderWidth());
  o.Set("contents", layer->contentsImage() ? Napi::String::New(env, "image")
                    : layer->contentsSurface() ? Napi::String::New(env, "surface")
                                               : env.Null());
  o.Set("contentsGravity", layer->contentsGravity());
  o.Set("contentsScale", layer->contentsScale());
  o.Set("masksToBounds", layer->masksToBounds());
  if (auto* shape = dynamic_cast<const CA::ShapeLayer*>(layer)) {
    o.Set("fillRule", shape->fillRule());
    o.Set("path", AnimationValueOf(env, CA::AnimationValue(shape->path())));
  }
  if (auto* metal = dynamic_cast<const CA::MetalLayer*>(layer)) {
    o.Set("drawableWidth", metal->drawableSize().width);
    o.Set("drawableHeight", metal->drawableSize().height);
    o.Set("presentedCount", double(metal->presentedCount()));
    o.Set("framebufferOnly", metal->framebufferOnly());
    o.Set("maximumDrawableCount", double(metal->maximumDrawableCount()));
  }
  o.Set("mask", layer->mask() ? LayerObject(env, layer->mask()) : env.Null());
  auto animations = Napi::Array::New(env);
  uint32_t i = 0;
  for (const std::string& key : layer->animationKeys())
    animations.Set(i++, AnimationObject(env, key, layer->animationForKey(key.c_str())));
  o.Set("animations", animations);
  auto subs = Napi::Array::New(env);
  i = 0;
  for (const CA::Layer* s : layer->sublayers()) subs.Set(i++, LayerObject(env, s));
  o.Set("sublayers", subs);
  return o;
}

Napi::Value LayerObject(Napi::Env env, const CA::Layer* layer) {
  return layer ? Napi::Value(LayerFields(env, layer)) : env.Null();
}

Napi::Value AddDisplay(const Napi::CallbackInfo& info) {
  Napi::Object o = OptionsArg(info, 0);
  ws::DisplaySpec spec;
  spec.builtin = Bool(o, "builtin", false);
  const Napi::Value size = o.Get("width"), origin = o.Get("cgOrigin");
  if (o.Has("x") || o.Has("y"))
    throw Napi::TypeError::New(info.Env(), std::string("addDisplay: place a display with cgOrigin {x, y} (") +
                                               kCoreGraphics + "), not with a bare x or y");
  if (!origin.IsUndefined() && !origin.IsObject())
    throw Napi::TypeError::New(info.Env(), std::string("addDisplay: cgOrigin must be {x, y} (") + kCoreGraphics + ")");
  spec.placeAuto = !origin.IsObject();
  if (origin.IsObject()) {
    spec.x = Num(origin.As<Napi::Object>(), "x", 0);
    spec.y = Num(origin.As<Napi::Object>(), "y", 0);
  }
  spec.width = size.IsNumber() ? size.As<Napi::Number>().DoubleValue() : spec.width;
  spec.height = Num(o, "height", spec.height);
  spec.scale = Num(o, "scale", spec.scale);
  spec.refreshRate = Num(o, "refreshRate", spec.refreshRate);
  spec.name = Str(o, "name", spec.builtin ? "Built-in Display" : "External Display");
  spec.vendor = uint32_t(Num(o, "vendor", spec.vendor));
  spec.model = uint32_t(Num(o, "model", spec.model));
  spec.serial = uint32_t(Num(o, "serial", spec.serial));
  spec.mirrorOf = uint32_t(Num(o, "mirrorOf", 0));
  spec.registryEntry = Bool(o, "registryEntry", true);
  if (o.Get("edidUuid").IsString()) spec.edidUuid = Str(o, "edidUuid", "");
  spec.hasPortId = !(o.Has("portId") && o.Get("portId").IsNull());
  spec.portId = uint32_t(Num(o, "portId", 1));
  return Napi::Number::New(info.Env(), ws::AddDisplay(spec));
}

uint32_t IdArg(const Napi::CallbackInfo& info, size_t i) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), "display id required");
  return info[i].As<Napi::Number>().Uint32Value();
}

Napi::Value RemoveDisplay(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), ws::RemoveDisplay(IdArg(info, 0)));
}

Napi::Value SetDisplayMirror(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), ws::SetMirror(IdArg(info, 0), IdArg(info, 1)));
}

Napi::Value DisplayRegistryPath(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), ws::RegistryPath(IdArg(info, 0)));
}

Napi::Value DisplayInfo(const Napi::CallbackInfo& info) {
  const uint32_t id = IdArg(info, 0);
  if (!CGDisplayIsOnline(id)) return info.Env().Null();
  auto o = Napi::Object::New(info.Env());
  o.Set("cgBounds", RectObject(info.Env(), CGDisplayBounds(id)));
  o.Set("mirrorOf", CGDisplayMirrorsDisplay(id));
  o.Set("builtin", CGDisplayIsBuiltin(id));
  o.Set("main", CGDisplayIsMain(id));
  return o;
}

Napi::Value ResetWindowServer(const Napi::CallbackInfo& info) {
  ws::Reset();
  return info.Env().Undefined();
}

Napi::Value FailDisplayConfigurationStep(const Napi::CallbackInfo& info) {
  const std::string step = info.Length() > 0 && info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  ws::ConfigurationStep s;
  if (step == "begin") s = ws::ConfigurationStep::kBegin;
  else if (step == "mirror") s = ws::ConfigurationStep::kMirror;
  else if (step == "origin") s = ws::ConfigurationStep::kOrigin;
  else if (step == "complete") s = ws::ConfigurationStep::kComplete;
  else throw Napi::TypeError::New(info.Env(), "step must be begin, mirror, origin or complete");
  ws::FailNextConfigurationStep(s, CGError(IdArg(info, 1)));
  return info.Env().Undefined();
}

Napi::Value DisplayConfigurations(const Napi::CallbackInfo& info) {
  const auto c = ws::Configurations();
  auto o = Napi::Object::New(info.Env());
  o.Set("open", c.open);
  o.Set("completed", c.completed);
  o.Set("cancelled", c.cancelled);
  o.Set("lastOption", c.lastOption);
  return o;
}

Napi::Value SetPrivateFunctionAvailable(const Napi::CallbackInfo& info) {
  if (info.Length() < 2 || !info[0].IsString()) throw Napi::TypeError::New(info.Env(), "symbol and flag required");
  qrb_sim_private_function_set_available(info[0].As<Napi::String>().Utf8Value().c_str(), info[1].ToBoolean());
  return info.Env().Undefined();
}

Napi::Value CreateWindow(const Napi::CallbackInfo& info) {
  Napi::Object o = OptionsArg(info, 0);
  const CGRect frame = NamedRectArg(info.Env(), o, "cocoaFrame", kCocoa, "createWindow");
  NS::Window* w = ws::CreateWindow(frame, Str(o, "title", "Window").c_str());
  if (o.Has("visible") && !Bool(o, "visible", true)) w->orderOut();
  auto out = Napi::Object::New(info.Env());
  out.Set("contentView", HandleOf(info.Env(), w->contentView()));
  out.Set("windowNumber", double(w->windowNumber()));
  return out;
}

Napi::Value WindowInfo(const Napi::CallbackInfo& info) {
  NS::Window* w = ViewArg(info, 0)->window();
  if (!w) return info.Env().Null();
  auto o = Napi::Object::New(info.Env());
  o.Set("title", w->title());
  o.Set("cocoaFrame", RectObject(info.Env(), w->frame()));
  o.Set("visible", w->isVisible());
  o.Set("level", double(w->level()));
  o.Set("collectionBehavior", double(w->collectionBehavior()));
  o.Set("hidesOnDeactivate", w->hidesOnDeactivate());
  o.Set("sharingType", double(w->sharingType()));
  NS::Screen* s = w->screen();
  o.Set("displayId", s ? double(s->displayID()) : 0.0);
  return o;
}

Napi::Value SetWindowFrame(const Napi::CallbackInfo& info) {
  NS::Window* w = ViewArg(info, 0)->window();
  const CGRect frame = NamedRectArg(info.Env(), OptionsArg(info, 1), "cocoaFrame", kCocoa, "setWindowFrame");
  if (w) w->setFrame(frame);
  return Napi::Boolean::New(info.Env(), w != nullptr);
}

Napi::Value SetWindowLevel(const Napi::CallbackInfo& info) {
  NS::Window* w = ViewArg(info, 0)->window();
  if (w) w->setLevel(NS::Integer(IdArg(info, 1)));
  return Napi::Boolean::New(info.Env(), w != nullptr);
}

Napi::Value CloseWindow(const Napi::CallbackInfo& info) {
  NS::Window* w = ViewArg(info, 0)->window();
  if (w) w->close();
  return Napi::Boolean::New(info.Env(), w != nullptr);
}

Napi::Value CreateView(const Napi::CallbackInfo& info) {
  NS::View* parent = info.Length() > 0 && !info[0].IsNull() && !info[0].IsUndefined() ? ViewArg(info, 0) : nullptr;
  Napi::Object o = OptionsArg(info, 2);
  ws::ViewOptions options;
  options.className = Str(o, "className", options.className);
  options.flipped = Bool(o, "flipped", false);
  options.wantsLayer = Bool(o, "wantsLayer", true);
  options.metalLayer = Bool(o, "metalLayer", false);
  return HandleOf(info.Env(), ws::CreateView(parent, RectArg(OptionsArg(info, 1)), options));
}

Napi::Value DestroyView(const Napi::CallbackInfo& info) {
  ws::DestroyView(ViewArg(info, 0));
  return info.Env().Undefined();
}

Napi::Value ViewInfo(const Napi::CallbackInfo& info) {
  NS::View* v = ViewArg(info, 0);
  Napi::Env env = info.Env();
  auto o = Napi::Object::New(env);
  o.Set("className", v->className());
  o.Set("address", double(reinterpret_cast<uintptr_t>(v)));
  o.Set("frame", RectObject(env, v->frame()));
  o.Set("hidden", v->isHidden());
  o.Set("autoresizingMask", double(v->autoresizingMask()));
  o.Set("superview", double(reinterpret_cast<uintptr_t>(v->superview())));
  auto subs = Napi::Array::New(env);
  for (uint32_t i = 0; i < v->subviews().size(); ++i)
    subs.Set(i, double(reinterpret_cast<uintptr_t>(v->subviews()[i])));
  o.Set("subviews", subs);
  o.Set("layer", LayerObject(env, v->layer()));
  o.Set("window", v->window() ? double(v->window()->windowNumber()) : 0.0);
  return o;
}

// The handle of a view's subview by index (negative: from the end), or null.
Napi::Value SubviewHandle(const Napi::CallbackInfo& info) {
  NS::View* v = ViewArg(info, 0);
  const auto& subs = v->subviews();
  int64_t i = info.Length() > 1 ? info[1].ToNumber().Int64Value() : 0;
  if (i < 0) i += int64_t(subs.size());
  if (i < 0 || i >= int64_t(subs.size())) return info.Env().Null();
  return HandleOf(info.Env(), subs[size_t(i)]);
}

// Gives a view's layer a background colour [r, g, b, a] in 0..1.
Napi::Value SetViewBackground(const Napi::CallbackInfo& info) {
  NS::View* v = ViewArg(info, 0);
  if (info.Length() < 2 || !info[1].IsArray()) throw Napi::TypeError::New(info.Env(), "colour [r, g, b, a] required");
  Napi::Array c = info[1].As<Napi::Array>();
  auto at = [&](uint32_t i) { return c.Get(i).ToNumber().DoubleValue(); };
  v->setWantsLayer(true);
  CGColorRef color = CGColorCreateSRGB(at(0), at(1), at(2), at(3));
  v->layer()->setBackgroundColor(color);
  CGColorRelease(color);
  return info.Env().Undefined();
}

Napi::Value HitTest(const Napi::CallbackInfo& info) {
  NS::View* v = ViewArg(info, 0);
  const CGRect f = v->frame();
  CGPoint p{f.origin.x + info[1].ToNumber().DoubleValue(), f.origin.y + info[2].ToNumber().DoubleValue()};
  return Napi::Number::New(info.Env(), double(reinterpret_cast<uintptr_t>(v->hitTest(p))));
}

Napi::Value LiveViewCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), double(NS::View::liveCount()));
}

Napi::Object ImageObject(Napi::Env env, const ws::Image& image) {
  auto o = Napi::Object::New(env);
  o.Set("width", image.width);
  o.Set("height", image.height);
  o.Set("pixels", Napi::Buffer<uint8_t>::Copy(env, image.bgra.data(), image.bgra.size()));
  return o;
}

Napi::Value RenderDisplay(const Napi::CallbackInfo& info) {
  return ImageObject(info.Env(), ws::RenderDisplay(IdArg(info, 0)));
}

// Renders a display on a worker thread, as the window server composes while
// the host's thread goes on.
class RenderDisplayWorker : public Napi::AsyncWorker {
 public:
  RenderDisplayWorker(Napi::Env env, CGDirectDisplayID display)
      : Napi::AsyncWorker(env), display_(display), deferred_(Napi::Promise::Deferred::New(env)) {}
  Napi::Promise Promise() const { return deferred_.Promise(); }
  void Execute() override { image_ = ws::RenderDisplay(display_); }
  void OnOK() override { deferred_.Resolve(ImageObject(Env(), image_)); }
  void OnError(const Napi::Error& e) override { deferred_.Reject(e.Value()); }

 private:
  CGDirectDisplayID display_;
  Napi::Promise::Deferred deferred_;
  ws::Image image_;
};

Napi::Value RenderDisplayAsync(const Napi::CallbackInfo& info) {
  auto* worker = new RenderDisplayWorker(info.Env(), IdArg(info, 0));
  Napi::Promise promise = worker->Promise();
  worker->Queue();
  return promise;
}

}  // namespace

void AddWindowServerControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"addDisplay", AddDisplay},
      {"removeDisplay", RemoveDisplay},
      {"setDisplayMirror", SetDisplayMirror},
      {"displayRegistryPath", DisplayRegistryPath},
      {"displayInfo", DisplayInfo},
      {"resetWindowServer", ResetWindowServer},
      {"failDisplayConfigurationStep", FailDisplayConfigurationStep},
      {"displayConfigurations", DisplayConfigurations},
      {"setPrivateFunctionAvailable", SetPrivateFunctionAvailable},
      {"createWindow", CreateWindow},
      {"windowInfo", WindowInfo},
      {"setWindowFrame", SetWindowFrame},
      {"setWindowLevel", SetWindowLevel},
      {"closeWindow", CloseWindow},
      {"createView", CreateView},
      {"destroyView", DestroyView},
      {"viewInfo", ViewInfo},
      {"hitTest", HitTest},
      {"subviewHandle", SubviewHandle},
      {"setViewBackground", SetViewBackground},
      {"liveViewCount", LiveViewCount},
      {"renderDisplay", RenderDisplay},
      {"renderDisplayAsync", RenderDisplayAsync},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}

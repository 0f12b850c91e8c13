#include "host_values.h"

#include <qrb/node_args.h>

#include <cmath>
#include <cstring>

namespace OutputView {

namespace {

// "ZTSURFAC", most significant byte first.
constexpr uint64_t kNativeSurfaceHandleTag = 0x5a54535552464143ull;

struct OstrelNativeSurfaceHandle {
  uint64_t tag = kNativeSurfaceHandleTag;
  NS::WeakView view;
};

}  // namespace

Napi::Value ArgumentErrors::Finish(Napi::Env env, Napi::Value value) const {
  if (first_) throw Napi::TypeError::New(env, *first_);
  return value;
}

NS::View* ViewFromHandleBuffer(const Napi::Value& value, ArgumentErrors& errors) {
  if (value.IsEmpty() || !value.IsBuffer()) {
    errors.Add("native view handle must be Buffer");
    return nullptr;
  }
  auto buffer = value.As<Napi::Buffer<uint8_t>>();
  if (buffer.ByteLength() < 8) {
    errors.Add("native view handle buffer is too small");
    return nullptr;
  }
  uintptr_t pointer = 0;
  std::memcpy(&pointer, buffer.Data(), sizeof pointer);
  return pointer ? NS::View::fromHandle(reinterpret_cast<const void*>(pointer)) : nullptr;
}

std::string ReadSurfaceId(const Napi::Value& value, ArgumentErrors& errors) {
  if (value.IsEmpty() || !value.IsString()) {
    errors.Add("surface id must be a string");
    return {};
  }
  return value.As<Napi::String>().Utf8Value();
}

BoundsReader ReadTopLeftBounds(Napi::Env, Napi::Value bounds, ArgumentErrors& errors) {
  return [bounds, &errors](NS::View* parent) {
    if (!parent || bounds.IsEmpty() || !bounds.IsObject()) {
      errors.Add("surface bounds object and parent are required");
      return CGRectZero;
    }
    using qrb::node_args::CoercedNumberKey;
    const TopLeftBounds b{CoercedNumberKey(bounds, "x"), CoercedNumberKey(bounds, "y"),
                          CoercedNumberKey(bounds, "width"), CoercedNumberKey(bounds, "height")};
    return TopLeftToFrame(b, parent->bounds().size);
  };
}

Napi::Value ToHost(Napi::Env env, const NativeValue& value) {
  switch (value.kind) {
    case NativeValue::Kind::kBool: return Napi::Boolean::New(env, value.boolean);
    case NativeValue::Kind::kNumber: return Napi::Number::New(env, value.number);
    case NativeValue::Kind::kString: return Napi::String::New(env, value.string);
    case NativeValue::Kind::kRows: {
      auto a = Napi::Array::New(env, value.rows->size());
      for (uint32_t i = 0; i < value.rows->size(); ++i) a.Set(i, ToHost(env, (*value.rows)[i]));
      return a;
    }
    case NativeValue::Kind::kStrings: {
      auto a = Napi::Array::New(env, value.strings->size());
      for (uint32_t i = 0; i < value.strings->size(); ++i) a.Set(i, Napi::String::New(env, (*value.strings)[i]));
      return a;
    }
    case NativeValue::Kind::kObject: return ToHost(env, *value.object);
    case NativeValue::Kind::kBytes: return Napi::Buffer<uint8_t>::Copy(env, value.bytes->data(), value.bytes->size());
    case NativeValue::Kind::kNull: break;
  }
  return env.Null();
}

Napi::Value ToHost(Napi::Env env, const NativeResult& result) {
  if (result.isNull) return env.Null();
  auto o = Napi::Object::New(env);
  for (const auto& [key, value] : result.fields) o.Set(key, ToHost(env, value));
  return o;
}

Napi::Value MakeNativeSurfaceHandle(Napi::Env env, NS::View* view) {
  if (!view) return env.Null();
  auto* handle = new OstrelNativeSurfaceHandle{.tag = kNativeSurfaceHandleTag, .view = NS::WeakView(view)};
  return Napi::External<OstrelNativeSurfaceHandle>::New(env, handle,
                                                        [](Napi::Env, OstrelNativeSurfaceHandle* h) { delete h; });
}

Napi::Value MakeSharedTextureFrame(Napi::Env env, SharedTextureHold hold) {
  auto codedSize = Napi::Object::New(env);
  codedSize.Set("width", hold.width);
  codedSize.Set("height", hold.height);
  auto textureInfo = Napi::Object::New(env);
  textureInfo.Set("codedSize", codedSize);
  textureInfo.Set("pixelFormat", "bgra");
  auto handle = Napi::Object::New(env);
  const auto pointer = reinterpret_cast<uintptr_t>(hold.lease->surface());
  handle.Set("ioSurface", Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(&pointer), 8));
  textureInfo.Set("handle", handle);
  auto frame = Napi::Object::New(env);
  frame.Set("textureInfo", textureInfo);
  frame.Set("generation", double(hold.generation));
  frame.Set("topDown", hold.topDown);
  std::shared_ptr<SharedTextureReaderLease> lease = std::move(hold.lease);
  frame.Set("release", Napi::Function::New(env, [lease](const Napi::CallbackInfo& info) {
              lease->Release();
              return info.Env().Undefined();
            }));
  return frame;
}

}  // namespace OutputView

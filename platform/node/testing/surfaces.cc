// IOSurface and CoreVideo controls and counters for JavaScript tests: make
// surfaces, read and write their planes, check handles, count what is alive.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CoreVideo.h>
#include <IOSurface/IOSurface.h>
#include <sim/corevideo.h>
#include <sim/iosurface.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "controls.h"

namespace {

// Surfaces made for JavaScript, one reference each, by id.
std::mutex held_mutex;
std::map<IOSurfaceID, IOSurfaceRef> held;

OSType FormatArgument(const Napi::Value& v) {
  if (v.IsNumber()) return static_cast<OSType>(v.As<Napi::Number>().Uint32Value());
  if (v.IsString()) {
    std::string s = v.As<Napi::String>().Utf8Value();
    if (s.size() == 4)
      return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 | OSType(uint8_t(s[3]));
  }
  throw Napi::TypeError::New(v.Env(), "format must be a four-character code or a number");
}

std::string FormatName(OSType f) {
  return {char(f >> 24), char(f >> 16), char(f >> 8), char(f)};
}

uint32_t UIntArgument(const Napi::CallbackInfo& info, size_t i, const char* name) {
  if (info.Length() <= i || !info[i].IsNumber()) throw Napi::TypeError::New(info.Env(), std::string(name) + " must be a number");
  return info[i].As<Napi::Number>().Uint32Value();
}

using SurfaceHold = qrb::cf::Ref<IOSurfaceRef>;

// The live surface with the id argument, or a TypeError/Error.
SurfaceHold LookupArgument(const Napi::CallbackInfo& info) {
  SurfaceHold s(IOSurfaceLookup(UIntArgument(info, 0, "id")));
  if (!s) throw Napi::Error::New(info.Env(), "IOSurface not found");
  return s;
}

Napi::Value CreateSurface(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t values[] = {UIntArgument(info, 0, "width"), UIntArgument(info, 1, "height"),
                      info.Length() > 2 ? FormatArgument(info[2]) : OSType{kCVPixelFormatType_32BGRA}};
  CFStringRef keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  CFMutableDictionaryRef props =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (int i = 0; i < 3; ++i) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &values[i]);
    CFDictionarySetValue(props, keys[i], n);
    CFRelease(n);
  }
  IOSurfaceRef s = IOSurfaceCreate(props);
  CFRelease(props);
  if (!s) throw Napi::Error::New(env, "IOSurface allocation failed");
  IOSurfaceID id = IOSurfaceGetID(s);
  {
    std::lock_guard lock(held_mutex);
    held[id] = s;
  }
  // The handle is the IOSurfaceRef in 8 bytes, as the host hands it to plug-ins.
  auto handle = Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(&s), sizeof s);
  auto out = Napi::Object::New(env);
  out.Set("id", id);
  out.Set("handle", handle);
  return out;
}

Napi::Value ReleaseSurface(const Napi::CallbackInfo& info) {
  IOSurfaceID id = UIntArgument(info, 0, "id");
  IOSurfaceRef s = nullptr;
  {
    std::lock_guard lock(held_mutex);
    auto it = held.find(id);
    if (it != held.end()) s = it->second, held.erase(it);
  }
  if (s) CFRelease(s);
  return Napi::Boolean::New(info.Env(), s != nullptr);
}

Napi::Value SurfaceInfo(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  SurfaceHold hold = LookupArgument(info);
  IOSurfaceRef s = hold.get();
  auto out = Napi::Object::New(env);
  out.Set("id", IOSurfaceGetID(s));
  out.Set("width", static_cast<double>(IOSurfaceGetWidth(s)));
  out.Set("height", static_cast<double>(IOSurfaceGetHeight(s)));
  out.Set("pixelFormat", FormatName(IOSurfaceGetPixelFormat(s)));
  out.Set("bytesPerRow", static_cast<double>(IOSurfaceGetBytesPerRow(s)));
  out.Set("allocSize", static_cast<double>(IOSurfaceGetAllocSize(s)));
  out.Set("planeCount", static_cast<double>(IOSurfaceGetPlaneCount(s)));
  out.Set("seed", IOSurfaceGetSeed(s));
  out.Set("useCount", IOSurfaceGetUseCount(s));
  auto planes = Napi::Array::New(env);
  size_t count = IOSurfaceGetPlaneCount(s);
  for (size_t i = 0; i < (count ? count : 1); ++i) {
    auto p = Napi::Object::New(env);
    p.Set("width", static_cast<double>(IOSurfaceGetWidthOfPlane(s, i)));
    p.Set("height", static_cast<double>(IOSurfaceGetHeightOfPlane(s, i)));
    p.Set("bytesPerElement", static_cast<double>(IOSurfaceGetBytesPerElementOfPlane(s, i)));
    p.Set("bytesPerRow", static_cast<double>(IOSurfaceGetBytesPerRowOfPlane(s, i)));
    planes.Set(static_cast<uint32_t>(i), p);
  }
  out.Set("planes", planes);
  return out;
}

// Rows of a plane without their padding: width / element width * bytes per element each.
size_t PackedRowBytes(IOSurfaceRef s, size_t plane) {
  size_t ew = IOSurfaceGetElementWidthOfPlane(s, plane);
  return (IOSurfaceGetWidthOfPlane(s, plane) + ew - 1) / ew * IOSurfaceGetBytesPerElementOfPlane(s, plane);
}

size_t PlaneArgument(const Napi::CallbackInfo& info, IOSurfaceRef s) {
  size_t plane = UIntArgument(info, 1, "plane");
  if (IOSurfaceGetWidthOfPlane(s, plane) == 0) throw Napi::RangeError::New(info.Env(), "no such plane");
  return plane;
}

// (id, plane): the plane's pixels, rows packed.
Napi::Value ReadSurfacePlane(const Napi::CallbackInfo& info) {
  SurfaceHold hold = LookupArgument(info);
  IOSurfaceRef s = hold.get();
  size_t plane = PlaneArgument(info, s);
  size_t row = PackedRowBytes(s, plane), rows = IOSurfaceGetHeightOfPlane(s, plane);
  size_t stride = IOSurfaceGetBytesPerRowOfPlane(s, plane);
  auto out = Napi::Buffer<uint8_t>::New(info.Env(), row * rows);
  IOSurfaceLock(s, kIOSurfaceLockReadOnly, nullptr);
  auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s, plane));
  for (size_t y = 0; y < rows; ++y) std::memcpy(out.Data() + y * row, base + y * stride, row);
  IOSurfaceUnlock(s, kIOSurfaceLockReadOnly, nullptr);
  return out;
}

// (id, plane, buffer): writes the plane's pixels from packed rows.
Napi::Value WriteSurfacePlane(const Napi::CallbackInfo& info) {
  SurfaceHold hold = LookupArgument(info);
  IOSurfaceRef s = hold.get();
  size_t plane = PlaneArgument(info, s);
  size_t row = PackedRowBytes(s, plane), rows = IOSurfaceGetHeightOfPlane(s, plane);
  if (info.Length() < 3 || !info[2].IsBuffer() || info[2].As<Napi::Buffer<uint8_t>>().Length() != row * rows)
    throw Napi::TypeError::New(info.Env(), "pixels must be a Buffer of " + std::to_string(row * rows) + " bytes");
  auto pixels = info[2].As<Napi::Buffer<uint8_t>>();
  size_t stride = IOSurfaceGetBytesPerRowOfPlane(s, plane);
  IOSurfaceLock(s, 0, nullptr);
  auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s, plane));
  for (size_t y = 0; y < rows; ++y) std::memcpy(base + y * stride, pixels.Data() + y * row, row);
  IOSurfaceUnlock(s, 0, nullptr);
  return info.Env().Undefined();
}

// (handle): whether the 8-byte handle names a live surface.
Napi::Value IsLiveSurfaceHandle(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsBuffer() || info[0].As<Napi::Buffer<uint8_t>>().Length() != sizeof(void*))
    throw Napi::TypeError::New(info.Env(), "handle must be an 8-byte Buffer");
  const void* pointer = nullptr;
  std::memcpy(&pointer, info[0].As<Napi::Buffer<uint8_t>>().Data(), sizeof pointer);
  return Napi::Boolean::New(info.Env(), qrb_iosurface_is_live(pointer));
}

Napi::Value FailNextSurfaceCreates(const Napi::CallbackInfo& info) {
  qrb_sim_iosurface_fail_next_creates(UIntArgument(info, 0, "count"));
  return info.Env().Undefined();
}

Napi::Value LiveSurfaceCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(qrb_iosurface_live_count()));
}

Napi::Value LivePixelBufferCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(qrb_cv_live_pixel_buffer_count()));
}

Napi::Value LivePoolCount(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(qrb_cv_live_pool_count()));
}

void ReleaseHeldSurfaces(void*) {
  std::map<IOSurfaceID, IOSurfaceRef> surfaces;
  {
    std::lock_guard lock(held_mutex);
    surfaces.swap(held);
  }
  for (auto& [id, s] : surfaces) CFRelease(s);
}

}  // namespace

void AddSurfaceControls(Napi::Env env, Napi::Object exports) {
  exports.Set("createSurface", Napi::Function::New(env, CreateSurface));
  exports.Set("releaseSurface", Napi::Function::New(env, ReleaseSurface));
  exports.Set("surfaceInfo", Napi::Function::New(env, SurfaceInfo));
  exports.Set("readSurfacePlane", Napi::Function::New(env, ReadSurfacePlane));
  exports.Set("writeSurfacePlane", Napi::Function::New(env, WriteSurfacePlane));
  exports.Set("isLiveSurfaceHandle", Napi::Function::New(env, IsLiveSurfaceHandle));
  exports.Set("surfaceFailNextCreates", Napi::Function::New(env, FailNextSurfaceCreates));
  exports.Set("liveSurfaceCount", Napi::Function::New(env, LiveSurfaceCount));
  exports.Set("livePixelBufferCount", Napi::Function::New(env, LivePixelBufferCount));
  exports.Set("livePoolCount", Napi::Function::New(env, LivePoolCount));
  napi_add_env_cleanup_hook(env, ReleaseHeldSurfaces, nullptr);
}

// Test-only plug-in feeding the compositor from JavaScript: BGRA sources
// that publish frames on request or at a steady rate from their own thread,
// a pixel read-out of any provider's current frame, and a reader that keeps
// holds on a provider's frames (to fill its ring with readers).
#include <sim/fault_points.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurface.h>
#include <napi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "frame_provider/provider_externals.h"

namespace {

using ProviderRef = std::shared_ptr<OstrelFrameProviderState>;
constexpr int kRing = 4;

using qrb::frames::CreateBGRASurface;

struct Source {
  ProviderRef state = OstrelFrameProviderState::Make();
  uint32_t width, height;
  bool topDown;
  IOSurfaceRef ring[kRing] = {};
  int next = 0;
  std::mutex mutex;  // one publisher at a time
  std::vector<uint8_t> picture;  // tightly packed BGRA, what every frame shows
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> producing{false};
  std::thread producer;

  Source(uint32_t w, uint32_t h, bool topDown) : width(w), height(h), topDown(topDown), picture(w * h * 4, 0) {
    for (auto& s : ring) s = CreateBGRASurface(w, h);
  }
  ~Source() {
    Stop();
    for (auto& s : ring) CFRelease(s);
  }
  void Stop() {
    producing = false;
    if (producer.joinable()) producer.join();
  }
  // Claims a free ring slot, writes the picture into it and publishes it.
  uint64_t Publish() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int k = 0; k < kRing; ++k) {
      IOSurfaceRef s = ring[(next + k) % kRing];
      if (!state->BeginWriteSurface(s)) continue;
      next = (next + k + 1) % kRing;
      IOSurfaceLock(s, 0, nullptr);
      auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(s));
      size_t stride = IOSurfaceGetBytesPerRow(s);
      for (uint32_t y = 0; y < height; ++y) std::memcpy(base + y * stride, &picture[y * width * 4], width * 4);
      IOSurfaceUnlock(s, 0, nullptr);
      uint64_t g = generation.fetch_add(1) + 1;
      state->PublishCompletedWrite(s, width, height, kOstrelPixelFormatBGRA, g, topDown, kOstrelHistoryDepth);
      return g;
    }
    return 0;
  }
};

using SourceRef = std::shared_ptr<Source>;

// fill(r, g, b, a) in 0..255, or setPicture(buffer) of tightly packed BGRA.
Napi::Object SourceObject(Napi::Env env, SourceRef src) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("handle", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          return MakeFrameProviderHandleValue(info.Env(), src->state);
        }));
  o.Set("fill", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          uint8_t bgra[4] = {uint8_t(info[2].ToNumber().Uint32Value()), uint8_t(info[1].ToNumber().Uint32Value()),
                             uint8_t(info[0].ToNumber().Uint32Value()), uint8_t(info[3].ToNumber().Uint32Value())};
          std::lock_guard<std::mutex> lock(src->mutex);
          for (size_t i = 0; i < src->picture.size(); i += 4) std::memcpy(&src->picture[i], bgra, 4);
        }));
  o.Set("setPicture", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          auto buffer = info[0].As<Napi::Buffer<uint8_t>>();
          if (buffer.Length() != src->picture.size()) throw Napi::TypeError::New(info.Env(), "picture size");
          std::lock_guard<std::mutex> lock(src->mutex);
          std::memcpy(src->picture.data(), buffer.Data(), buffer.Length());
        }));
  o.Set("publish", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          return Napi::Number::New(info.Env(), double(src->Publish()));
        }));
  o.Set("produce", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          double fps = info[0].ToNumber().DoubleValue();
          src->Stop();
          src->producing = true;
          src->producer = std::thread([src = src.get(), fps] {
            auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / fps));
            auto next = std::chrono::steady_clock::now();
            while (src->producing) {
              src->Publish();
              next += period;
              std::this_thread::sleep_until(next);
            }
          });
        }));
  o.Set("stopProducing", Napi::Function::New(env, [src](const Napi::CallbackInfo&) { src->Stop(); }));
  o.Set("clear", Napi::Function::New(env, [src](const Napi::CallbackInfo&) { src->state->Clear(); }));
  o.Set("readers", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          uint32_t total = 0;
          for (IOSurfaceRef s : src->ring) total += src->state->ReaderCount(IOSurfaceGetID(s));
          return Napi::Number::New(info.Env(), total);
        }));
  o.Set("generation", Napi::Function::New(env, [src](const Napi::CallbackInfo& info) {
          return Napi::Number::New(info.Env(), double(src->generation.load()));
        }));
  return o;
}

Napi::Value CreateSource(const Napi::CallbackInfo& info) {
  uint32_t w = info[0].ToNumber().Uint32Value(), h = info[1].ToNumber().Uint32Value();
  bool topDown = info.Length() < 3 || info[2].ToBoolean().Value();
  return SourceObject(info.Env(), std::make_shared<Source>(w, h, topDown));
}

ProviderRef ProviderArg(const Napi::CallbackInfo& info) {
  ProviderRef p;
  ReadFrameProviderHandle(info[0], &p);
  if (!p) throw Napi::TypeError::New(info.Env(), "a provider handle is required");
  return p;
}

// The provider's current frame: {generation, width, height, topDown, pixels}
// with rows top first, or null when it shows none.
Napi::Value ReadFrame(const Napi::CallbackInfo& info) {
  ProviderRef p = ProviderArg(info);
  uint64_t generation = 0;
  uint32_t w = 0, h = 0;
  IOSurfaceRef s = p->AcquireLatestSurface(&generation, &w, &h, false, nullptr);
  if (!s) return info.Env().Null();
  bool topDown = p->TopDown();
  auto pixels = Napi::Buffer<uint8_t>::New(info.Env(), size_t(w) * h * 4);
  IOSurfaceLock(s, 0, nullptr);
  auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(s));
  size_t stride = IOSurfaceGetBytesPerRow(s);
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t row = topDown ? y : h - 1 - y;
    std::memcpy(pixels.Data() + size_t(y) * w * 4, base + row * stride, size_t(w) * 4);
  }
  IOSurfaceUnlock(s, 0, nullptr);
  uint32_t id = IOSurfaceGetID(s);
  p->ReleaseSurface(s, false);
  Napi::Object frame = Napi::Object::New(info.Env());
  frame.Set("generation", double(generation));
  frame.Set("width", w);
  frame.Set("height", h);
  frame.Set("surfaceId", id);
  frame.Set("pixels", pixels);
  return frame;
}

// A reader that takes a hold (without the read budget) on the provider's
// current frame each time `take()` is called, until `releaseAll()`.
Napi::Value CreateHolder(const Napi::CallbackInfo& info) {
  ProviderRef p = ProviderArg(info);
  auto held = std::make_shared<std::vector<IOSurfaceRef>>();
  Napi::Object o = Napi::Object::New(info.Env());
  o.Set("take", Napi::Function::New(info.Env(), [p, held](const Napi::CallbackInfo& call) {
          IOSurfaceRef s = p->AcquireLatestSurface(nullptr, nullptr, nullptr, false, nullptr);
          if (s) held->push_back(s);
          std::vector<uint32_t> ids;
          for (IOSurfaceRef h : *held) {
            uint32_t id = IOSurfaceGetID(h);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
          }
          return Napi::Number::New(call.Env(), double(ids.size()));
        }));
  o.Set("releaseAll", Napi::Function::New(info.Env(), [p, held](const Napi::CallbackInfo&) {
          for (IOSurfaceRef s : *held) p->ReleaseSurface(s, false);
          held->clear();
        }));
  return o;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // failNextStops(count): the next count background stops of any compositor fail.
  exports.Set("failNextStops", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                qrb_sim_fault_point_arm("program-compositor-stop", info[0].ToNumber().Uint32Value());
              }));
  // A provider handle that holds no provider state.
  exports.Set("emptyHandle", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return MakeFrameProviderHandleValue(info.Env(), nullptr);
              }));
  exports.Set("createSource", Napi::Function::New(env, CreateSource));
  exports.Set("readFrame", Napi::Function::New(env, ReadFrame));
  exports.Set("createHolder", Napi::Function::New(env, CreateHolder));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)

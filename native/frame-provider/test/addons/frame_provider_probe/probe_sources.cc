// Producers of the probe plug-in: a single-buffer source that publishes a
// fresh stamped surface per frame, and a ring writer that claims, stamps and
// publishes the slots of its own ring.
#include "probe.h"

#include <vector>

#include "support/stamped_surface.h"

namespace probe {
namespace {

using frame_provider_test::CreateBGRASurface;
using frame_provider_test::StampGeneration;

struct Producer {
  std::shared_ptr<OstrelFrameProviderState> state = OstrelFrameProviderState::Make();
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
  std::vector<IOSurfaceRef> ring;
  size_t nextSlot = 0;
  unsigned depth = kOstrelHistoryDepth;

  ~Producer() {
    for (IOSurfaceRef s : ring) CFRelease(s);
  }

  std::shared_ptr<OstrelFrameProviderState> Live(Napi::Env env) const {
    if (!state) throw Napi::Error::New(env, "the producer has stopped");
    return state;
  }
};

using ProducerRef = std::shared_ptr<Producer>;

// Methods every producer has: its handle, clear, stop (clear and let go).
Napi::Object ProducerObject(Napi::Env env, const ProducerRef& producer) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("handle", Napi::Function::New(env, [producer](const Napi::CallbackInfo& info) {
               return MakeFrameProviderHandleValue(info.Env(), producer->Live(info.Env()));
             }));
  object.Set("clear", Napi::Function::New(env, [producer](const Napi::CallbackInfo& info) {
               producer->Live(info.Env())->Clear();
             }));
  object.Set("stop", Napi::Function::New(env, [producer](const Napi::CallbackInfo&) {
               if (producer->state) producer->state->Clear();
               producer->state.reset();
             }));
  return object;
}

uint32_t SizeArg(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsNumber()) throw Napi::TypeError::New(info.Env(), "width and height must be numbers");
  uint32_t value = info[index].As<Napi::Number>().Uint32Value();
  if (value == 0 || value > 4096) throw Napi::TypeError::New(info.Env(), "width and height must be 1 to 4096");
  return value;
}

IOSurfaceRef NewSurface(Napi::Env env, const Producer& producer) {
  IOSurfaceRef surface = CreateBGRASurface(producer.width, producer.height);
  if (!surface) throw Napi::Error::New(env, "IOSurfaceCreate failed");
  return surface;
}

Napi::Value CreateSingleBufferSource(const Napi::CallbackInfo& info) {
  auto producer = std::make_shared<Producer>();
  producer->width = SizeArg(info, 0);
  producer->height = SizeArg(info, 1);
  Napi::Object object = ProducerObject(info.Env(), producer);
  object.Set("publish", Napi::Function::New(info.Env(), [producer](const Napi::CallbackInfo& call) {
               auto state = producer->Live(call.Env());
               IOSurfaceRef surface = NewSurface(call.Env(), *producer);
               uint64_t generation = ++producer->generation;
               StampGeneration(surface, generation);
               state->Publish(surface, producer->width, producer->height, kOstrelPixelFormatBGRA, generation, nullptr,
                              false);
               CFRelease(surface);
               return Napi::Number::New(call.Env(), static_cast<double>(generation));
             }));
  return object;
}

// write(): the next slot nobody reads is claimed, stamped with the next
// generation and published; 0 when every slot is read or claimed.
Napi::Value CreateRingWriter(const Napi::CallbackInfo& info) {
  auto producer = std::make_shared<Producer>();
  producer->width = SizeArg(info, 0);
  producer->height = SizeArg(info, 1);
  uint32_t slots = info[2].IsNumber() ? info[2].As<Napi::Number>().Uint32Value() : 8;
  if (slots == 0 || slots > 16) throw Napi::TypeError::New(info.Env(), "a ring has 1 to 16 slots");
  if (info[3].IsNumber()) producer->depth = info[3].As<Napi::Number>().Uint32Value();
  for (uint32_t i = 0; i < slots; ++i) producer->ring.push_back(NewSurface(info.Env(), *producer));

  Napi::Object object = ProducerObject(info.Env(), producer);
  object.Set("write", Napi::Function::New(info.Env(), [producer](const Napi::CallbackInfo& call) {
               auto state = producer->Live(call.Env());
               for (size_t tried = 0; tried < producer->ring.size(); ++tried) {
                 IOSurfaceRef surface = producer->ring[producer->nextSlot];
                 producer->nextSlot = (producer->nextSlot + 1) % producer->ring.size();
                 if (state->HasReaders(surface) || !state->BeginWriteSurface(surface)) continue;
                 uint64_t generation = ++producer->generation;
                 StampGeneration(surface, generation);
                 state->PublishCompletedWrite(surface, producer->width, producer->height, kOstrelPixelFormatBGRA,
                                              generation, true, producer->depth);
                 return Napi::Number::New(call.Env(), static_cast<double>(generation));
               }
               return Napi::Number::New(call.Env(), 0);
             }));
  object.Set("surfaceIds", Napi::Function::New(info.Env(), [producer](const Napi::CallbackInfo& call) {
               Napi::Array ids = Napi::Array::New(call.Env(), producer->ring.size());
               for (uint32_t i = 0; i < producer->ring.size(); ++i) ids.Set(i, IOSurfaceGetID(producer->ring[i]));
               return ids;
             }));
  return object;
}

}  // namespace

void AddSources(Napi::Env env, Napi::Object exports) {
  exports.Set("createSingleBufferSource", Napi::Function::New(env, CreateSingleBufferSource));
  exports.Set("createRingWriter", Napi::Function::New(env, CreateRingWriter));
}

}  // namespace probe

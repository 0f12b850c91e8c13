// Frame tokens, reservations of program frames and the committed frames.
#include <iterator>

#include "frame_provider/frame_trace.h"
#include "frame_provider/provider_externals.h"
#include "program_compositor.h"

namespace ProgramCompositor {

namespace {

constexpr napi_type_tag kPreparedProgramPixelsTag = {0x5172625072657061ull, 0x7c41e9d25b803f6aull};

// The prepared pixels behind a host value: null for a value that is not an
// external; `foreign` is set for an external of another kind.
PreparedProgramPixels* ReadPreparedPixels(Napi::Value value, bool* foreign) {
  *foreign = false;
  if (!value.IsExternal()) return nullptr;
  bool tagged = false;
  napi_check_object_type_tag(value.Env(), value, &kPreparedProgramPixelsTag, &tagged);
  if (!tagged) {
    *foreign = true;
    return nullptr;
  }
  return value.As<Napi::External<PreparedProgramPixels>>().Data();
}

uint32_t SurfaceId(IOSurfaceRef surface) { return surface ? IOSurfaceGetID(surface) : 0; }

}  // namespace

void PreparedProgramPixels::Release() {
  if (!surface) return;
  IOSurfaceRef held = surface;
  surface = nullptr;
  provider->ReleaseSurface(held, true);
}

CommittedReadLease::~CommittedReadLease() {
  if (surface) provider->ReleaseSurface(surface, false);
}

void ProgramCompositor::RememberFrameToken(uint64_t generation, uint64_t token) {
  std::lock_guard<std::mutex> lock(tokenMutex);
  frameTokens[generation] = token;
  uint64_t keep = newestProgramGeneration.load(std::memory_order_acquire);
  auto it = frameTokens.begin();
  while (frameTokens.size() > kFrameTokenHistory && it != frameTokens.end()) {
    if (it->first == keep)
      ++it;
    else
      it = frameTokens.erase(it);
  }
}

Napi::Value ProgramCompositor::FrameToken(const Napi::CallbackInfo& info) {
  uint64_t generation = info.Length() > 0 ? HostValueToU64(info[0]) : 0;
  std::lock_guard<std::mutex> lock(tokenMutex);
  auto it = frameTokens.find(generation);
  if (it == frameTokens.end()) return info.Env().Null();
  return Napi::Number::New(info.Env(), static_cast<double>(it->second));
}

Napi::Value ProgramCompositor::Reserve(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint64_t token = info.Length() > 0 ? HostValueToU64(info[0]) : 0;
  uint64_t generation = info.Length() > 1 ? HostValueToU64(info[1]) : 0;
  uint64_t remembered = 0;
  {
    std::lock_guard<std::mutex> lock(tokenMutex);
    auto it = frameTokens.find(generation);
    if (it != frameTokens.end()) remembered = it->second;
  }
  auto pixels = std::make_unique<PreparedProgramPixels>();
  pixels->provider = runtime.programProvider;
  pixels->generation = generation;
  pixels->frameToken = token;
  if (token == remembered)
    pixels->surface = runtime.programProvider->AcquireCompletedFrame(generation, &pixels->width, &pixels->height);
  if (!pixels->surface) {
    Napi::Error::New(env, "PROGRAM_READY_PIXELS_UNAVAILABLE").ThrowAsJavaScriptException();
    return env.Null();
  }
  QrbTrace(kQrbTraceReservationGranted, generation, SurfaceId(pixels->surface), token);
  PreparedProgramPixels* data = pixels.release();
  auto external = Napi::External<PreparedProgramPixels>::New(env, data, [](Napi::Env, PreparedProgramPixels* p) {
    p->Release();
    delete p;
  });
  napi_type_tag_object(env, external, &kPreparedProgramPixelsTag);
  return external;
}

Napi::Value ProgramCompositor::ReleaseReservation(const Napi::CallbackInfo& info) {
  bool foreign = false;
  if (info.Length() > 0)
    if (PreparedProgramPixels* pixels = ReadPreparedPixels(info[0], &foreign)) pixels->Release();
  return info.Env().Undefined();
}

void ProgramCompositor::RememberAcceptedSceneLocked(uint64_t token) {
  auto& scene = runtime.acceptedScene;
  scene.baseProvider = runtime.baseProvider;
  scene.overlayProvider = runtime.overlayProvider;
  scene.transform = runtime.incomingTransform;
  scene.width = runtime.outputWidth;
  scene.height = runtime.outputHeight;
  scene.frameToken = token;
  scene.liveOverlay = runtime.liveOverlay;
  scene.strictBaseCadence = runtime.strictBaseCadence;
}

Napi::Value ProgramCompositor::Accept(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint64_t token = info.Length() > 0 ? HostValueToU64(info[0]) : 0;
  PreparedProgramPixels* reservation = nullptr;
  if (info.Length() > 1 && info[1].IsExternal()) {
    bool foreign = false;
    PreparedProgramPixels* pixels = ReadPreparedPixels(info[1], &foreign);
    if (pixels) {
      if (!pixels->surface || pixels->frameToken != token) {
        Napi::Error::New(env, "PROGRAM_READY_PIXELS_MISMATCH").ThrowAsJavaScriptException();
        return env.Undefined();
      }
      reservation = pixels;
    } else if (foreign) {
      // An external of another kind is never read as prepared pixels.
      Napi::Error::New(env, "PROGRAM_READY_PIXELS_MISMATCH").ThrowAsJavaScriptException();
      return env.Undefined();
    }
  }
  {
    std::lock_guard<std::mutex> config(runtime.configMutex);
    if (token == runtime.frameToken) RememberAcceptedSceneLocked(token);
  }
  std::lock_guard<std::mutex> committed(committedMutex);
  acceptedFrameToken.store(token, std::memory_order_release);

  IOSurfaceRef surface = nullptr;
  uint32_t width = 0, height = 0;
  uint64_t frameGeneration = 0;
  OstrelFrameProviderState& program = *runtime.programProvider;
  if (reservation) {
    surface = reservation->surface;
    width = reservation->width;
    height = reservation->height;
    frameGeneration = reservation->generation;
  } else {
    surface = program.AcquireSurface(&frameGeneration, &width, &height);
    if (!surface) return env.Undefined();
    bool qualifies = false;
    {
      std::lock_guard<std::mutex> lock(tokenMutex);
      auto it = frameTokens.find(frameGeneration);
      qualifies = it != frameTokens.end() ? it->second == token : token == 0;
    }
    if (!qualifies) {
      program.ReleaseSurface(surface, true);
      return env.Undefined();
    }
  }
  uint64_t committedGeneration = frameGeneration;
  if (committedGeneration <= committedProvider->Generation())
    committedGeneration = metalCompositor.outputGenerationCounter.fetch_add(1) + 1;
  RememberFrameToken(committedGeneration, token);
  PublishCommittedFrameLocked(surface, width, height, committedGeneration, token);
  uint32_t id = SurfaceId(surface);
  bool published = committedProvider->Generation() == committedGeneration && committedProvider->SurfaceId() == id;
  QrbTrace(kQrbTraceCommittedPublished, committedGeneration, frameGeneration, id, token);
  if (!reservation) program.ReleaseSurface(surface, true);
  if (!published) return env.Undefined();
  return Napi::Number::New(env, static_cast<double>(committedGeneration));
}

Napi::Value ProgramCompositor::AcceptTransition(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint64_t token = info.Length() > 0 ? HostValueToU64(info[0]) : 0;
  std::lock_guard<std::mutex> config(runtime.configMutex);
  if (!(runtime.frameToken == token && runtime.transitionDeferred && runtime.transitionPending &&
        runtime.outgoingProvider))
    return Napi::Boolean::New(env, false);
  bool foreign = false;
  PreparedProgramPixels* pixels = info.Length() > 1 ? ReadPreparedPixels(info[1], &foreign) : nullptr;
  if (!pixels || !pixels->surface || pixels->frameToken != token) {
    Napi::Error::New(env, "PROGRAM_READY_PIXELS_MISMATCH").ThrowAsJavaScriptException();
    return env.Undefined();
  }
  {
    std::lock_guard<std::mutex> committed(committedMutex);
    RememberAcceptedSceneLocked(token);
    acceptedFrameToken.store(token, std::memory_order_release);
    BeginTransitionLocked(SteadyNowNs());
  }
  return Napi::Boolean::New(env, true);
}

Napi::Value ProgramCompositor::Begin(const Napi::CallbackInfo& info) {
  std::lock_guard<std::mutex> config(runtime.configMutex);
  BeginTransitionLocked(SteadyNowNs());
  return info.Env().Undefined();
}

void ProgramCompositor::BeginTransitionLocked(int64_t nowNs) {
  runtime.transitionDeferred = false;
  if (!runtime.transitionPending) return;
  runtime.transitionStartTime = nowNs;
  runtime.transitionPending = false;
  QrbTrace(kQrbTraceTransitionBegan, runtime.frameToken, runtime.activeTransactionId,
           static_cast<uint64_t>(runtime.transitionDurationMs), static_cast<uint64_t>(runtime.transitionType));
  runtime.configurationRevision.fetch_add(1, std::memory_order_acq_rel);
}

Napi::Value ProgramCompositor::GetCommittedHandle(const Napi::CallbackInfo& info) {
  return MakeFrameProviderHandleValue(info.Env(), committedProvider);
}

void ProgramCompositor::PublishCommittedFrameLocked(IOSurfaceRef surface, uint32_t width, uint32_t height,
                                                    uint64_t generation, uint64_t token) {
  if (!runtime.running.load(std::memory_order_acquire) ||
      token != acceptedFrameToken.load(std::memory_order_acquire) ||
      committedProvider->Generation() >= generation) {
    committedProvider->EndWriteSurface(surface);
    return;
  }
  // The program ring is rewriting the surface: it must not become committed.
  if (!runtime.programProvider->HoldSurfaceUnlessWriting(surface)) {
    committedProvider->EndWriteSurface(surface);
    return;
  }
  auto lease = std::make_shared<CommittedReadLease>(runtime.programProvider, surface);
  committedProvider->PublishCompletedWrite(surface, width, height, kOstrelPixelFormatBGRA, generation, true,
                                           kCommittedHistoryDepth);
  committedLease = std::move(lease);
}

}  // namespace ProgramCompositor

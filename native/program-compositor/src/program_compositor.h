// One program compositor: composes the program picture from a base source,
// an optional overlay and, during a transition, the previous scene, and
// publishes it through two providers (program output and committed frames).
#pragma once
#include <napi.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "frame_provider/frame_provider_state.h"
#include "program_transform.h"
#include "stream_metal.h"

namespace ProgramCompositor {

inline constexpr size_t kFrameTokenHistory = 512;
inline constexpr unsigned kProgramHistoryDepth = 3;
inline constexpr unsigned kCommittedHistoryDepth = 5;
inline constexpr uint32_t kProgramReadBudget = 4;

using ProviderRef = std::shared_ptr<OstrelFrameProviderState>;

struct ProgramCompositorRuntime {
  struct AcceptedScene {
    ProviderRef baseProvider;
    ProviderRef overlayProvider;
    Transform transform;
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint64_t frameToken = 0;
    bool liveOverlay = false;
    bool strictBaseCadence = false;
  };

  AcceptedScene acceptedScene;
  std::mutex configMutex;
  ProviderRef baseProvider;
  ProviderRef outgoingProvider;
  ProviderRef overlayProvider;
  ProviderRef programProvider = OstrelFrameProviderState::Make();
  std::thread workerThread;
  std::atomic<bool> running{false};
  std::atomic<uint64_t> submitted{0}, slotUnavailable{0}, workerTicks{0}, composeAttempts{0}, skippedUnchanged{0},
      maximumComposeUs{0};
  std::atomic<uint64_t> configurationRevision{1};
  uint32_t outputWidth = 1920;
  uint32_t outputHeight = 1080;
  int32_t requestedFps = 60;
  bool liveOverlay = false;
  bool strictBaseCadence = false;
  Transform incomingTransform;
  Transform outgoingTransform;
  int32_t transitionType = 0;
  int32_t transitionDurationMs = 0;
  int64_t transitionStartTime = 0;
  bool transitionPending = false;
  bool transitionDeferred = false;
  uint64_t frameToken = 0;
  uint64_t activeTransactionId = 0;
  std::atomic<uint64_t> lastArmedTransactionId{0};
  std::atomic<uint64_t> lastCompletedTransactionId{0};
};

// A frame reserved for the host: one retain and one budgeted reader hold on
// a program surface, given back once.
struct PreparedProgramPixels {
  ProviderRef provider;
  IOSurfaceRef surface = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
  uint64_t frameToken = 0;
  void Release();
};

// Keeps the committed frame's surface out of the program ring's reach.
struct CommittedReadLease {
  CommittedReadLease(ProviderRef provider, IOSurfaceRef surface) : provider(std::move(provider)), surface(surface) {}
  ~CommittedReadLease();
  ProviderRef provider;
  IOSurfaceRef surface;
};

struct ProgramStopJob;

// Result of one composition request handed to the pass.
struct ComposeRequest {
  ProviderRef base, outgoing, overlay;
  uint32_t width = 0, height = 0;
  Transform incomingTransform, outgoingTransform;
  int32_t transitionType = 0;
  float progress = 1.0f;
  uint64_t frameToken = 0;
  uint64_t afterGeneration = 0;
  bool publishProgram = true;
  bool publishCommitted = true;
};

class ProgramCompositor : public std::enable_shared_from_this<ProgramCompositor> {
 public:
  ProgramCompositor();
  ~ProgramCompositor();

  // Methods of the host object.
  Napi::Value Start(const Napi::CallbackInfo& info);
  Napi::Value Stop(const Napi::CallbackInfo& info);
  Napi::Value StopAsync(const Napi::CallbackInfo& info);
  Napi::Value GetHandle(const Napi::CallbackInfo& info);
  Napi::Value GetCommittedHandle(const Napi::CallbackInfo& info);
  Napi::Value GetFrame(const Napi::CallbackInfo& info);
  Napi::Value Diagnostics(const Napi::CallbackInfo& info);
  Napi::Value FrameToken(const Napi::CallbackInfo& info);
  Napi::Value Reserve(const Napi::CallbackInfo& info);
  Napi::Value ReleaseReservation(const Napi::CallbackInfo& info);
  Napi::Value Accept(const Napi::CallbackInfo& info);
  Napi::Value AcceptTransition(const Napi::CallbackInfo& info);
  Napi::Value Begin(const Napi::CallbackInfo& info);

  void StopProgramCompositorInternal();
  // The environment is going away: forget the stop job's promise, then stop.
  void EnvironmentCleanup();

  // Worker and GPU pass.
  void RunWorker();
  bool ComposeProgramFrameOnce(const ComposeRequest& request, uint64_t* outBaseGeneration,
                               uint64_t* outOverlayGeneration);
  void RememberFrameToken(uint64_t generation, uint64_t token);
  // Caller holds committedMutex.
  void PublishCommittedFrameLocked(IOSurfaceRef surface, uint32_t width, uint32_t height, uint64_t generation,
                                   uint64_t token);
  // Caller holds configMutex.
  void BeginTransitionLocked(int64_t nowNs);
  void RememberAcceptedSceneLocked(uint64_t token);
  void EndCompletedTransition(uint64_t outputGeneration, uint64_t token, const OstrelFrameProviderState* base,
                              const OstrelFrameProviderState* outgoing);

  StreamMetalCompositor metalCompositor;
  ProviderRef committedProvider = OstrelFrameProviderState::Make();
  std::mutex committedMutex;
  std::shared_ptr<CommittedReadLease> committedLease;
  std::atomic<uint64_t> acceptedFrameToken{0};
  ProgramCompositorRuntime runtime;
  std::atomic<bool> stopPending{false};
  std::mutex stopMutex;
  std::mutex tokenMutex;
  std::map<uint64_t, uint64_t> frameTokens;
  std::atomic<uint64_t> newestProgramGeneration{0};
  std::shared_ptr<ProgramStopJob> stopJob;

  // Called when an asynchronous stop has settled (JavaScript thread).
  void StopJobSettled(const std::shared_ptr<ProgramStopJob>& job);
};

// Steady-clock nanoseconds.
int64_t SteadyNowNs();
// Host numbers carrying tokens and generations: truncated toward zero;
// negative and NaN give 0, beyond the range the largest value.
uint64_t HostNumberToU64(double value);
uint64_t HostValueToU64(Napi::Value value);

Napi::Object MakeResult(Napi::Env env, bool ok, int32_t code, const char* message);

}  // namespace ProgramCompositor

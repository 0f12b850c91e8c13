// One program compositor: composes the program picture from a base source,
// an optional overlay and, during a transition, the previous scene, and
// publishes it through two providers (program output and committed frames).
// Plain C++: the plug-in's binding converts the host's arguments into the
// records below and turns the results into the host's values.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "compositor_runtime.h"
#include "frame_tokens.h"
#include "program_holds.h"
#include "program_transform.h"
#include "stream_metal.h"

namespace ProgramCompositor {

inline constexpr unsigned kProgramHistoryDepth = 3;
inline constexpr unsigned kCommittedHistoryDepth = 5;
inline constexpr uint32_t kProgramReadBudget = 4;

// The arguments of start, converted. The base is never null.
struct StartRequest {
  ProviderRef base{};
  ProviderRef overlay{};
  uint32_t width = 1920;
  uint32_t height = 1080;
  std::optional<int32_t> fps{};  // unset: the rate stays as it is
  ProgramTransformOptions transform{};
  int32_t transitionType = kTransitionCut;
  int32_t durationMs = 0;
  uint64_t transactionId = 0;
  uint64_t frameToken = 0;
  bool liveOverlay = false;  // read only when an overlay handle was passed
  bool strictBaseCadence = false;
  bool deferTransition = false;
};

struct StartResult {
  bool started = false;  // the first start; the rest describes an update
  uint32_t sourceWidth = 1;
  uint32_t sourceHeight = 1;
  bool sourceChanged = false;
  bool configurationChanged = false;
  bool transitionArmed = false;
  bool transitionWaitingForSource = false;
  uint64_t transactionId = 0;
};

// The program provider's current frame.
struct ProgramFrame {
  uint32_t surfaceId = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
};

struct CompositorDiagnostics {
  uint64_t leasedSurfaces = 0;
  bool running = false;
  int32_t requestedFps = 60;
  uint64_t committedGeneration = 0, sourceGeneration = 0, outputGeneration = 0;
  uint64_t workerTicks = 0, composeAttempts = 0, submitted = 0, slotUnavailable = 0, skippedUnchanged = 0,
           maximumComposeUs = 0;
  uint64_t lastArmedTransactionId = 0, lastCompletedTransactionId = 0, activeTransactionId = 0;
  bool transitionActive = false;
  bool transitionPending = false;
};

enum class PixelsCheck {
  kMatch,     // the prepared pixels hold a surface reserved for the token
  kMismatch,  // another token's, already released, or none where some are required
};

struct AcceptResult {
  PixelsCheck pixels = PixelsCheck::kMatch;
  std::optional<uint64_t> committedGeneration{};  // the frame now committed
};

enum class TransitionAcceptance { kNotWaiting, kMismatch, kBegan };

// One composition handed to the GPU pass.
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

struct WorkerTick;
struct WorkerLoop;
class WorkerCadence;
struct CompletionContext;

class ProgramCompositor : public std::enable_shared_from_this<ProgramCompositor> {
 public:
  ProgramCompositor();
  ~ProgramCompositor();
  ProgramCompositor(const ProgramCompositor&) = delete;
  ProgramCompositor& operator=(const ProgramCompositor&) = delete;

  // Configures the program picture; the first call starts the worker. The
  // caller refuses start while StopPending().
  StartResult Start(const StartRequest& request);
  // Whether Start would, as things stand, only wait for a new source (and so
  // leave the rest of the configuration as it is).
  bool WaitsForSource(const StartRequest& request);
  // Stops the worker, drains the GPU queue and clears both providers.
  void StopProgramCompositorInternal();
  // An asynchronous stop was asked for: the worker ends at its next test,
  // and start is refused until EndAsyncStop.
  void BeginAsyncStop();
  void EndAsyncStop() { stopPending_.store(false, std::memory_order_release); }
  bool StopPending() const { return stopPending_.load(std::memory_order_acquire); }

  const ProviderRef& ProgramProvider() const { return runtime_.programProvider; }
  const ProviderRef& CommittedProvider() const { return committedProvider_; }
  std::optional<ProgramFrame> CurrentFrame() const;
  CompositorDiagnostics Diagnostics();

  // Frame tokens, reservations and committed frames.
  std::optional<uint64_t> FrameToken(uint64_t generation) { return frameTokens_.TokenOf(generation); }
  // Null when the token is not the one remembered for the generation or the
  // frame cannot be held.
  std::unique_ptr<PreparedProgramPixels> Reserve(uint64_t token, uint64_t generation);
  // `reservation` null: the current program frame, if it was made for the token.
  AcceptResult Accept(uint64_t token, PreparedProgramPixels* reservation);
  TransitionAcceptance AcceptTransition(uint64_t token, const PreparedProgramPixels* reservation);
  void Begin();

 private:
  // Start.
  bool WaitsForSourceLocked(const StartRequest& request, bool wasRunning) const;
  void ArmOrDropTransitionLocked(const StartRequest& request, bool armNow, bool sameSource);
  bool ApplySourceLocked(const StartRequest& request, const Transform& transform);
  void StartWorker();
  // Stop.
  void DrainGpuQueue();
  void ClearConfigurationAndProviders();

  // Worker.
  void RunWorker();
  WorkerTick TakeTick();
  void ComposeProgramIfDue(WorkerLoop& loop, const WorkerTick& tick);
  void ComposeAcceptedSceneIfDue(WorkerLoop& loop, const WorkerTick& tick);
  void WaitForNextTick(WorkerCadence& cadence, const WorkerTick& tick);

  // GPU pass.
  bool ComposeProgramFrameOnce(const ComposeRequest& request, uint64_t* outBaseGeneration,
                               uint64_t* outOverlayGeneration);
  bool WaitForGpuRoomLocked(std::unique_lock<std::mutex>& gpu);
  int ClaimOutputSlotLocked();
  void CompleteProgramFrame(CompletionContext& context, MTL::CommandBuffer* buffer);
  void PublishCompletedFrame(const CompletionContext& context, IOSurfaceRef surface);
  void EndCompletedTransition(uint64_t outputGeneration, uint64_t token, const OstrelFrameProviderState* base,
                              const OstrelFrameProviderState* outgoing);

  // Committed frames. Caller holds committedMutex_.
  void PublishCommittedFrameLocked(IOSurfaceRef surface, uint32_t width, uint32_t height, uint64_t generation,
                                   uint64_t token);
  std::optional<uint64_t> CommitLocked(IOSurfaceRef surface, uint32_t width, uint32_t height,
                                       uint64_t frameGeneration, uint64_t token);
  // Caller holds the runtime's configMutex.
  void BeginTransitionLocked(int64_t nowNs);

  StreamMetalCompositor metalCompositor_;
  ProviderRef committedProvider_ = OstrelFrameProviderState::Make();
  std::mutex committedMutex_;
  std::shared_ptr<CommittedReadLease> committedLease_;
  std::atomic<uint64_t> acceptedFrameToken_{0};
  ProgramCompositorRuntime runtime_;
  std::atomic<bool> stopPending_{false};
  std::mutex stopMutex_;
  FrameTokenMap frameTokens_;
  std::shared_ptr<OstrelFrameReadBudget> readBudget_ = OstrelFrameReadBudget::Make(kProgramReadBudget);
};

// Steady-clock nanoseconds.
int64_t SteadyNowNs();

}  // namespace ProgramCompositor

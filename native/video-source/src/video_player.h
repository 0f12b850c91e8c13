// The video source's player: one engine instance playing one file at a time,
// a render thread drawing its frames into a ring of eight BGRA IOSurfaces, a
// completion thread publishing finished slots to the frame provider, and the
// direct path converting qualifying 4K decoder buffers with Metal.
//
// Host functions run on the JavaScript thread and only set atomics and wake
// the render thread; the render, completion and Metal threads report their
// failures in `error`, which `status` hands to the host.
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/OpenGL.h>

#include <Metal/Metal.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "frame_provider/frame_provider_state.h"
#include "qov/client.h"
#include "qov/render.h"

namespace qrb::video_source {

inline constexpr int kRingSize = 8;

// A failure a host function throws: its text and the status number (-1 for
// the plug-in's own checks, the engine's error code otherwise).
struct Failure {
  std::string message;
  int status;
};
using Outcome = std::optional<Failure>;

struct Slot {
  IOSurfaceRef surface = nullptr;  // one retain
  uint32_t texture = 0;
  uint32_t framebuffer = 0;
  void* fence = nullptr;  // GLsync of the last render
  MTL::Texture* metalTexture = nullptr;
  bool inFlight = false;
  bool visible = false;
  uint64_t sequence = 0;
  uint64_t epoch = 0;
};
using Slots = std::array<Slot, kRingSize>;

// Shared by the player and each queued frame notification, so that one
// arriving after teardown sees `closed` and calls nothing.
struct Notice {
  std::atomic<bool> pending{false};
  std::atomic<bool> closed{false};
};

// Queues one host notification carrying `notice`; false when it could not.
using NotifyFn = std::function<bool(std::shared_ptr<Notice>)>;

// What `load` was given beyond the path.
struct LoadOptions {
  std::optional<double> start = std::nullopt, end = std::nullopt;
  bool silent = false;
};

// The values `status` answers, read at one moment.
struct StatusSnapshot {
  bool parked, resizeFailed, seekPending;
  uint64_t epoch;
  bool contextReady, ready;
  uint64_t generation;
  uint32_t width, height;
  uint64_t rendered, busy;
  double timePos, duration, estimatedFps;
  bool paused, eofReached;
  std::string hardware;
  uint64_t directFrames, legacyFrames;
  double directPts;
  int32_t directRotation;
  std::string error;
};

struct Player {
  // Notification.
  std::mutex notifyLock;
  NotifyFn notify;  // set once by subscribeFrames, under notifyLock
  std::atomic<bool> subscribed{false};
  std::shared_ptr<Notice> notice = std::make_shared<Notice>();

  // Engine.
  qov_handle* engine = nullptr;
  qov_render_context* renderContext = nullptr;
  std::atomic<int32_t> corePriority{0}, voPriority{0};

  // Render resources.
  CGLPixelFormatObj pixelFormat = nullptr;
  CGLContextObj renderGL = nullptr, completionGL = nullptr;
  std::thread renderThread, completionThread;
  std::recursive_mutex ringLock;
  Slots slots;
  uint64_t cursor = 0, sequence = 0;
  uint32_t allocatedWidth = 0, allocatedHeight = 0;
  bool renderPending = false;
  // Render thread only: the last attempt could not proceed, and whether
  // because every slot was taken (then a freed slot retries it; otherwise
  // only a change the host or the engine asks for does).
  bool blocked = false, blockedOnSlots = false;
  std::chrono::nanoseconds slotWait{0};
  std::shared_ptr<OstrelFrameProviderState> provider = OstrelFrameProviderState::Make();

  // Completion.
  std::mutex completionLock;
  std::condition_variable completionCond;
  bool completionStop = false;
  std::atomic<int32_t> pendingFences{0};
  int32_t pendingDirect = 0;

  // Direct path.
  MTL::Device* metalDevice = nullptr;
  MTL::CommandQueue* metalQueue = nullptr;
  MTL::RenderPipelineState* directPipeline = nullptr;
  CVMetalTextureCacheRef textureCache = nullptr;
  std::atomic<uint64_t> directFrames{0};
  std::atomic<double> directPts{0};
  std::atomic<int32_t> directRotation{0};

  // Control.
  std::atomic<bool> stop{false}, contextReady{false}, ready{false}, updateRequested{true};
  std::mutex stateLock;
  std::condition_variable stateCond;
  std::string error;  // under stateLock

  // Load state (host thread only, but for the atomics).
  bool fileActive = false, awaitingLoad = false, loadedSeen = false, seekPending = false, seekSeen = false;
  std::atomic<uint32_t> loadWidth{0}, loadHeight{0};
  std::atomic<uint64_t> epoch{1};
  std::atomic<bool> gateClosed{false}, forceRender{false};
  std::atomic<uint64_t> resizeRequest{0};
  std::atomic<bool> resizeFailed{false}, unloadRequested{false}, released{false};
  bool stopConfirmed = false, parked = false;

  // Reported values.
  double timePos = 0, duration = 0, estimatedFps = 30.0;
  bool paused = true, eofReached = false;
  std::string hardware;
  std::atomic<uint64_t> legacyFrames{0}, rendered{0}, busy{0};

  void SetError(const std::string& text);
  // Sets updateRequested and wakes the render thread.
  void RequestUpdate();
};

// Lifecycle (player_lifecycle.cc).
// A player with its engine initialised and its render thread started, or the failure.
std::unique_ptr<Player> CreatePlayer(bool noAudio, Failure* failure);
void DestroyPlayer(std::unique_ptr<Player> player);
// The engine's wakeup callback (also run by the render update callback).
void VideoDeadlineThread(void* player);

// Host functions (player_commands.cc, player_status.cc).
Outcome Load(Player& p, const std::string& path, double width, double height, const LoadOptions& options);
Outcome Unload(Player& p);
Outcome Resize(Player& p, double width, double height);
// `value` holds a bool, a double or a string.
using PropertyValue = std::variant<bool, double, std::string>;
Outcome SetProperty(Player& p, const std::string& name, const std::optional<PropertyValue>& value);
StatusSnapshot Status(Player& p);
// Runs every queued engine event through the status handler; with
// `openGate` false a confirmed position leaves the gate as it is.
void DrainEvents(Player& p, bool openGate);
// The "loadfile" option text of `options`; nullopt for a non-finite start.
std::optional<std::string> LoadOptionText(const LoadOptions& options);
// Whether `path` is something `load` accepts: an absolute local path or an
// "edl://" list whose every segment is one.
bool AcceptablePath(const std::string& path);

// Render thread (render_thread.cc, render_attempt.cc, surface_ring.cc).
void RunRenderThread(Player* p);
void RenderAttempt(Player& p);
// Rebuilds the ring for w x h with ringLock held.
enum class Rebuild { kDone, kNotNow, kFailed };
Rebuild RebuildRing(Player& p, uint32_t w, uint32_t h, bool explicitResize);
void ReleaseSlots(Player& p, Slots& slots);
// Ends the write claim on a slot's surface without publishing it.
void AbandonWrite(Player& p, Slot& slot);

// Completion (completion.cc).
void RunCompletionThread(Player* p);
void PublishFrame(Player& p, Slot& slot);

// Direct path (direct_path.cc).
void SetUpDirectPath(Player& p);
bool SubmitDirectFrame(Player& p, Slot& slot, const qov_ostrel_frame& frame, uint64_t epoch, bool visible);
void TearDownDirectPath(Player& p);

}  // namespace qrb::video_source

// Reservations of program frames, acceptance of frame tokens and the
// committed frames.
#include "frame_provider/frame_trace.h"
#include "program_compositor.h"

namespace ProgramCompositor {

namespace {

uint32_t SurfaceId(IOSurfaceRef surface) { return surface ? IOSurfaceGetID(surface) : 0; }

bool Matches(const PreparedProgramPixels* pixels, uint64_t token) {
  return pixels && pixels->surface && pixels->frameToken == token;
}

}  // namespace

std::unique_ptr<PreparedProgramPixels> ProgramCompositor::Reserve(uint64_t token, uint64_t generation) {
  uint64_t remembered = frameTokens_.TokenOrZero(generation);
  auto pixels = std::make_unique<PreparedProgramPixels>();
  pixels->provider = runtime_.programProvider;
  pixels->generation = generation;
  pixels->frameToken = token;
  if (token == remembered)
    pixels->surface = runtime_.programProvider->AcquireCompletedFrame(generation, &pixels->width, &pixels->height);
  if (!pixels->surface) return nullptr;
  QrbTrace(kQrbTraceReservationGranted, generation, SurfaceId(pixels->surface), token);
  return pixels;
}

AcceptResult ProgramCompositor::Accept(uint64_t token, PreparedProgramPixels* reservation) {
  if (reservation && !Matches(reservation, token)) return {.pixels = PixelsCheck::kMismatch};
  {
    std::lock_guard<std::mutex> configLock(runtime_.configMutex);
    ProgramConfiguration& config = runtime_.config;
    if (token == config.frameToken) config.acceptedScene = config.SceneAcceptedFor(token);
  }
  std::lock_guard<std::mutex> committed(committedMutex_);
  acceptedFrameToken_.store(token, std::memory_order_release);
  if (reservation) {
    return {.committedGeneration = CommitLocked(reservation->surface, reservation->width, reservation->height,
                                                reservation->generation, token)};
  }
  OstrelFrameProviderState& program = *runtime_.programProvider;
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  IOSurfaceRef surface = program.AcquireSurface(&generation, &width, &height);
  if (!surface) return {};
  AcceptResult result;
  // The current frame qualifies when it was made for the token (or for no
  // token at all when the token is 0).
  if (frameTokens_.TokenOrZero(generation) == token)
    result.committedGeneration = CommitLocked(surface, width, height, generation, token);
  program.ReleaseSurface(surface, true);
  return result;
}

// Publishes a held program frame as the committed frame; the committed
// generation when the committed provider now shows it.
std::optional<uint64_t> ProgramCompositor::CommitLocked(IOSurfaceRef surface, uint32_t width, uint32_t height,
                                                        uint64_t frameGeneration, uint64_t token) {
  // Committed generations always increase, also when an older frame is
  // accepted again.
  uint64_t committedGeneration = frameGeneration;
  if (committedGeneration <= committedProvider_->Generation())
    committedGeneration = metalCompositor_.outputGenerationCounter.fetch_add(1) + 1;
  frameTokens_.Remember(committedGeneration, token);
  PublishCommittedFrameLocked(surface, width, height, committedGeneration, token);
  uint32_t id = SurfaceId(surface);
  bool published = committedProvider_->Generation() == committedGeneration && committedProvider_->SurfaceId() == id;
  QrbTrace(kQrbTraceCommittedPublished, committedGeneration, frameGeneration, id, token);
  if (!published) return std::nullopt;
  return committedGeneration;
}

TransitionAcceptance ProgramCompositor::AcceptTransition(uint64_t token, const PreparedProgramPixels* reservation) {
  std::lock_guard<std::mutex> configLock(runtime_.configMutex);
  ProgramConfiguration& config = runtime_.config;
  if (!(config.frameToken == token && config.transitionDeferred && config.transitionPending &&
        config.outgoingProvider))
    return TransitionAcceptance::kNotWaiting;
  if (!Matches(reservation, token)) return TransitionAcceptance::kMismatch;
  std::lock_guard<std::mutex> committed(committedMutex_);
  config.acceptedScene = config.SceneAcceptedFor(token);
  acceptedFrameToken_.store(token, std::memory_order_release);
  BeginTransitionLocked(SteadyNowNs());
  return TransitionAcceptance::kBegan;
}

void ProgramCompositor::Begin() {
  std::lock_guard<std::mutex> configLock(runtime_.configMutex);
  BeginTransitionLocked(SteadyNowNs());
}

void ProgramCompositor::BeginTransitionLocked(int64_t nowNs) {
  ProgramConfiguration& config = runtime_.config;
  config.transitionDeferred = false;
  if (!config.transitionPending) return;
  config.transitionStartTime = nowNs;
  config.transitionPending = false;
  QrbTrace(kQrbTraceTransitionBegan, config.frameToken, config.activeTransactionId,
           static_cast<uint64_t>(config.transitionDurationMs), static_cast<uint64_t>(config.transitionType));
  runtime_.BumpRevision();
}

// Skipping ends the write claim the completion handler took on the surface in
// the committed provider.
void ProgramCompositor::PublishCommittedFrameLocked(IOSurfaceRef surface, uint32_t width, uint32_t height,
                                                    uint64_t generation, uint64_t token) {
  bool wanted = runtime_.Running() && token == acceptedFrameToken_.load(std::memory_order_acquire) &&
                committedProvider_->Generation() < generation;
  // A surface the program ring is rewriting never becomes the committed frame.
  if (!wanted || !runtime_.programProvider->HoldSurfaceUnlessWriting(surface)) {
    committedProvider_->EndWriteSurface(surface);
    return;
  }
  auto lease = std::make_shared<CommittedReadLease>(runtime_.programProvider, surface);
  committedProvider_->PublishCompletedWrite(surface, width, height, kOstrelPixelFormatBGRA, generation, true,
                                            kCommittedHistoryDepth);
  committedLease_ = std::move(lease);
}

}  // namespace ProgramCompositor

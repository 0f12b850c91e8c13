#include "screen_audio.h"

#include <CoreGraphics/CGWindow.h>
#include <audio_properties.h>

namespace qrb::screen_audio {
namespace {

using audio::CaptureError;
using audio::StartStep;

constexpr const char* kTapName = "QRB Марло — звук захвата экрана";

void ThrowStartFailure(const audio::StartResult& r) {
  switch (r.failed) {
    case StartStep::kNone: return;
    case StartStep::kTap: throw CaptureError("SCREEN_AUDIO_TAP_FAILED", "Не удалось подключить системный звук экрана.", r.status);
    case StartStep::kFormat: throw CaptureError("SCREEN_AUDIO_FORMAT", "Формат системного звука недоступен.", r.status);
    case StartStep::kUID: throw CaptureError("SCREEN_AUDIO_UID", "Не удалось получить системный звуковой канал.", r.status);
    case StartStep::kStart: throw CaptureError("SCREEN_AUDIO_START_FAILED", "Системный звуковой канал не запустился.", r.status);
    case StartStep::kListener:
      throw CaptureError("SCREEN_AUDIO_FORMAT_LISTENER_FAILED", "Не удалось проверить изменения звукового формата.", r.status);
  }
}

CaptureError Missing() { return CaptureError("SCREEN_AUDIO_MISSING", "Захват звука экрана отключён."); }

}  // namespace

bool RequestScreenAccess() { return CGRequestScreenCaptureAccess(); }

ScreenAudio::~ScreenAudio() { Cleanup(); }

void ScreenAudio::Release(std::unique_ptr<Source> source) {
  if (source && source->HasAudioObjects()) (void)source.release();  // its IO procedure may still run
}

void ScreenAudio::CheckCanStart() const {
  if (capture_) throw CaptureError("SCREEN_AUDIO_ALREADY_STARTED", "Системный звуковой захват уже подключён.");
}

StartReply ScreenAudio::Start(const std::string& id, const std::vector<ExcludedProcess>& requested,
                              const std::vector<int32_t>& browserRoots, bool suppress) {
  CheckCanStart();
  auto source = std::make_unique<Source>();
  source->id = id;
  source->requested = requested;
  source->browserRoots = browserRoots;
  std::optional<ExclusionSet> set = ComputeExclusions(requested, browserRoots);
  ExclusionSet exclusions = set.value_or(ExclusionSet{});
  if (suppress && !exclusions.ownFound)
    throw CaptureError("SCREEN_AUDIO_OWN_PROCESSES_NOT_READY", "Не удалось безопасно исключить звук самой Студии.");
  if (set) source->exclusionKey = exclusions.key;

  CA::TapDescription* description = CA::TapDescription::alloc()->initStereoGlobalTapButExcludeProcesses(exclusions.objects);
  description->setBundleIDs(exclusions.bundleIDs);
  description->setPrivate(true);
  description->setName(kTapName);
  description->setMuteBehavior(suppress ? CA::TapMuteBehaviorMutedWhenTapped : CA::TapMuteBehaviorUnmuted);
  audio::StartResult result = source->Start(description, "QRB — звук экрана", audio::NewUUIDText());
  description->release();
  if (result.failed != StartStep::kNone) {
    Release(std::move(source));
    ThrowStartFailure(result);
  }
  capture_ = std::move(source);
  return {.sampleRate = capture_->sampleRate(), .excludedProcesses = exclusions.objects.size()};
}

void ScreenAudio::CheckCapture(const std::string& id) const {
  if (!capture_ || capture_->id != id) throw Missing();
}

ReadResult ScreenAudio::Read(const std::string& id, uint32_t maxFrames, float* out) {
  CheckCapture(id);
  if (capture_->formatChanged())
    throw CaptureError("SCREEN_AUDIO_FORMAT_CHANGED",
                       "Формат системного звука изменился. Подключите захват экрана повторно.");
  audio::RingRead ring = capture_->Read(out, maxFrames);
  return {.ring = ring, .sampleRate = capture_->sampleRate(), .droppedFrames = capture_->droppedFrames()};
}

void ScreenAudio::Update(const std::string& id, const std::optional<std::vector<ExcludedProcess>>& requested,
                         const std::optional<std::vector<int32_t>>& browserRoots) {
  CheckCapture(id);
  Source& source = *capture_;
  const std::vector<ExcludedProcess>& newRequests = requested ? *requested : source.requested;
  const std::vector<int32_t>& newRoots = browserRoots ? *browserRoots : source.browserRoots;
  std::optional<ExclusionSet> set = ComputeExclusions(newRequests, newRoots);
  if (!set || !set->ownFound)
    throw CaptureError("SCREEN_AUDIO_EXCLUSIONS_LOST", "Не удалось исключить собственный звук Студии.");
  if (set->key != source.exclusionKey) {
    const CA::TapDescription* current = source.tapDescription();
    CA::TapDescription* next = CA::TapDescription::alloc()->initStereoGlobalTapButExcludeProcesses(set->objects);
    next->setBundleIDs(set->bundleIDs);
    next->setName(current->name());
    next->setUUID(current->UUID());
    next->setPrivate(current->isPrivate());
    next->setMuteBehavior(current->muteBehavior());
    OSStatus s = source.ApplyTapDescription(next);
    next->release();
    if (s) throw CaptureError("SCREEN_AUDIO_UPDATE_FAILED", "Не удалось обновить исключение собственного звука.", s);
    source.exclusionKey = set->key;
  }
  std::vector<ExcludedProcess> keepRequests = newRequests;
  std::vector<int32_t> keepRoots = newRoots;
  source.requested = std::move(keepRequests);
  source.browserRoots = std::move(keepRoots);
}

void ScreenAudio::Stop(const std::string& id) {
  if (!capture_ || capture_->id != id) return;
  if (OSStatus s = capture_->Teardown())
    throw CaptureError("SCREEN_AUDIO_STOP_FAILED", "Захват экрана не подтвердил остановку.", s);
  capture_.reset();
}

void ScreenAudio::Cleanup() {
  if (!capture_) return;
  capture_->Teardown();
  Release(std::move(capture_));
}

}  // namespace qrb::screen_audio

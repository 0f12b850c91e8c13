#include "process_audio.h"

#include <audio_properties.h>

#include <algorithm>
#include <unistd.h>

namespace qrb::process_audio {
namespace {

using audio::CaptureError;
using audio::StartStep;

constexpr const char* kInvalid = "AUDIO_PROCESS_ARGUMENT_INVALID";
constexpr const char* kReplaced = "AUDIO_PROCESS_REPLACED";
constexpr const char* kFeedback = "AUDIO_PROCESS_FEEDBACK_DENIED";
constexpr const char* kClaimed = "AUDIO_PROCESS_ALREADY_CLAIMED";
constexpr const char* kPrearm = "AUDIO_PROCESS_PREARM_DENIED";
constexpr const char* kNotReady = "AUDIO_PROCESS_NOT_READY";
constexpr const char* kNotFound = "AUDIO_PROCESS_NOT_FOUND";
constexpr const char* kUpdateFailed = "AUDIO_PROCESS_UPDATE_FAILED";

// The messages that differ between start and update.
struct ClaimMessages {
  const char* replaced;
  const char* feedback;
  const char* claimed;
  const char* prearm;
};
constexpr ClaimMessages kStartMessages = {
    "Приложение закрыто или было перезапущено. Обновите список.",
    "Нельзя захватывать собственный звуковой выход Студии.",
    "Звук этого приложения уже подключён к Студии.",
    "Предварительное подключение разрешено только для PowerPoint.",
};
constexpr ClaimMessages kUpdateMessages = {
    "Приложение перезапущено. Обновите список.",
    "Нельзя захватывать выход Студии.",
    "Звук приложения уже подключён.",
    "Неверный процесс PowerPoint.",
};

// The checks every listed process passes in start and update, in order.
void CheckProcess(const ProcessRef& ref, int32_t allowedRootPid, const ClaimMessages& m) {
  if (!ref.valid) throw CaptureError(kInvalid, "Некорректное приложение.");
  auto stamp = audio::CurrentStamp(ref.pid);
  if (!stamp || *stamp != ref.startedAt) throw CaptureError(kReplaced, m.replaced);
  if (!audio::AllowedProcess(ref.pid, allowedRootPid)) throw CaptureError(kFeedback, m.feedback);
}

bool IsPowerPoint(int32_t pid) { return audio::BundleIdForPid(pid).value_or("") == audio::kPowerPointBundleId; }

}  // namespace

ProcessAudio::~ProcessAudio() { Cleanup(); }

bool ProcessAudio::ClaimedElsewhere(int32_t pid, const Source* except) const {
  for (const auto& [id, source] : sources_)
    if (source.get() != except && source->startedAtByPid.count(pid)) return true;
  return false;
}

ProcessAudio::Claim ProcessAudio::ClaimForStart(const StartRequest& request) {
  Claim claim;
  const std::vector<AudioObjectID> objects = audio::ProcessObjects();
  for (const ProcessRef& ref : request.processes) {
    CheckProcess(ref, request.allowedRootPid, kStartMessages);
    if (claim.stamps.count(ref.pid)) continue;
    if (ClaimedElsewhere(ref.pid, nullptr)) throw CaptureError(kClaimed, kStartMessages.claimed);
    AudioObjectID object = audio::ProcessObjectForPid(objects, ref.pid);
    if (request.prearm && !IsPowerPoint(ref.pid)) throw CaptureError(kPrearm, kStartMessages.prearm);
    if (object) claim.objects.push_back(object);
    else if (!request.prearm) throw CaptureError(kNotReady, "Приложение ещё не создало звуковой выход.");
    claim.stamps[ref.pid] = ref.startedAt;
  }
  return claim;
}

ProcessAudio::Claim ProcessAudio::ClaimForUpdate(const Source& source, const std::vector<ProcessRef>& processes) {
  Claim claim;
  const std::vector<AudioObjectID> objects = audio::ProcessObjects();
  for (const ProcessRef& ref : processes) {
    CheckProcess(ref, source.allowedRootPid, kUpdateMessages);
    if (claim.stamps.count(ref.pid)) continue;
    if (ClaimedElsewhere(ref.pid, &source)) throw CaptureError(kClaimed, kUpdateMessages.claimed);
    AudioObjectID object = audio::ProcessObjectForPid(objects, ref.pid);
    if (source.prearm && !IsPowerPoint(ref.pid)) throw CaptureError(kPrearm, kUpdateMessages.prearm);
    if (object) claim.objects.push_back(object);
    else if (!source.prearm) continue;  // no audio output (any more): left out
    claim.stamps[ref.pid] = ref.startedAt;
  }
  return claim;
}

double ProcessAudio::Start(const StartRequest& request) {
  if (request.sourceId.empty() || request.sourceId.size() > kMaxSourceIdBytes)
    throw CaptureError(kInvalid, "Некорректный источник звука приложения.");
  if (sources_.count(request.sourceId)) throw CaptureError("AUDIO_PROCESS_ALREADY_STARTED", "Источник уже подключён.");
  if (sources_.size() >= kMaxSources)
    throw CaptureError("AUDIO_PROCESS_LIMIT", "Одновременно можно подключить не более 16 звуковых источников.");
  if (request.processes.empty() || request.processes.size() > kMaxProcesses)
    throw CaptureError(kInvalid, "Не выбрано приложение.");

  auto owned = std::make_unique<Source>();
  owned->prearm = request.prearm;
  owned->allowedRootPid = request.allowedRootPid;
  Claim claim = ClaimForStart(request);
  for (const auto& [pid, stamp] : claim.stamps) owned->startedAtByPid[pid] = stamp;
  for (const ProcessRef& ref : request.processes)
    if (std::find(owned->pids.begin(), owned->pids.end(), ref.pid) == owned->pids.end()) owned->pids.push_back(ref.pid);

  Source& source = *owned;
  sources_[request.sourceId] = std::move(owned);
  try {
    StartTap(request.sourceId, source, request, claim.objects);
  } catch (const CaptureError&) {
    // The id stays registered until stop, but its processes are free for
    // other sources again.
    source.pids.clear();
    source.startedAtByPid.clear();
    throw;
  }
  return source.sampleRate();
}

void ProcessAudio::StartTap(const std::string& sourceId, Source& source, const StartRequest& request,
                            const std::vector<AudioObjectID>& objects) {
  CA::TapDescription* description =
      CA::TapDescription::alloc()->initStereoMixdownOfProcesses(request.prearm ? std::vector<AudioObjectID>{} : objects);
  if (request.prearm) description->setBundleIDs({audio::kPowerPointBundleId});
  description->setPrivate(true);
  description->setName("QRB Марло 2 — " + sourceId);
  description->setMuteBehavior(request.audible ? CA::TapMuteBehaviorUnmuted : CA::TapMuteBehaviorMutedWhenTapped);
  std::string uid = std::string(QRB_VENDOR_PREFIX) + ".process-audio." + std::to_string(getpid()) + "." +
                    audio::NewUUIDText();
  audio::StartResult result = source.Start(description, "QRB Марло 2 — звук приложения", uid);
  description->release();
  switch (result.failed) {
    case StartStep::kNone:
      return;
    case StartStep::kTap:
      throw CaptureError("AUDIO_PROCESS_TAP_FAILED",
                         "Не удалось подключить звук приложения. Проверьте разрешение на запись системного звука.",
                         result.status);
    case StartStep::kFormat:
      throw CaptureError("AUDIO_PROCESS_FORMAT_UNSUPPORTED", "Звуковой формат приложения не поддерживается.",
                         result.status);
    case StartStep::kUID:
      throw CaptureError("AUDIO_PROCESS_TAP_FAILED", "Не удалось получить звуковой источник.", result.status);
    case StartStep::kStart:
      throw CaptureError("AUDIO_PROCESS_START_FAILED", "Не удалось начать приём звука приложения.", result.status);
    case StartStep::kListener:
      throw CaptureError("AUDIO_PROCESS_FORMAT_LISTENER_FAILED", "Не удалось установить контроль звукового формата.",
                         result.status);
  }
}

ProcessAudio::Source* ProcessAudio::Find(const std::string& sourceId, const char* missingMessage) {
  auto it = sources_.find(sourceId);
  if (it == sources_.end()) throw CaptureError(kNotFound, missingMessage);
  return it->second.get();
}

ReadResult ProcessAudio::Read(const std::string& sourceId, uint32_t maxFrames, float* out) {
  Source* source = Find(sourceId, "Звуковой источник уже отключён.");
  if (source->formatChanged())
    throw CaptureError("AUDIO_PROCESS_FORMAT_CHANGED",
                       "Звуковое устройство изменило формат. Подключите приложение повторно.");
  audio::RingRead ring = source->Read(out, maxFrames);
  return {.ring = ring, .sampleRate = source->sampleRate(), .droppedFrames = source->droppedFrames()};
}

void ProcessAudio::Update(const std::string& sourceId, const std::vector<ProcessRef>& processes) {
  Source* source = Find(sourceId, "Звуковой источник отключён.");
  if (processes.empty() || processes.size() > kMaxProcesses)
    throw CaptureError(kInvalid, "Некорректный список процессов приложения.");
  Claim claim = ClaimForUpdate(*source, processes);
  if (claim.stamps.empty()) throw CaptureError(kNotReady, "Приложение больше не передаёт звук.");
  if (claim.stamps == source->startedAtByPid) return;
  if (!source->prearm) {
    CA::TapDescription* description = source->tapDescription();
    std::vector<AudioObjectID> previous = description->processes();
    description->setProcesses(claim.objects);
    if (OSStatus s = source->ApplyTapDescription(description)) {
      description->setProcesses(previous);
      throw CaptureError(kUpdateFailed, "Не удалось обновить звуковые процессы приложения.", s);
    }
  }
  source->startedAtByPid = claim.stamps;
  source->pids.clear();
  for (const auto& [pid, stamp] : claim.stamps) source->pids.push_back(pid);
}

void ProcessAudio::SetSuppressed(const std::string& sourceId, bool suppressed) {
  Source* source = Find(sourceId, "Звуковой источник отключён.");
  CA::TapDescription* description = source->tapDescription();
  auto behaviour = suppressed ? CA::TapMuteBehaviorMutedWhenTapped : CA::TapMuteBehaviorUnmuted;
  if (!description || description->muteBehavior() == behaviour) return;
  auto previous = description->muteBehavior();
  description->setMuteBehavior(behaviour);
  if (OSStatus s = source->ApplyTapDescription(description)) {
    description->setMuteBehavior(previous);
    throw CaptureError(kUpdateFailed, "Не удалось изменить режим прослушивания приложения.", s);
  }
}

void ProcessAudio::Stop(const std::string& sourceId) {
  auto it = sources_.find(sourceId);
  if (it == sources_.end()) return;
  if (OSStatus s = it->second->Teardown())
    throw CaptureError("AUDIO_PROCESS_STOP_FAILED", "Звуковой источник не подтвердил полное отключение.", s);
  sources_.erase(it);
}

void ProcessAudio::Cleanup() {
  for (auto& [id, source] : sources_) {
    source->Teardown();
    if (source->HasAudioObjects()) (void)source.release();  // an IO procedure may still use it
  }
  sources_.clear();
}

}  // namespace qrb::process_audio

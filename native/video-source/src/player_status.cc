// The event pump that `status` runs: observed values, the confirmations of a
// load or a seek that open the publish gate, stop replies, end-file errors.
#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr const char* kReferencesOtherFiles = "Видеофайл ссылается на другие файлы.";

void OpenGate(Player& p) {
  p.gateClosed.store(false);
  p.forceRender.store(true);
  p.RequestUpdate();
}

void TakeProperty(Player& p, const qov_event_property& change) {
  const std::string name = change.name ? change.name : "";
  if (!change.data) return;  // no value: keep the last one
  if (change.format == QOV_FORMAT_STRING && name == "hwdec-current") {
    const char* text = *static_cast<char**>(change.data);
    p.hardware = text ? text : "";
  } else if (change.format == QOV_FORMAT_FLAG) {
    bool flag = *static_cast<int*>(change.data) != 0;
    if (name == "pause") p.paused = flag;
    if (name == "eof-reached") p.eofReached = flag;
  } else if (change.format == QOV_FORMAT_DOUBLE) {
    double value = *static_cast<double*>(change.data);
    if (name == "time-pos") p.timePos = value;
    if (name == "duration") p.duration = value;
    if (name == "estimated-vf-fps") p.estimatedFps = value;
  }
}

// A file that turned out to list other entries (a playlist) is not played:
// the entries it added are dropped with a stop, and the gate stays closed
// for whatever of them starts before the stop arrives.
void RefuseRedirect(Player& p) {
  p.awaitingLoad = p.loadedSeen = false;
  p.SetError(kReferencesOtherFiles);
  const char* args[] = {"stop", nullptr};
  qov_command_async(p.engine, 0, args);
}

void HandleEvent(Player& p, const qov_event& ev, bool openGate) {
  switch (ev.event_id) {
    case QOV_EVENT_PROPERTY_CHANGE:
      TakeProperty(p, *static_cast<qov_event_property*>(ev.data));
      break;
    case QOV_EVENT_COMMAND_REPLY:
      if (ev.reply_userdata != 2) break;
      if (ev.error < 0)
        p.SetError(qov_error_string(ev.error));
      else
        p.stopConfirmed = true;
      break;
    case QOV_EVENT_FILE_LOADED:
      if (p.awaitingLoad) p.loadedSeen = true;
      break;
    case QOV_EVENT_SEEK:
      if (p.seekPending) p.seekSeen = true;
      break;
    case QOV_EVENT_PLAYBACK_RESTART:
      if (p.awaitingLoad && p.loadedSeen) {
        p.awaitingLoad = false;
        if (openGate) OpenGate(p);
      } else if (p.seekPending && p.seekSeen) {
        p.seekPending = false;
        if (openGate) OpenGate(p);
      }
      break;
    case QOV_EVENT_END_FILE: {
      const auto& end = *static_cast<qov_event_end_file*>(ev.data);
      if (end.reason == QOV_END_FILE_REASON_ERROR) p.SetError(qov_error_string(end.error));
      if (end.reason == QOV_END_FILE_REASON_REDIRECT) RefuseRedirect(p);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void DrainEvents(Player& p, bool openGate) {
  for (;;) {
    qov_event* ev = qov_wait_event(p.engine, 0);
    if (!ev || ev->event_id == QOV_EVENT_NONE) return;
    HandleEvent(p, *ev, openGate);
  }
}

StatusSnapshot Status(Player& p) {
  DrainEvents(p, true);
  if (!p.parked && p.unloadRequested.load() && p.stopConfirmed && p.released.load()) {
    int idle = 0;
    if (qov_get_property(p.engine, "idle-active", QOV_FORMAT_FLAG, &idle) >= 0 && idle) p.parked = true;
  }
  const int32_t core = p.corePriority.load(), vo = p.voPriority.load();
  if (core < 0 || vo < 0) p.SetError("Не удалось назначить приоритет видеодекодеру.");
  std::string error;
  {
    std::lock_guard<std::mutex> hold(p.stateLock);
    error = p.error;
  }
  return {
      .parked = p.parked,
      .resizeFailed = p.resizeFailed.load(),
      .seekPending = p.seekPending,
      .epoch = p.epoch.load(),
      .contextReady = p.contextReady.load(),
      .ready = p.ready.load() && core == 1 && vo == 1,
      .generation = p.provider->Generation(),
      .width = p.provider->Width(),
      .height = p.provider->Height(),
      .rendered = p.rendered.load(),
      .busy = p.busy.load(),
      .timePos = p.timePos,
      .duration = p.duration,
      .estimatedFps = p.estimatedFps,
      .paused = p.paused,
      .eofReached = p.eofReached,
      .hardware = p.hardware,
      .directFrames = p.directFrames.load(),
      .legacyFrames = p.legacyFrames.load(),
      .directPts = p.directPts.load(),
      .directRotation = p.directRotation.load(),
      .error = error,
  };
}

}  // namespace qrb::video_source

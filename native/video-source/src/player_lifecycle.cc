// Creating the player (engine, fixed options, observed properties, render
// thread) and tearing it down.
#include <pthread/pthread.h>

#include <cstring>

#include "video_player.h"

namespace qrb::video_source {

namespace {

// The engine settings of the studio, in the order they are applied.
constexpr std::pair<const char*, const char*> kFixedOptions[] = {
    {"terminal", "no"},
    {"msg-level", "all=no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"idle", "yes"},
    {"pause", "yes"},
    {"keep-open", "yes"},
    {"vo", "libqov"},
    {"hwdec", "videotoolbox"},
    {"hwdec-threads", "1"},
    {"video-sync", "display-resample"},
    {"audio-pitch-correction", "yes"},
    {"interpolation", "no"},
    {"vd-lavc-framedrop", "none"},
    {"mute", "yes"},
    {"audio-stream-silence", "yes"},
    // No user configuration, script, resume file, media key or control
    // socket reaches the studio's engine.
    {"config", "no"},
    {"load-scripts", "no"},
    {"resume-playback", "no"},
    {"input-media-keys", "no"},
    {"input-ipc-server", ""},
    {"input-ipc-client", ""},
};

constexpr std::pair<const char*, qov_format> kObserved[] = {
    {"time-pos", QOV_FORMAT_DOUBLE},  {"duration", QOV_FORMAT_DOUBLE}, {"estimated-vf-fps", QOV_FORMAT_DOUBLE},
    {"pause", QOV_FORMAT_FLAG},       {"eof-reached", QOV_FORMAT_FLAG}, {"hwdec-current", QOV_FORMAT_STRING},
};

Outcome ConfigureEngine(Player& p, bool noAudio) {
  for (const auto& [name, value] : kFixedOptions) {
    int rc = qov_set_option_string(p.engine, name, value);
    if (rc < 0) return Failure{std::string("Не поддерживается параметр видеодекодера: ") + name, rc};
  }
  if (noAudio) {
    int rc = qov_set_option_string(p.engine, "audio", "no");
    if (rc < 0) return Failure{"Не поддерживается параметр видеодекодера: audio", rc};
  }
  int rc = qov_initialize(p.engine);
  if (rc < 0) return Failure{qov_error_string(rc), rc};
  return std::nullopt;
}

}  // namespace

void Player::SetError(const std::string& text) {
  std::lock_guard<std::mutex> hold(stateLock);
  error = text;
}

void Player::RequestUpdate() {
  {
    std::lock_guard<std::mutex> hold(stateLock);
    updateRequested.store(true);
  }
  stateCond.notify_all();
}

void VideoDeadlineThread(void* data) {
  thread_local bool seen = false;
  if (seen) return;
  seen = true;
  auto* p = static_cast<Player*>(data);
  char name[64] = {};
  if (qrb_pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return;
  std::atomic<int32_t>* priority = nullptr;
  if (std::strcmp(name, "core") == 0) priority = &p->corePriority;
  if (std::strcmp(name, "vo") == 0) priority = &p->voPriority;
  if (!priority) return;
  int rc = pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  priority->store(rc == 0 ? 1 : -rc);
}

std::unique_ptr<Player> CreatePlayer(bool noAudio, Failure* failure) {
  auto p = std::make_unique<Player>();
  p->engine = qov_create();
  if (!p->engine) {
    *failure = {"Не удалось создать видеодекодер.", -1};
    return nullptr;
  }
  qov_set_wakeup_callback(p->engine, VideoDeadlineThread, p.get());
  if (Outcome bad = ConfigureEngine(*p, noAudio)) {
    *failure = *bad;
    DestroyPlayer(std::move(p));
    return nullptr;
  }
  for (const auto& [name, format] : kObserved) qov_observe_property(p->engine, 0, name, format);
  p->renderThread = std::thread(RunRenderThread, p.get());
  return p;
}

void DestroyPlayer(std::unique_ptr<Player> player) {
  if (!player) return;
  Player& p = *player;
  if (!p.stop.exchange(true)) {
    p.RequestUpdate();
    if (p.renderThread.joinable()) p.renderThread.join();
    p.notice->closed.store(true);
    {
      std::lock_guard<std::mutex> hold(p.notifyLock);
      p.notify = nullptr;
      p.subscribed.store(false);
    }
    if (p.engine) {
      qov_set_wakeup_callback(p.engine, nullptr, nullptr);
      qov_terminate_destroy(p.engine);
      p.engine = nullptr;
    }
    p.provider->Clear();
  }
  TearDownDirectPath(p);
}

}  // namespace qrb::video_source

// The host's requests: load, unload, resize and property writes. Each closes
// or opens the publish gate as the engine's position changes, and wakes the
// render thread.
#include <cmath>
#include <cstdio>
#include <vector>

#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr const char* kNoFile = "Не указан видеофайл.";
constexpr const char* kBadSeek = "Некорректная позиция перемотки.";

const char* const kHostProperties[] = {"pause",         "time-pos",  "mute",        "ab-loop-a", "ab-loop-b",
                                       "ab-loop-count", "loop-file", "options/end", "speed",     "volume"};

std::string SixDigits(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.6f", value);
  return text;
}

uint32_t ToUint32(double value) {
  if (!std::isfinite(value)) return 0;
  double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}

// Closes the gate and starts a new epoch: frames rendered from now on belong
// to the new position, older ones are dropped.
void CloseGate(Player& p) {
  p.gateClosed.store(true);
  p.epoch.fetch_add(1);
  p.ready.store(false);
}

Outcome EngineFailure(int rc) { return Failure{qov_error_string(rc), rc}; }

}  // namespace

std::optional<std::string> LoadOptionText(const LoadOptions& options) {
  std::vector<std::string> items;
  if (options.start) {
    if (!std::isfinite(*options.start)) return std::nullopt;
    items.push_back("start=" + SixDigits(std::max(*options.start, 0.0)));
  }
  if (options.end && *options.end > 0 && std::isfinite(*options.end)) items.push_back("end=" + SixDigits(*options.end));
  if (options.silent) items.push_back("aid=no");
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

Outcome Load(Player& p, const std::string& path, double width, double height, const LoadOptions& options) {
  if (!AcceptablePath(path)) return Failure{kNoFile, -1};
  std::optional<std::string> optionText = LoadOptionText(options);
  if (!optionText) return Failure{kBadSeek, -1};
  DrainEvents(p, false);
  CloseGate(p);
  p.awaitingLoad = true;
  p.loadedSeen = p.seekPending = p.seekSeen = p.eofReached = false;
  p.timePos = p.duration = 0;
  p.SetError("");
  p.resizeRequest.store(0);
  p.resizeFailed.store(false);
  p.loadWidth.store(ToUint32(width));
  p.loadHeight.store(ToUint32(height));
  p.fileActive = true;
  p.unloadRequested.store(false);
  p.parked = false;
  const char* args[] = {"loadfile", path.c_str(), "replace", "-1", optionText->c_str(), nullptr};
  int rc = qov_command_async(p.engine, 1, args);
  p.RequestUpdate();
  if (rc < 0) return EngineFailure(rc);
  return std::nullopt;
}

Outcome Unload(Player& p) {
  if (!p.fileActive || p.unloadRequested.load()) return Failure{"Нет активного файла для освобождения.", -1};
  CloseGate(p);
  p.seekPending = p.fileActive = p.stopConfirmed = false;
  p.released.store(false);
  p.unloadRequested.store(true);
  p.RequestUpdate();
  const char* args[] = {"stop", nullptr};
  int rc = qov_command_async(p.engine, 2, args);
  if (rc < 0) return EngineFailure(rc);
  return std::nullopt;
}

Outcome Resize(Player& p, double width, double height) {
  uint32_t w = ToUint32(width), h = ToUint32(height);
  if (w < 1 || w > 3840 || h < 1 || h > 2160) return Failure{"Недопустимый размер кадра Основного выхода.", -1};
  p.resizeFailed.store(false);
  p.resizeRequest.store(uint64_t{w} << 32 | h);
  p.forceRender.store(true);
  p.RequestUpdate();
  return std::nullopt;
}

Outcome SetProperty(Player& p, const std::string& name, const std::optional<PropertyValue>& value) {
  bool known = false;
  for (const char* allowed : kHostProperties) known = known || name == allowed;
  if (!known) return Failure{"Эта настройка не принадлежит видеодекодеру.", -1};
  const bool seek = name == "time-pos";
  if (seek) {
    if (p.seekPending) return Failure{"Предыдущая перемотка ещё не завершена.", -1};
    const double* to = value ? std::get_if<double>(&*value) : nullptr;
    if (!to || !std::isfinite(*to) || *to < 0) return Failure{kBadSeek, -1};
    DrainEvents(p, false);
    CloseGate(p);
    p.seekPending = true;
    p.seekSeen = false;
  }
  if (!value) return Failure{"Некорректное значение видеонастройки.", -1};
  int rc = 0;
  if (const bool* flag = std::get_if<bool>(&*value)) {
    int v = *flag ? 1 : 0;
    rc = qov_set_property(p.engine, name.c_str(), QOV_FORMAT_FLAG, &v);
  } else if (const double* number = std::get_if<double>(&*value)) {
    double v = *number;
    rc = qov_set_property(p.engine, name.c_str(), QOV_FORMAT_DOUBLE, &v);
  } else {
    rc = qov_set_property_string(p.engine, name.c_str(), std::get<std::string>(*value).c_str());
  }
  if (rc >= 0) {
    p.RequestUpdate();
    return std::nullopt;
  }
  if (seek) {
    p.seekPending = false;
    p.gateClosed.store(false);
    p.forceRender.store(true);
    p.RequestUpdate();
  }
  return EngineFailure(rc);
}

}  // namespace qrb::video_source

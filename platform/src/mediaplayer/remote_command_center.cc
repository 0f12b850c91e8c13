// The shared remote command centre: twenty commands, each enabled or not,
// with handler targets called in the order they were added.
#include <MediaPlayer/MediaPlayer.hpp>
#include <sim/media_player.h>

#include <memory>

namespace MP {

extern const char* const kCommandNames[20];
const char* const kCommandNames[20] = {
    "pauseCommand", "playCommand", "stopCommand", "togglePlayPauseCommand", "nextTrackCommand",
    "previousTrackCommand", "seekForwardCommand", "seekBackwardCommand", "changePlaybackPositionCommand",
    "changePlaybackRateCommand", "changeRepeatModeCommand", "changeShuffleModeCommand", "skipForwardCommand",
    "skipBackwardCommand", "enableLanguageOptionCommand", "disableLanguageOptionCommand", "ratingCommand",
    "likeCommand", "dislikeCommand", "bookmarkCommand",
};

namespace {

std::map<std::string, RemoteCommand*>& Commands() {
  static auto* commands = [] {
    auto* m = new std::map<std::string, RemoteCommand*>;
    for (const char* name : kCommandNames) (*m)[name] = new RemoteCommand(name);
    return m;
  }();
  return *commands;
}

}  // namespace

bool RemoteCommand::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void RemoteCommand::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

const void* RemoteCommand::addTarget(RemoteCommandHandler handler) {
  std::lock_guard lock(mutex_);
  uintptr_t token = nextToken_++;
  targets_.push_back({token, std::make_shared<RemoteCommandHandler>(std::move(handler))});
  return reinterpret_cast<const void*>(token);
}

void RemoteCommand::removeTarget(const void* target) {
  std::lock_guard lock(mutex_);
  if (!target) {
    targets_.clear();
    return;
  }
  std::erase_if(targets_, [&](const Target& t) { return t.token == reinterpret_cast<uintptr_t>(target); });
}

size_t RemoteCommand::targetCount() const {
  std::lock_guard lock(mutex_);
  return targets_.size();
}

std::vector<RemoteCommandHandlerStatus> RemoteCommand::dispatch(const RemoteCommandEvent& event) {
  std::vector<std::shared_ptr<RemoteCommandHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return {};
    for (const Target& t : targets_) handlers.push_back(t.handler);
  }
  // Handlers run without the lock: they may add or remove targets.
  std::vector<RemoteCommandHandlerStatus> answers;
  for (const auto& h : handlers) answers.push_back((*h)(event));
  return answers;
}

RemoteCommandCenter* RemoteCommandCenter::sharedCommandCenter() {
  static RemoteCommandCenter center;
  return &center;
}

RemoteCommand* RemoteCommandCenter::command(const std::string& name) {
  auto it = Commands().find(name);
  return it == Commands().end() ? nullptr : it->second;
}

#define QRB_MP_COMMAND(name) \
  RemoteCommand* RemoteCommandCenter::name() { return command(#name); }
QRB_MP_COMMAND(pauseCommand)
QRB_MP_COMMAND(playCommand)
QRB_MP_COMMAND(stopCommand)
QRB_MP_COMMAND(togglePlayPauseCommand)
QRB_MP_COMMAND(nextTrackCommand)
QRB_MP_COMMAND(previousTrackCommand)
QRB_MP_COMMAND(seekForwardCommand)
QRB_MP_COMMAND(seekBackwardCommand)
QRB_MP_COMMAND(changePlaybackPositionCommand)
QRB_MP_COMMAND(changePlaybackRateCommand)
QRB_MP_COMMAND(changeRepeatModeCommand)
QRB_MP_COMMAND(changeShuffleModeCommand)
QRB_MP_COMMAND(skipForwardCommand)
QRB_MP_COMMAND(skipBackwardCommand)
QRB_MP_COMMAND(enableLanguageOptionCommand)
QRB_MP_COMMAND(disableLanguageOptionCommand)
QRB_MP_COMMAND(ratingCommand)
QRB_MP_COMMAND(likeCommand)
QRB_MP_COMMAND(dislikeCommand)
QRB_MP_COMMAND(bookmarkCommand)
#undef QRB_MP_COMMAND

}  // namespace MP

namespace qrb::sim::media_player {

CommandState Command(const std::string& name) {
  MP::RemoteCommand* c = MP::RemoteCommandCenter::sharedCommandCenter()->command(name);
  return c ? CommandState{c->isEnabled(), c->targetCount()} : CommandState{};
}

namespace {

std::optional<MP::RemoteCommandHandlerStatus> Send(MP::RemoteCommand* c, MP::RemoteCommandEvent event) {
  if (!c) return std::nullopt;
  event.command = c;
  std::vector<MP::RemoteCommandHandlerStatus> answers = c->dispatch(event);
  if (answers.empty()) return std::nullopt;
  return answers.back();
}

}  // namespace

void ResetCommands() {
  for (const char* name : MP::kCommandNames) {
    MP::RemoteCommand* c = MP::RemoteCommandCenter::sharedCommandCenter()->command(name);
    c->removeTarget(nullptr);
    c->setEnabled(false);
  }
}

std::optional<MP::RemoteCommandHandlerStatus> Fire(const std::string& name) {
  return Send(MP::RemoteCommandCenter::sharedCommandCenter()->command(name), {});
}

std::optional<MP::RemoteCommandHandlerStatus> FirePosition(double seconds) {
  return Send(MP::RemoteCommandCenter::sharedCommandCenter()->changePlaybackPositionCommand(),
              {.command = nullptr, .isChangePlaybackPosition = true, .positionTime = seconds});
}

}  // namespace qrb::sim::media_player

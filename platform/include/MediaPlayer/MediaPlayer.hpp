// The system's media remote control and Now Playing display: the shared
// remote command centre (commands with an enabled flag and handler targets)
// and the default now-playing information centre (a dictionary and a
// playback state). Tests fire commands and read what is published through
// sim/media_player.h.
#pragma once
#include <AppKit/NSImage.hpp>
#include <Foundation/Foundation.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace MP {

enum RemoteCommandHandlerStatus : NS::Integer {
  RemoteCommandHandlerStatusSuccess = 0,
  RemoteCommandHandlerStatusNoSuchContent = 100,
  RemoteCommandHandlerStatusNoActionableNowPlayingItem = 110,
  RemoteCommandHandlerStatusDeviceNotFound = 120,
  RemoteCommandHandlerStatusCommandFailed = 200,
};

class RemoteCommand;

// A command event; a change-playback-position event carries the position.
struct RemoteCommandEvent {
  RemoteCommand* command = nullptr;
  bool isChangePlaybackPosition = false;
  double positionTime = 0;
};

using RemoteCommandHandler = std::function<RemoteCommandHandlerStatus(const RemoteCommandEvent&)>;

class RemoteCommand {
 public:
  explicit RemoteCommand(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  bool isEnabled() const;
  void setEnabled(bool enabled);
  // Adds a handler; the token identifies it for removeTarget.
  const void* addTarget(RemoteCommandHandler handler);
  // Removes one target, or every target when `target` is null.
  void removeTarget(const void* target);
  size_t targetCount() const;
  // The handlers' answers to one event, in the order they were added.
  std::vector<RemoteCommandHandlerStatus> dispatch(const RemoteCommandEvent& event);

 private:
  struct Target {
    uintptr_t token;
    std::shared_ptr<RemoteCommandHandler> handler;
  };
  std::string name_;
  mutable std::mutex mutex_;
  bool enabled_ = false;
  uintptr_t nextToken_ = 1;
  std::vector<Target> targets_;
};

class RemoteCommandCenter {
 public:
  static RemoteCommandCenter* sharedCommandCenter();
  RemoteCommand* pauseCommand();
  RemoteCommand* playCommand();
  RemoteCommand* stopCommand();
  RemoteCommand* togglePlayPauseCommand();
  RemoteCommand* nextTrackCommand();
  RemoteCommand* previousTrackCommand();
  RemoteCommand* seekForwardCommand();
  RemoteCommand* seekBackwardCommand();
  RemoteCommand* changePlaybackPositionCommand();
  RemoteCommand* changePlaybackRateCommand();
  RemoteCommand* changeRepeatModeCommand();
  RemoteCommand* changeShuffleModeCommand();
  RemoteCommand* skipForwardCommand();
  RemoteCommand* skipBackwardCommand();
  RemoteCommand* enableLanguageOptionCommand();
  RemoteCommand* disableLanguageOptionCommand();
  RemoteCommand* ratingCommand();
  RemoteCommand* likeCommand();
  RemoteCommand* dislikeCommand();
  RemoteCommand* bookmarkCommand();
  // The command of that name ("pauseCommand", ...), or null.
  RemoteCommand* command(const std::string& name);
};

// Cover art for Now Playing: its bounds and a handler giving the image for a
// requested size.
class MediaItemArtwork : public NS::Referencing<MediaItemArtwork> {
 public:
  static MediaItemArtwork* create(CGSize bounds, std::function<NS::Image*(CGSize)> handler);
  CGSize bounds() const { return bounds_; }
  NS::Image* imageWithSize(CGSize size) const { return handler_ ? handler_(size) : nullptr; }

 private:
  MediaItemArtwork(CGSize bounds, std::function<NS::Image*(CGSize)> handler)
      : bounds_(bounds), handler_(std::move(handler)) {}
  CGSize bounds_;
  std::function<NS::Image*(CGSize)> handler_;
};

inline constexpr const char* MediaItemPropertyTitle = "title";
inline constexpr const char* MediaItemPropertyArtist = "artist";
inline constexpr const char* MediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr const char* MediaItemPropertyPlaybackDuration = "playbackDuration";
inline constexpr const char* MediaItemPropertyArtwork = "artwork";
inline constexpr const char* NowPlayingInfoPropertyMediaType = "MPNowPlayingInfoPropertyMediaType";
inline constexpr const char* NowPlayingInfoPropertyPlaybackProgress = "MPNowPlayingInfoPropertyPlaybackProgress";
inline constexpr const char* NowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr const char* NowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";

enum NowPlayingInfoMediaType : NS::Integer {
  NowPlayingInfoMediaTypeNone = 0,
  NowPlayingInfoMediaTypeAudio = 1,
  NowPlayingInfoMediaTypeVideo = 2,
};

enum NowPlayingPlaybackState : NS::UInteger {
  NowPlayingPlaybackStateUnknown = 0,
  NowPlayingPlaybackStatePlaying = 1,
  NowPlayingPlaybackStatePaused = 2,
  NowPlayingPlaybackStateStopped = 3,
  NowPlayingPlaybackStateInterrupted = 4,
};

using NowPlayingValue = std::variant<double, std::string, NS::SharedPtr<MediaItemArtwork>>;
using NowPlayingInfo = std::map<std::string, NowPlayingValue>;

class NowPlayingInfoCenter {
 public:
  static NowPlayingInfoCenter* defaultCenter();
  std::optional<NowPlayingInfo> nowPlayingInfo() const;
  void setNowPlayingInfo(std::optional<NowPlayingInfo> info);
  NowPlayingPlaybackState playbackState() const;
  void setPlaybackState(NowPlayingPlaybackState state);
};

}  // namespace MP

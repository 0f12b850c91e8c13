// Test controls of the media remote control and the Now Playing display.
#pragma once
#include <MediaPlayer/MediaPlayer.hpp>

#include <optional>
#include <string>

namespace qrb::sim::media_player {

struct CommandState {
  bool enabled = false;
  size_t targets = 0;
};
// The state of a command by name ("pauseCommand", ...).
CommandState Command(const std::string& name);

// Sends the command's event to its targets, as a media key press would; the
// last target's answer, or none when the command is disabled or has none.
std::optional<MP::RemoteCommandHandlerStatus> Fire(const std::string& name);
// A change-playback-position event with the position in seconds.
std::optional<MP::RemoteCommandHandlerStatus> FirePosition(double seconds);

struct NowPlaying {
  std::optional<MP::NowPlayingInfo> info;
  MP::NowPlayingPlaybackState state = MP::NowPlayingPlaybackStateUnknown;
  unsigned infoWrites = 0;  // stores of the dictionary so far
};
NowPlaying ReadNowPlaying();

// Every command disabled without targets; no information, state unknown.
void Reset();

}  // namespace qrb::sim::media_player

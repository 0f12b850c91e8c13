// The default now-playing information centre and artwork objects.
#include <MediaPlayer/MediaPlayer.hpp>
#include <sim/media_player.h>

namespace {

struct NowPlayingStore {
  std::mutex mutex;
  qrb::sim::media_player::NowPlaying state;
};

NowPlayingStore& Store() {
  static auto* store = new NowPlayingStore;
  return *store;
}

}  // namespace

namespace MP {

MediaItemArtwork* MediaItemArtwork::create(CGSize bounds, std::function<NS::Image*(CGSize)> handler) {
  return new MediaItemArtwork(bounds, std::move(handler));
}

NowPlayingInfoCenter* NowPlayingInfoCenter::defaultCenter() {
  static NowPlayingInfoCenter center;
  return &center;
}

std::optional<NowPlayingInfo> NowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard lock(Store().mutex);
  return Store().state.info;
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
  std::lock_guard lock(Store().mutex);
  Store().state.info = std::move(info);
  Store().state.infoWrites++;
}

NowPlayingPlaybackState NowPlayingInfoCenter::playbackState() const {
  std::lock_guard lock(Store().mutex);
  return Store().state.state;
}

void NowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
  std::lock_guard lock(Store().mutex);
  Store().state.state = state;
}

}  // namespace MP

namespace qrb::sim::media_player {

// In the command centre: every command disabled, without targets.
void ResetCommands();

NowPlaying ReadNowPlaying() {
  std::lock_guard lock(Store().mutex);
  return Store().state;
}

void Reset() {
  ResetCommands();
  std::lock_guard lock(Store().mutex);
  Store().state = {};
}

}  // namespace qrb::sim::media_player

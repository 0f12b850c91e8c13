// Media keys and Now Playing: the system's remote commands become player
// key presses and seeks, and what is playing is published to the system's
// now-playing information centre while the media keys are taken.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <MediaPlayer/MediaPlayer.hpp>
#include <dispatch/dispatch.h>

#include "osdep/mac/event_helper.h"

namespace qv_mac {

class AppHub;
class InputHelper;

class RemoteCommandCenter : public EventSubscriber {
public:
    enum class KeyType { normal, repeatable };
    struct Config {
        int32_t key = 0;
        KeyType type = KeyType::normal;
        int state = 15;  // the platform event type sent with the key
        MP::RemoteCommandHandler handler = [](const MP::RemoteCommandEvent &) {
            return MP::RemoteCommandHandlerStatusCommandFailed;
        };
    };

    explicit RemoteCommandCenter(AppHub *hub);
    ~RemoteCommandCenter() override;

    EventHelper *event();
    InputHelper *input();

    std::map<MP::RemoteCommand *, Config> configs;
    std::vector<MP::RemoteCommand *> disabledCommands;

    // Published values; each setter republishes.
    bool isPaused() const { return isPaused_; }
    void setPaused(bool v);
    double duration() const { return duration_; }
    void setDuration(double v);
    double position() const { return position_; }
    void setPosition(double v);
    double rate() const { return rate_; }
    void setRate(double v);
    const std::string &title() const { return title_; }
    void setTitle(const std::string &v);
    void setChapter(std::optional<std::string> v);
    void setAlbum(std::optional<std::string> v);
    void setArtist(std::optional<std::string> v);
    std::optional<std::string> path;
    void setCover(NS::Image *image);
    void setCoverThumb(NS::Image *image);
    NS::Image *cover() const { return cover_; }
    NS::Image *coverThumb() const { return coverThumb_; }
    // The engine's icon (decoded once, on first use).
    NS::Image *defaultCover();

    MP::NowPlayingInfoCenter *infoCenter();
    MP::RemoteCommandCenter *commandCenter();

    void registerEvents();
    void start();
    void stop();
    void makeCurrent();
    void updateInfoCenter();
    void updateCover(const AnyArray &tracks);
    void generateCover(const AnyArray &tracks, uint64_t time);
    void generateCoverThumb(uint64_t time);
    MP::RemoteCommandHandler keyHandler();
    MP::RemoteCommandHandler seekHandler();
    void handle(const Event &event) override;

    // Cover state (guarded by coverLock).
    std::mutex coverLock;
    uint64_t coverTime;
    std::optional<std::string> coverPath;
    // Waits until the queued cover tasks have run.
    void drainCoverQueue();

private:
    AppHub *appHub;
    bool isPaused_ = false;
    double duration_ = 0, position_ = 0, rate_ = 1.0;
    std::string title_;
    std::optional<std::string> chapter_, album_, artist_;
    NS::Image *cover_ = nullptr, *coverThumb_ = nullptr;
    // The default cover: its size is known at once, its pixels are decoded
    // on first use. Shared with the published artwork, which may outlive
    // this object (the hub lives as long as the process).
    struct IconCover {
        AppHub *hub = nullptr;
        CGSize size;
        std::once_flag decoded;
        NS::Image *image = nullptr;
        NS::Image *get();
        ~IconCover();
    };
    std::shared_ptr<IconCover> icon;
    dispatch_queue_t queue;
    // Whether start() took the media keys; Now Playing shows only then.
    bool started = false;
    NS::Object *activationObserver = nullptr;
    std::mutex imageLock;  // guards the two cover pointers
    void store(NS::Image *&slot, NS::Image *image);
};

}  // namespace qv_mac

// Remote commands, Now Playing publication and cover art.
#include "osdep/mac/remote_command_center.h"

#include <AppKit/NSNotificationCenter.hpp>
#include <QuickLookThumbnailing/QuickLookThumbnailing.hpp>
#include <mach/mach_time.h>
#include <math.h>

#include "osdep/mac/app_hub.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/playback_events.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "qov"
#endif

namespace qv_mac {

namespace {

// Player keys of the media commands.
const int32_t keyPlay = 0x200022, keyStop = 0x200025, keyForward = 0x200026, keyRewind = 0x200027,
              keyNext = 0x200028, keyPrev = 0x200029, keyPlayOnly = 0x200037, keyPauseOnly = 0x200038;

// Any "scheme://" text: covers and thumbnails come from local files only.
bool hasProtocol(const std::string &path) { return path.find("://") != std::string::npos; }

template <typename T>
const T *get(const AnyDict &dict, const char *key)
{
    auto it = dict.find(key);
    if (it == dict.end() || !it->second)
        return nullptr;
    return std::get_if<T>(&it->second->v);
}

}  // namespace

RemoteCommandCenter::RemoteCommandCenter(AppHub *hub) : coverTime(mach_absolute_time()), appHub(hub)
{
    MP::RemoteCommandCenter *c = commandCenter();
    MP::RemoteCommandHandler keys = keyHandler();
    configs = {
        {c->pauseCommand(), {.key = keyPauseOnly, .handler = keys}},
        {c->playCommand(), {.key = keyPlayOnly, .handler = keys}},
        {c->stopCommand(), {.key = keyStop, .handler = keys}},
        {c->nextTrackCommand(), {.key = keyNext, .handler = keys}},
        {c->previousTrackCommand(), {.key = keyPrev, .handler = keys}},
        {c->togglePlayPauseCommand(), {.key = keyPlay, .handler = keys}},
        {c->seekForwardCommand(), {.key = keyForward, .type = KeyType::repeatable, .handler = keys}},
        {c->seekBackwardCommand(), {.key = keyRewind, .type = KeyType::repeatable, .handler = keys}},
        {c->changePlaybackPositionCommand(), {.handler = seekHandler()}},
    };
    disabledCommands = {c->changePlaybackRateCommand(), c->changeRepeatModeCommand(),
                        c->changeShuffleModeCommand(), c->skipForwardCommand(), c->skipBackwardCommand(),
                        c->enableLanguageOptionCommand(), c->disableLanguageOptionCommand(), c->ratingCommand(),
                        c->likeCommand(), c->dislikeCommand(), c->bookmarkCommand()};
    for (MP::RemoteCommand *cmd : disabledCommands)
        cmd->setEnabled(false);
    queue = dispatch_queue_create(QOV_ENGINE_IDENTIFIER ".remote.queue", DISPATCH_QUEUE_SERIAL);
    // The icon is decoded only when its pixels are first asked for (when
    // the system draws the artwork): neither making the hub (in qov_create,
    // on the caller's thread) nor taking the media keys waits for it, and a
    // short run does not spend a core decoding it beside the playback.
    icon = std::make_shared<IconCover>();
    icon->hub = hub;
    icon->size = hub->getIconSize();
}

NS::Image *RemoteCommandCenter::IconCover::get()
{
    std::call_once(decoded, [this] { image = hub->getIcon(); });
    return image;
}

RemoteCommandCenter::IconCover::~IconCover()
{
    if (image)
        image->release();
}

NS::Image *RemoteCommandCenter::defaultCover() { return icon->get(); }

RemoteCommandCenter::~RemoteCommandCenter()
{
    if (started)
        stop();
    drainCoverQueue();
    dispatch_release(queue);
    for (NS::Image *i : {cover_, coverThumb_})
        if (i)
            i->release();
}

EventHelper *RemoteCommandCenter::event() { return appHub->event.get(); }

InputHelper *RemoteCommandCenter::input() { return appHub->input.get(); }

MP::NowPlayingInfoCenter *RemoteCommandCenter::infoCenter() { return MP::NowPlayingInfoCenter::defaultCenter(); }

MP::RemoteCommandCenter *RemoteCommandCenter::commandCenter()
{
    return MP::RemoteCommandCenter::sharedCommandCenter();
}

void RemoteCommandCenter::setPaused(bool v) { isPaused_ = v, updateInfoCenter(); }
void RemoteCommandCenter::setDuration(double v) { duration_ = v, updateInfoCenter(); }
void RemoteCommandCenter::setPosition(double v) { position_ = v, updateInfoCenter(); }
void RemoteCommandCenter::setRate(double v) { rate_ = v, updateInfoCenter(); }
void RemoteCommandCenter::setTitle(const std::string &v) { title_ = v, updateInfoCenter(); }
void RemoteCommandCenter::setChapter(std::optional<std::string> v) { chapter_ = std::move(v), updateInfoCenter(); }
void RemoteCommandCenter::setAlbum(std::optional<std::string> v) { album_ = std::move(v), updateInfoCenter(); }
void RemoteCommandCenter::setArtist(std::optional<std::string> v) { artist_ = std::move(v), updateInfoCenter(); }

void RemoteCommandCenter::store(NS::Image *&slot, NS::Image *image)
{
    {
        std::lock_guard guard(imageLock);
        if (image)
            image->retain();
        if (slot)
            slot->release();
        slot = image;
    }
    updateInfoCenter();
}

void RemoteCommandCenter::setCover(NS::Image *image) { store(cover_, image); }
void RemoteCommandCenter::setCoverThumb(NS::Image *image) { store(coverThumb_, image); }

void RemoteCommandCenter::registerEvents()
{
    EventHelper *e = event();
    if (!e)
        return;
    const std::pair<const char *, qov_format> properties[] = {
        {"duration", QOV_FORMAT_DOUBLE}, {"time-pos", QOV_FORMAT_DOUBLE},
        {"speed", QOV_FORMAT_DOUBLE}, {"pause", QOV_FORMAT_FLAG},
        {"media-title", QOV_FORMAT_STRING}, {"chapter-metadata/title", QOV_FORMAT_STRING},
        {"metadata/by-key/album", QOV_FORMAT_STRING}, {"metadata/by-key/artist", QOV_FORMAT_STRING},
        {"path", QOV_FORMAT_STRING}, {"track-list", QOV_FORMAT_NODE},
    };
    for (const auto &[name, format] : properties)
        e->subscribe(this, Event{.name = name, .format = format});
}

void RemoteCommandCenter::start()
{
    started = true;
    for (auto &[command, config] : configs) {
        command->setEnabled(true);
        command->addTarget(config.handler);
    }
    updateInfoCenter();
    activationObserver = NS::NotificationCenter::defaultCenter()->addObserver(
        NS::ApplicationWillBecomeActiveNotification, nullptr, nullptr,
        [this](const NS::Notification &) { makeCurrent(); });
}

void RemoteCommandCenter::stop()
{
    for (auto &[command, config] : configs) {
        command->setEnabled(false);
        command->removeTarget(nullptr);
    }
    infoCenter()->setNowPlayingInfo(std::nullopt);
    infoCenter()->setPlaybackState(MP::NowPlayingPlaybackStateUnknown);
    if (activationObserver)
        NS::NotificationCenter::defaultCenter()->removeObserver(activationObserver);
    activationObserver = nullptr;
    started = false;
}

void RemoteCommandCenter::makeCurrent()
{
    infoCenter()->setPlaybackState(MP::NowPlayingPlaybackStatePaused);
    infoCenter()->setPlaybackState(MP::NowPlayingPlaybackStatePlaying);
    updateInfoCenter();
}

void RemoteCommandCenter::updateInfoCenter()
{
    // Nothing shows while the media keys are not taken.
    if (!started)
        return;
    NS::SharedPtr<NS::Image> image;
    {
        std::lock_guard guard(imageLock);
        image = NS::RetainPtr(cover_ ? cover_ : coverThumb_);
    }
    infoCenter()->setPlaybackState(isPaused_ ? MP::NowPlayingPlaybackStatePaused : MP::NowPlayingPlaybackStatePlaying);
    MP::NowPlayingInfo info = infoCenter()->nowPlayingInfo().value_or(MP::NowPlayingInfo{});
    info[MP::NowPlayingInfoPropertyMediaType] = double(MP::NowPlayingInfoMediaTypeVideo);
    info[MP::NowPlayingInfoPropertyPlaybackProgress] = 0.0;
    info[MP::NowPlayingInfoPropertyPlaybackRate] = isPaused_ ? 0.0 : rate_;
    info[MP::NowPlayingInfoPropertyElapsedPlaybackTime] = position_;
    info[MP::MediaItemPropertyPlaybackDuration] = duration_;
    info[MP::MediaItemPropertyTitle] = title_;
    info[MP::MediaItemPropertyArtist] = artist_ ? *artist_ : chapter_ ? *chapter_ : std::string();
    info[MP::MediaItemPropertyAlbumTitle] = album_.value_or("");
    // Without a cover the engine's icon shows, decoded by the time it is drawn.
    info[MP::MediaItemPropertyArtwork] =
        image ? NS::TransferPtr(MP::MediaItemArtwork::create(image->size(), [image](CGSize) { return image.get(); }))
              : NS::TransferPtr(MP::MediaItemArtwork::create(icon->size, [icon = icon](CGSize) { return icon->get(); }));
    infoCenter()->setNowPlayingInfo(std::move(info));
}

MP::RemoteCommandHandler RemoteCommandCenter::keyHandler()
{
    return [this](const MP::RemoteCommandEvent &event) {
        auto it = configs.find(event.command);
        if (it == configs.end())
            return MP::RemoteCommandHandlerStatusCommandFailed;
        Config &config = it->second;
        if (config.type == KeyType::repeatable)
            config.state = config.state == eventKeyDown ? eventKeyUp : eventKeyDown;
        input()->put(config.key, 0, config.state);
        return MP::RemoteCommandHandlerStatusSuccess;
    };
}

MP::RemoteCommandHandler RemoteCommandCenter::seekHandler()
{
    return [this](const MP::RemoteCommandEvent &event) {
        if (!event.isChangePlaybackPosition)
            return MP::RemoteCommandHandlerStatusCommandFailed;
        char text[64];
        snprintf(text, sizeof(text), "seek %.02f absolute", event.positionTime);
        return input()->command(text) ? MP::RemoteCommandHandlerStatusSuccess
                                      : MP::RemoteCommandHandlerStatusCommandFailed;
    };
}

void RemoteCommandCenter::handle(const Event &event)
{
    const std::string &n = event.name;
    if (applyPlaybackEvent(*this, event))
        return;
    if (n == "media-title") {
        setTitle(event.string.value_or(""));
    } else if (n == "chapter-metadata/title") {
        setChapter(event.string);
    } else if (n == "metadata/by-key/album") {
        setAlbum(event.string);
    } else if (n == "metadata/by-key/artist") {
        setArtist(event.string);
    } else if (n == "path") {
        path = event.string;
    } else if (n == "track-list") {
        updateCover(event.array);
    }
}

void RemoteCommandCenter::updateCover(const AnyArray &tracks)
{
    std::lock_guard guard(coverLock);
    coverTime = mach_absolute_time();
    coverPath.reset();
    setCover(nullptr);
    setCoverThumb(nullptr);
    dispatch_async(queue, [this, tracks] {
        uint64_t time;
        {
            std::lock_guard g(coverLock);
            time = coverTime;
        }
        generateCover(tracks, time);
    });
    generateCoverThumb(coverTime);
}

void RemoteCommandCenter::generateCover(const AnyArray &tracks, uint64_t time)
{
    if (tracks.empty())
        return;
    std::optional<std::string> embedded, external;
    for (const std::optional<AnyValue> &t : tracks) {
        const AnyDict *track = t ? std::get_if<AnyDict>(&t->v) : nullptr;
        const bool *image = track ? get<bool>(*track, "image") : nullptr;
        if (!image || !*image)
            continue;
        const bool *isExternal = get<bool>(*track, "external"), *albumart = get<bool>(*track, "albumart");
        if (isExternal && !*isExternal && albumart && !*albumart) {
            if (!embedded)
                embedded = path;
            continue;
        }
        const std::string *file = get<std::string>(*track, "external-filename");
        if (file && !external)
            external = *file;
    }
    std::optional<std::string> chosen = embedded ? embedded : external;
    if (!chosen)
        return;
    {
        std::lock_guard g(coverLock);
        if (coverPath == chosen)
            return;
    }
    // Local files only: a web address is never fetched and leaves no cover.
    NS::Image *image = hasProtocol(*chosen) ? nullptr : NS::Image::createWithContentsOfFile(chosen->c_str());
    {
        std::lock_guard g(coverLock);
        if (coverTime == time) {
            setCover(image);
            coverPath = chosen;
        }
    }
    if (image)
        image->release();
}

void RemoteCommandCenter::generateCoverThumb(uint64_t time)
{
    if (!path || hasProtocol(*path))
        return;
    QL::ThumbnailRequest request{.path = *path, .size = {2000, 2000}, .scale = 1.0,
                                 .representationTypes = QL::ThumbnailRequestRepresentationTypeAll};
    QL::ThumbnailGenerator::sharedGenerator()->generateBestRepresentation(
        request, [this, time](QL::ThumbnailRepresentation *rep, NS::Error *) {
            std::lock_guard g(coverLock);
            if (coverTime == time && rep && rep->NSImage() && rep->type() != QL::ThumbnailRepresentationTypeIcon)
                setCoverThumb(rep->NSImage());
        });
}

void RemoteCommandCenter::drainCoverQueue()
{
    dispatch_sync(queue, [] {});
}

}  // namespace qv_mac

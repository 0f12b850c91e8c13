// Which properties may have changed after each player event, the identity
// of property names for observers, and player notifications.
#include <string.h>

#include "misc/bstr.h"
#include "options/m_property.h"
#include "player/client.h"
#include "player/command.h"
#include "player/core.h"

namespace {

struct event_properties {
    int event;
    const char *names[40]; // ends with null; "*" is every property
};

}  // namespace

#define E(id, ...) {id, {__VA_ARGS__}}
static const event_properties property_events[] = {
    E(QOV_EVENT_START_FILE, "*"),
    E(QOV_EVENT_END_FILE, "*"),
    E(QOV_EVENT_FILE_LOADED, "*"),
    E(QOV_EVENT_IDLE, "*"),
    E(QOV_EVENT_TICK, "time-pos", "audio-pts", "stream-pos", "avsync", "percent-pos", "time-remaining",
      "playtime-remaining", "playback-time", "estimated-vf-fps", "total-avsync-change", "audio-speed-correction",
      "video-speed-correction", "vo-delayed-frame-count", "mistimed-frame-count", "vsync-ratio",
      "estimated-display-fps", "vsync-jitter", "sub-text", "secondary-sub-text", "audio-bitrate", "video-bitrate",
      "sub-bitrate", "decoder-frame-drop-count", "frame-drop-count", "video-frame-info", "vf-metadata",
      "af-metadata", "sub-start", "sub-end", "secondary-sub-start", "secondary-sub-end", "video-out-params",
      "video-dec-params", "video-params", "deinterlace-active", "video-target-params"),
    E(QOV_EVENT_VIDEO_RECONFIG, "video-out-params", "video-params", "video-format", "video-codec", "video-bitrate",
      "dwidth", "dheight", "width", "height", "container-fps", "aspect", "aspect-name", "vo-configured",
      "current-vo", "video-dec-params", "osd-dimensions", "hwdec", "hwdec-current", "hwdec-interop", "window-id",
      "track-list", "current-tracks"),
    E(QOV_EVENT_AUDIO_RECONFIG, "audio-format", "audio-codec", "audio-bitrate", "samplerate", "channels", "audio",
      "volume", "volume-gain", "mute", "current-ao", "audio-codec-name", "audio-params", "track-list",
      "current-tracks", "audio-out-params", "volume-max", "volume-gain-min", "volume-gain-max", "mixer-active"),
    E(QOV_EVENT_SEEK, "seeking", "core-idle", "eof-reached"),
    E(QOV_EVENT_PLAYBACK_RESTART, "seeking", "core-idle", "eof-reached"),
    E(PLAYER_EVENT_CHANGE_ALL, "*"),
    E(PLAYER_EVENT_CACHE_UPDATE, "demuxer-cache-duration", "demuxer-cache-idle", "paused-for-cache",
      "demuxer-cache-time", "cache-buffering-state", "cache-speed", "demuxer-cache-state"),
    E(PLAYER_EVENT_WIN_RESIZE, "current-window-scale", "osd-width", "osd-height", "osd-par", "osd-dimensions"),
    E(PLAYER_EVENT_WIN_STATE, "display-names", "display-fps", "display-width", "display-height"),
    E(PLAYER_EVENT_DPI_CHANGE, "display-hidpi-scale"),
    E(PLAYER_EVENT_FOCUS, "focused"),
    E(PLAYER_EVENT_AMBIENT_LIGHT, "ambient-light"),
    E(PLAYER_EVENT_PLAYLIST_CHANGE, "playlist", "playlist-pos", "playlist-pos-1", "playlist-count", "playlist/count",
      "playlist-current-pos", "playlist-playing-pos"),
    E(PLAYER_EVENT_CORE_IDLE, "core-idle", "eof-reached"),
    E(PLAYER_EVENT_DURATION_UPDATE, "duration"),
    E(PLAYER_EVENT_INPUT_PROCESSED, "mouse-pos", "touch-pos", "tablet-pos"),
    E(PLAYER_EVENT_TRACKS_CHANGED, "track-list", "current-tracks"),
    E(PLAYER_EVENT_TRACK_SWITCHED, "track-list", "current-tracks"),
    E(PLAYER_EVENT_METADATA_UPDATE, "metadata", "filtered-metadata", "media-title"),
    E(PLAYER_EVENT_CHAPTER_CHANGE, "chapter", "chapter-metadata"),
#undef E
};

// Length up to the first "/", or the whole length plus one without one.
static size_t match_len(const char *name)
{
    const char *slash = strchr(name, '/');
    return slash ? (size_t)(slash - name) : strlen(name) + 1;
}

// Whether two names are the same property or one a sub-path of the other.
static bool prop_name_matches(const char *a, const char *b)
{
    bstr ba = bstr0(a), bb = bstr0(b);
    bstr_eatstart0(&ba, "options/");
    bstr_eatstart0(&bb, "options/");
    size_t la = match_len((const char *)ba.start), lb = match_len((const char *)bb.start);
    size_t len = la < lb ? la : lb;
    return strncmp((const char *)ba.start, (const char *)bb.start, len) == 0;
}

int qv_get_property_id(QVContext *qvctx, const char *name)
{
    m_property *props = qvctx->command_ctx->properties;
    for (int n = 0; props[n].name; n++) {
        if (prop_name_matches(name, props[n].name))
            return n;
    }
    return -1;
}

uint64_t qv_get_property_event_mask(const char *name)
{
    uint64_t mask = 0;
    for (const event_properties &ev : property_events) {
        for (const char *const *list = ev.names; *list; list++) {
            if (strcmp(*list, "*") == 0 || prop_name_matches(*list, name))
                mask |= UINT64_C(1) << ev.event;
        }
    }
    return mask;
}

void qv_notify_property(QVContext *qvctx, const char *property)
{
    qv_client_property_change(qvctx, property);
}

// The fixed property table: every row's name in listing order, with the
// alias rows and their targets. Each row's handler comes from the handler
// groups; a row that mirrors an option and has no handler of its own answers
// through the option, any other row without a handler is unavailable.
#include <string.h>

#include "options/m_config_frontend.h"
#include "player/core.h"
#include "player/properties.h"

namespace {

struct base_row {
    const char *name;
    const char *alias = nullptr; // the forwarded path of an alias row
    bool deprecated = false;
};

}  // namespace

static const base_row base_rows[] = {
    {"pid"}, {"speed"}, {"pitch"}, {"audio-speed-correction"}, {"video-speed-correction"},
    {"display-sync-active"}, {"filename"}, {"stream-open-filename"}, {"file-size"}, {"path"}, {"media-title"},
    {"stream-path"}, {"current-demuxer"}, {"file-format"}, {"stream-pos"}, {"stream-end"}, {"duration"},
    {"avsync"}, {"total-avsync-change"}, {"mistimed-frame-count"}, {"vsync-ratio"}, {"display-width"},
    {"display-height"}, {"decoder-frame-drop-count"}, {"frame-drop-count"}, {"vo-delayed-frame-count"},
    {"percent-pos"}, {"time-start"}, {"time-pos"}, {"time-remaining"}, {"audio-pts"}, {"playtime-remaining"},
    {"playback-time", "time-pos", false},
    {"remaining-file-loops"}, {"remaining-ab-loops"}, {"chapter"}, {"edition"}, {"current-edition"},
    {"chapters"}, {"editions"}, {"metadata"}, {"filtered-metadata"}, {"chapter-metadata"}, {"vf-metadata"},
    {"af-metadata"}, {"core-idle"}, {"eof-reached"}, {"seeking"}, {"playback-abort"}, {"cache-speed"},
    {"demuxer-cache-duration"}, {"demuxer-cache-time"}, {"demuxer-cache-idle"}, {"demuxer-start-time"},
    {"demuxer-cache-state"}, {"cache-buffering-state"}, {"paused-for-cache"}, {"demuxer-via-network"},
    {"clock"}, {"seekable"}, {"partially-seekable"}, {"deinterlace-active"}, {"idle-active"}, {"window-id"},
    {"display-swapchain"}, {"chapter-list"}, {"track-list"}, {"current-tracks"}, {"edition-list"}, {"playlist"},
    {"playlist-path"}, {"playlist-pos"}, {"playlist-pos-1"}, {"playlist-current-pos"}, {"playlist-playing-pos"},
    {"playlist-count", "playlist/count", false},
    {"mixer-active"}, {"volume"}, {"volume-gain"}, {"ao-volume"}, {"ao-mute"}, {"audio-delay"},
    {"audio-codec-name", "current-tracks/audio/codec", false},
    {"audio-codec", "current-tracks/audio/codec-desc", false},
    {"audio-params"}, {"audio-out-params"}, {"aid"}, {"audio-device"}, {"audio-device-list"}, {"current-ao"},
    {"video-target-params"}, {"video-out-params"}, {"video-dec-params"}, {"video-params"}, {"video-frame-info"},
    {"video-format", "current-tracks/video/codec", false},
    {"video-codec", "current-tracks/video/codec-desc", false},
    {"dwidth", "video-out-params/dw", false},
    {"dheight", "video-out-params/dh", false},
    {"width", "video-params/w", false},
    {"height", "video-params/h", false},
    {"current-window-scale"}, {"vo-configured"}, {"vo-passes"}, {"perf-info"}, {"current-vo"},
    {"current-gpu-context"}, {"container-fps"}, {"estimated-vf-fps"}, {"video-aspect-override"}, {"vid"},
    {"hwdec-current"}, {"hwdec-interop"}, {"estimated-frame-count"}, {"estimated-frame-number"},
    {"osd-dimensions"},
    {"osd-width", "osd-dimensions/w", false},
    {"osd-height", "osd-dimensions/h", false},
    {"osd-par", "osd-dimensions/par", false},
    {"osd-sym-cc"}, {"osd-ass-cc"}, {"term-clip-cc"}, {"mouse-pos"}, {"touch-pos"}, {"tablet-pos"}, {"sid"},
    {"secondary-sid"}, {"sub-delay"}, {"secondary-sub-delay"}, {"sub-speed"}, {"sub-pos"},
    {"secondary-sub-pos"}, {"sub-ass-extradata"}, {"sub-text"}, {"secondary-sub-text"},
    {"sub-text-ass", "sub-text/ass", true},
    {"sub-start"}, {"secondary-sub-start"}, {"sub-end"}, {"secondary-sub-end"}, {"vf"}, {"af"}, {"ab-loop-a"},
    {"ab-loop-b"}, {"video-bitrate"}, {"audio-bitrate"}, {"sub-bitrate"}, {"focused"}, {"display-names"},
    {"display-fps"}, {"estimated-display-fps"}, {"vsync-jitter"}, {"display-hidpi-scale"}, {"ambient-light"},
    {"working-directory"}, {"current-watch-later-dir"}, {"protocol-list"}, {"decoder-list"}, {"encoder-list"},
    {"demuxer-lavf-list"}, {"input-key-list"}, {"qov-version"}, {"qov-configuration"}, {"ffmpeg-version"},
    {"libass-version"}, {"platform"}, {"options"}, {"file-local-options"}, {"option-info"}, {"property-list"},
    {"profile-list"}, {"command-list"}, {"input-bindings"}, {"menu-data"}, {"user-data"}, {"term-size"},
    {"clipboard"}, {"current-clipboard-backend"},
    {"video", "vid", false},
    {"audio", "aid", false},
    {"sub", "sid", false},
    {"colormatrix", "video-params/colormatrix", false},
    {"colormatrix-input-range", "video-params/colorlevels", false},
    {"colormatrix-primaries", "video-params/primaries", false},
    {"colormatrix-gamma", "video-params/gamma", false},
    {"sub-forced-only-cur", "sub-forced-events-only", true},
};
static_assert(sizeof(base_rows) / sizeof(base_rows[0]) == QV_PROPERTIES_BASE_COUNT);

static const m_property *const handler_groups[] = {
    qv_playback_properties,
    qv_demuxer_properties,
    qv_option_properties,
    qv_av_properties,
    qv_display_properties,
    qv_sub_properties,
    qv_user_data_properties,
    qv_misc_properties,
    qv_clipboard_properties,
    qv_file_properties,
    qv_playlist_properties,
    qv_track_properties,
    qv_device_properties,
    qv_filter_meta_properties,
    qv_input_state_properties,
};

static int property_unavailable(void *ctx, m_property *prop, int action, void *arg)
{
    (void)ctx, (void)prop, (void)action, (void)arg;
    return PROP_RESULT_UNAVAILABLE;
}

static const m_property *find_handler(const char *name)
{
    for (const m_property *group : handler_groups) {
        if (const m_property *row = m_property_list_find(group, name))
            return row;
    }
    return nullptr;
}

static m_property make_row(QVContext *qvctx, const base_row &b)
{
    if (b.alias) {
        return {.name = b.name,
                .call = b.deprecated ? qv_property_deprecated_alias : qv_property_alias,
                .priv = (void *)b.alias};
    }
    if (const m_property *h = find_handler(b.name))
        return *h;
    if (m_config_get_co(qvctx->option_config, bstr0(b.name)))
        return {.name = b.name, .call = qv_property_generic_option, .is_option = true};
    return {.name = b.name, .call = property_unavailable};
}

void qv_properties_base(QVContext *qvctx, m_property *rows)
{
    for (int n = 0; n < QV_PROPERTIES_BASE_COUNT; n++)
        rows[n] = make_row(qvctx, base_rows[n]);
}

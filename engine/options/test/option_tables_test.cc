// The engine's option tables: the root group and the video output window,
// subtitle, OSD and deinterlacing groups. Checks their rows against the
// option vocabulary (names, order, counts, defaults, flags, change bits) and
// drives a sample of rows through the option front end and a configuration
// file.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/decode/ad_lavc.h"
#include "audio/out/ao.h"
#include "common/encode.h"
#include "audio/filter/resampler.h"
#include "demux/cache.h"
#include "demux/demux.h"
#include "demux/demux_lavf.h"
#include "demux/demux_mkv.h"
#include "demux/demux_playlist.h"
#include "demux/demux_raw.h"
#include "filters/f_decoder_wrapper.h"
#include "input/input_options.h"
#include "misc/node.h"
#include "osdep/mac/macos_options.h"
#include "options/m_config_frontend.h"
#include "options/m_option_obj_settings.h"
#include "options/options.h"
#include "sub/osd_style.h"
#include "sub/sd_filter.h"
#include "video/csputils_opts.h"
#include "video/image_writer.h"
#include "video/decode/vd_lavc.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/spirv.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/next_opts.h"
#include "video/out/opengl/context.h"
#include "video/sws_utils.h"
#include "options/parse_commandline.h"
#include "options/parse_configfile.h"
#include "player/playlist.h"
#include "stream/network_options.h"
#include "stream/stream.h"
#include "player/clipboard.h"
#include "common/common.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

using Names = std::vector<std::string>;

// The rows of each table in order; a group row is "group:<group>:<prefix>".
const Names main_order = {
    "v", "playlist", "{", "}", "include", "profile", "show-profile", "list-options", "list-properties", "help", "h",
    "list-protocols", "version", "V", "player-operation-mode", "shuffle", "quiet", "really-quiet", "terminal",
    "msg-level", "dump-stats", "msg-color", "log-file", "msg-module", "msg-time", "media-controls", "config",
    "config-dir", "reset-on-next-file", "scripts", "script", "script-opts", "script-opt", "load-scripts", "edition",
    "frames", "start", "end", "length", "play-direction", "rebase-start-time", "ab-loop-a", "ab-loop-b",
    "ab-loop-count", "playlist-start", "pause", "keep-open", "keep-open-pause", "image-display-duration", "aid",
    "vid", "sid", "secondary-sid", "sub", "video", "audio", "alang", "slang", "vlang", "track-auto-selection",
    "subs-with-matching-audio", "subs-match-os-language", "subs-fallback", "subs-fallback-forced", "lavfi-complex",
    "audio-display", "hls-bitrate", "display-tags", "demuxer", "audio-demuxer", "sub-demuxer", "demuxer-thread",
    "demuxer-termination-timeout", "demuxer-cache-wait", "prefetch-playlist", "cache-pause", "cache-pause-initial",
    "cache-pause-wait", "group:stream_lavf_conf:", "mc", "audio-samplerate", "audio-channels", "audio-format",
    "speed", "pitch", "audio-pitch-correction", "audio-delay", "af", "vf", "group:filter_conf:",
    "group:dec_wrapper_conf:", "group:vd_lavc_conf:", "group:ad_lavc_conf:ad-lavc", "group:hwdec_conf:",
    "group:demux_lavf_conf:", "group:demux_rawaudio_conf:demuxer-rawaudio",
    "group:demux_rawvideo_conf:demuxer-rawvideo", "group:demux_playlist_conf:", "group:demux_mkv_conf:demuxer-mkv",
    "sub-files", "sub-file", "audio-files", "audio-file", "cover-art-files", "cover-art-file", "sub-file-paths",
    "audio-file-paths", "external-files", "external-file", "autoload-files", "sub-auto", "sub-auto-exts",
    "audio-file-auto", "audio-exts", "audio-file-auto-exts", "cover-art-auto", "image-exts", "cover-art-auto-exts",
    "cover-art-whitelist", "video-exts", "archive-exts", "playlist-exts", "group:qv_subtitle_sub_opts:",
    "group:qv_subtitle_shared_sub_opts:", "group:qv_sub_filter_opts:sub-filter", "group:qv_osd_render_sub_opts:",
    "osd-bar", "group:ao_conf:", "audio-exclusive", "audio-fallback-to-null", "audio-stream-silence",
    "audio-wait-open", "force-window", "volume-max", "volume", "volume-gain-max", "volume-gain-min", "volume-gain",
    "mute", "replaygain", "replaygain-preamp", "replaygain-clip", "replaygain-fallback", "gapless-audio", "title",
    "force-media-title", "cursor-autohide", "cursor-autohide-fs-only", "stop-screensaver",
    "group:qv_csp_equalizer_conf:", "use-filedir-conf", "osd-level", "osd-on-seek", "osd-duration", "osd-fractions",
    "sstep", "framedrop", "video-latency-hacks", "untimed", "stream-dump", "stop-playback-on-init-failure",
    "loop-playlist", "loop-file", "loop", "resume-playback", "resume-playback-check-mtime", "save-position-on-quit",
    "write-filename-in-watch-later-config", "ignore-path-in-watch-later-config", "watch-later-dir",
    "watch-later-directory", "watch-later-options", "save-watch-history", "watch-history-path", "ordered-chapters",
    "ordered-chapters-files", "chapter-merge-threshold", "chapter-seek-threshold", "chapters-file", "merge-files",
    "initial-audio-sync", "video-sync-max-video-change", "video-sync-max-audio-change", "video-sync-max-factor",
    "hr-seek", "hr-seek-demuxer-offset", "hr-seek-framedrop", "autosync", "term-osd", "term-osd-bar",
    "term-osd-bar-chars", "term-title", "term-playing-msg", "osd-playing-msg", "osd-playing-msg-duration",
    "term-status-msg", "osd-status-msg", "osd-msg1", "osd-msg2", "osd-msg3", "osd-playlist-entry", "video-osd",
    "idle", "input-commands", "input-terminal", "input-ipc-server", "input-ipc-client",
    "group:screenshot_conf:screenshot", "screenshot-template", "screenshot-dir", "screenshot-directory",
    "screenshot-sw", "group:resample_conf:", "group:input_config:", "group:clipboard_conf:clipboard",
    "group:vo_sub_opts:", "group:demux_conf:", "group:demux_cache_conf:", "group:stream_conf:", "group:ra_ctx_conf:",
    "group:gl_video_conf:", "group:gl_next_conf:", "group:spirv_conf:", "group:opengl_conf:", "group:macos_conf:",
    "group:sws_conf:sws", "group:encode_config:", "play-dir"
};

const Names vo_order = {
    "vo", "taskbar-progress", "drag-and-drop", "snap-window", "ontop", "ontop-level", "border", "title-bar",
    "on-all-workspaces", "geometry", "autofit", "autofit-larger", "autofit-smaller", "auto-window-resize",
    "window-scale", "window-minimized", "window-maximized", "focus-on-open", "focus-on", "force-render",
    "force-window-position", "x11-name", "wayland-app-id", "monitoraspect", "monitorpixelaspect", "fullscreen", "fs",
    "input-cursor-passthrough", "native-keyrepeat", "input-ime", "panscan", "video-zoom", "video-pan-x",
    "video-pan-y", "video-align-x", "video-align-y", "video-scale-x", "video-scale-y", "video-margin-ratio-left",
    "video-margin-ratio-right", "video-margin-ratio-top", "video-margin-ratio-bottom", "video-crop",
    "video-unscaled", "video-recenter", "wid", "screen", "screen-name", "fs-screen", "fs-screen-name", "keepaspect",
    "keepaspect-window", "hidpi-window-scale", "native-fs", "native-touch", "show-in-taskbar",
    "display-fps-override", "video-timing-offset", "video-sync", "swapchain-depth", "override-display-fps"
};

const Names subtitle_order = {
    "sub-fps", "sub-speed", "sub-forced-events-only", "stretch-dvd-subs", "stretch-image-subs-to-screen",
    "image-subs-video-resolution", "sub-fix-timing", "sub-fix-timing-threshold", "sub-fix-timing-keep",
    "sub-stretch-durations", "sub-gauss", "sub-gray", "sub-ass", "sub-scale", "sub-scale-signs", "sub-line-spacing",
    "sub-ass-line-spacing", "sub-use-margins", "sub-ass-force-margins", "sub-ass-vsfilter-color-compat",
    "sub-vsfilter-bidi-compat", "sub-ass-vsfilter-aspect-compat", "sub-ass-vsfilter-blur-compat",
    "sub-ass-use-video-data", "sub-ass-video-aspect-override", "embeddedfonts", "sub-ass-style-overrides",
    "sub-ass-styles", "sub-hinting", "sub-ass-hinting", "sub-shaper", "sub-ass-shaper", "sub-ass-prune-delay",
    "sub-ass-justify", "sub-scale-by-window", "sub-scale-with-window", "sub-ass-scale-with-window",
    "group:sub_style_conf:sub", "sub-clear-on-seek", "teletext-page", "sub-past-video-end", "sub-ass-force-style",
    "sub-lavc-o", "sub-glyph-limit", "sub-bitmap-max-size"
};

const Names subtitle_shared_order = {
    "sub-delay", "secondary-sub-delay", "sub-pos", "secondary-sub-pos", "sub-visibility",
    "secondary-sub-visibility", "sub-ass-override", "secondary-sub-ass-override",
};

const Names osd_render_order = {
    "group:osd_style_conf:osd", "group:osd_bar_style_conf:osd-bar", "osd-scale", "osd-scale-by-window",
    "osd-selected-color", "osd-selected-outline-color", "force-rgba-osd-rendering", "osd-prune-delay",
    "osd-glyph-limit", "osd-bitmap-max-size", "osd-shaper",
};

const Names style_order = {
    "font", "font-size", "color", "outline-color", "back-color", "border-style", "outline-size", "shadow-offset",
    "spacing", "margin-x", "margin-y", "align-x", "align-y", "blur", "bold", "italic", "justify", "font-provider",
    "fonts-dir", "border-color", "shadow-color", "border-size",
};

const Names bar_style_order = {
    "align-x", "align-y", "w", "h", "outline-size", "border-size", "marker-scale", "marker-min-size", "marker-style",
};

const Names filter_order = {"deinterlace", "deinterlace-field-parity"};
const Names resample_order = {"audio-resample-filter-size", "audio-resample-phase-shift", "audio-resample-linear",
                              "audio-resample-cutoff", "audio-normalize-downmix", "audio-resample-max-output-size",
                              "audio-swresample-o"};

const Names ad_lavc_order = {"ac3drc", "downmix", "threads", "o"};

const Names equalizer_order = {"brightness", "saturation", "contrast", "hue", "gamma", "video-output-levels"};

const Names image_writer_order = {"format", "high-bit-depth", "png-compression", "png-filter", "jpeg-quality",
                                  "jpeg-source-chroma", "webp-lossless", "webp-quality", "webp-compression",
                                  "jxl-distance", "jxl-effort", "avif-encoder", "avif-pixfmt", "avif-opts",
                                  "tag-colorspace"};

const Names ao_order = {"ao", "audio-device", "audio-client-name", "audio-buffer", "audio-set-media-role"};
const Names opengl_order = {"opengl-glfinish", "opengl-waitvsync", "opengl-swapinterval", "opengl-check-pattern-a",
                             "opengl-check-pattern-b", "opengl-es", "opengl-early-flush"};
const Names spirv_order = {"spirv-compiler"};
const Names encode_order = {"o",      "of",     "ofopts",         "ovc",           "ovcopts",         "oac",
                            "oacopts", "orawts", "ocopy-metadata", "oset-metadata", "oremove-metadata"};
const Names gl_next_order = {"sub-hdr-peak", "image-subs-hdr-peak", "allow-delayed-peak-detect",
                             "border-background", "background-blur-radius", "corner-rounding",
                             "interpolation-preserve", "lut", "lut-type", "image-lut", "image-lut-type",
                             "target-lut", "target-colorspace-hint", "target-colorspace-hint-mode",
                             "target-colorspace-hint-strict", "libplacebo-opts"};
const Names sws_order = {"scaler", "lgb", "cgb", "cvs", "chs", "ls", "cs", "fast", "bitexact", "allow-zimg"};

// The groups that exist, by name.
const std::map<const m_sub_options *, std::string> known_groups = {
    {&qv_opt_root, "qv_opt_root"},
    {&vo_sub_opts, "vo_sub_opts"},
    {&qv_subtitle_sub_opts, "qv_subtitle_sub_opts"},
    {&qv_subtitle_shared_sub_opts, "qv_subtitle_shared_sub_opts"},
    {&qv_osd_render_sub_opts, "qv_osd_render_sub_opts"},
    {&qv_sub_filter_opts, "qv_sub_filter_opts"},
    {&osd_style_conf, "osd_style_conf"},
    {&sub_style_conf, "sub_style_conf"},
    {&osd_bar_style_conf, "osd_bar_style_conf"},
    {&filter_conf, "filter_conf"},
    {&demux_conf, "demux_conf"},
    {&demux_cache_conf, "demux_cache_conf"},
    {&demux_lavf_conf, "demux_lavf_conf"},
    {&demux_rawaudio_conf, "demux_rawaudio_conf"},
    {&demux_rawvideo_conf, "demux_rawvideo_conf"},
    {&demux_playlist_conf, "demux_playlist_conf"},
    {&demux_mkv_conf, "demux_mkv_conf"},
    {&stream_conf, "stream_conf"},
    {&stream_lavf_conf, "stream_lavf_conf"},
    {&dec_wrapper_conf, "dec_wrapper_conf"},
    {&vd_lavc_conf, "vd_lavc_conf"},
    {&hwdec_conf, "hwdec_conf"},
    {&resample_conf, "resample_conf"},
    {&input_config, "input_config"},
    {&clipboard_conf, "clipboard_conf"},
    {&ad_lavc_conf, "ad_lavc_conf"},
    {&qv_csp_equalizer_conf, "qv_csp_equalizer_conf"},
    {&sws_conf, "sws_conf"},
    {&encode_config, "encode_config"},
    {&screenshot_conf, "screenshot_conf"},
    {&ao_conf, "ao_conf"},
    {&opengl_conf, "opengl_conf"},
    {&macos_conf, "macos_conf"},
    {&spirv_conf, "spirv_conf"},
    {&gl_video_conf, "gl_video_conf"},
    {&gl_next_conf, "gl_next_conf"},
    {&ra_ctx_conf, "ra_ctx_conf"},
};

struct Table {
    const char *name;
    const m_sub_options *group;
    const Names *order;
    int row_count;
    const char *prefix;
    uint64_t change_flags;
};

const Table tables[] = {
    {"qv_opt_root", &qv_opt_root, &main_order, 228, nullptr, 0},
    {"vo_sub_opts", &vo_sub_opts, &vo_order, 61, nullptr, 0},
    {"qv_subtitle_sub_opts", &qv_subtitle_sub_opts, &subtitle_order, 45, nullptr,
     UPDATE_OSD},
    {"qv_subtitle_shared_sub_opts", &qv_subtitle_shared_sub_opts, &subtitle_shared_order, 8, nullptr,
     UPDATE_OSD},
    {"qv_osd_render_sub_opts", &qv_osd_render_sub_opts, &osd_render_order, 11, nullptr,
     UPDATE_OSD},
    {"osd_style_conf", &osd_style_conf, &style_order, 22, nullptr, UPDATE_OSD},
    {"sub_style_conf", &sub_style_conf, &style_order, 22, nullptr, UPDATE_OSD},
    {"osd_bar_style_conf", &osd_bar_style_conf, &bar_style_order, 9, nullptr, UPDATE_OSD},
    {"filter_conf", &filter_conf, &filter_order, 2, nullptr, UPDATE_IMAGE_PARAMS},
    {"resample_conf", &resample_conf, &resample_order, 7, nullptr, UPDATE_AUDIO},
    {"qv_csp_equalizer_conf", &qv_csp_equalizer_conf, &equalizer_order, 6, nullptr,
     UPDATE_RENDER_OPTS},
    {"sws_conf", &sws_conf, &sws_order, 10, nullptr, 0},
    {"screenshot_conf", &screenshot_conf, &image_writer_order, 15, nullptr, 0},
    {"ad_lavc_conf", &ad_lavc_conf, &ad_lavc_order, 4, nullptr, UPDATE_AUDIO_DECODER},
    {"ao_conf", &ao_conf, &ao_order, 5, nullptr, UPDATE_AUDIO},
    {"opengl_conf", &opengl_conf, &opengl_order, 7, nullptr, 0},
    {"spirv_conf", &spirv_conf, &spirv_order, 1, nullptr, 0},
    {"encode_config", &encode_config, &encode_order, 11, nullptr, 0},
    {"gl_next_conf", &gl_next_conf, &gl_next_order, 16, nullptr, UPDATE_RENDER_OPTS},
};

int count_rows(const m_sub_options *group)
{
    int n = 0;
    while (group->opts[n].name)
        n++;
    return n;
}

// The table's rows in the form of the order lists.
Names table_rows(const Table &t)
{
    Names rows;
    for (const m_option *opt = t.group->opts; opt->name; opt++) {
        if (opt->type == &m_option_type_subconfig) {
            auto g = known_groups.find((const m_sub_options *)opt->priv);
            std::string gname = g == known_groups.end() ? "<unknown group>" : g->second;
            rows.push_back("group:" + gname + ":" + opt->name);
        } else {
            rows.push_back(opt->name);
        }
    }
    return rows;
}

TEST(OptionTables, RowCountsAndOrder)
{
    for (const Table &t : tables) {
        SCOPED_TRACE(t.name);
        int built = count_rows(t.group);
        EXPECT_EQ(built, t.row_count);
        EXPECT_EQ((int)t.order->size(), t.row_count);
        Names rows = table_rows(t);
        ASSERT_EQ(rows.size(), t.order->size());
        for (size_t n = 0; n < rows.size(); n++)
            EXPECT_EQ(rows[n], (*t.order)[n]) << "row " << n;

        EXPECT_EQ(t.group->prefix, t.prefix);
        EXPECT_EQ(t.group->change_flags, t.change_flags);
        EXPECT_NE(t.group->defaults, nullptr);
        EXPECT_GT(t.group->size, 0u);
        EXPECT_EQ(t.group->get_sub_options, nullptr);
    }
}

TEST(OptionTables, NamesUniquePerTableAndTree)
{
    for (const Table &t : tables) {
        SCOPED_TRACE(t.name);
        std::set<std::string> seen;
        for (const m_option *opt = t.group->opts; opt->name; opt++) {
            if (opt->type == &m_option_type_subconfig)
                continue;
            EXPECT_TRUE(seen.insert(opt->name).second) << "duplicate row " << opt->name;
        }
    }
    m_config *config = m_config_new(nullptr, nullptr, &qv_opt_root);
    std::set<std::string> seen;
    for (int n = 0; n < config->num_opts; n++)
        EXPECT_TRUE(seen.insert(config->opts[n].name).second) << "duplicate option " << config->opts[n].name;
    // Every name finds its own entry; cut short by one byte or one longer it
    // finds what a walk over the entries finds.
    auto walk = [config](bstr name) -> m_config_option * {
        for (int n = 0; n < config->num_opts; n++) {
            if (name.len && bstr_equals0(name, config->opts[n].name))
                return &config->opts[n];
        }
        return nullptr;
    };
    for (int n = 0; n < config->num_opts; n++) {
        std::string name = config->opts[n].name, longer = name + "-";
        EXPECT_EQ(m_config_get_co_raw(config, bstr0(name.c_str())), &config->opts[n]) << name;
        for (bstr variant : {bstr_splice(bstr0(name.c_str()), 0, -1), bstr0(longer.c_str())})
            EXPECT_EQ(m_config_get_co_raw(config, variant), walk(variant)) << bstrto0(config, variant);
    }
    ta_free(config);
}

struct Frontend {
    m_config *config = m_config_new(nullptr, nullptr, &qv_opt_root);
    std::vector<std::string> changed;
    Frontend()
    {
        config->option_change_callback = [](void *ctx, m_config_option *co, int, bool) {
            ((Frontend *)ctx)->changed.push_back(co->name);
        };
        config->option_change_callback_ctx = this;
    }
    ~Frontend() { ta_free(config); }
    QVOpts *opts() { return (QVOpts *)config->optstruct; }
    m_config_option *co(const char *name)
    {
        m_config_option *co = m_config_get_co_raw(config, bstr0(name));
        EXPECT_NE(co, nullptr) << "no option " << name;
        return co;
    }
    int set(const char *name, const char *value, int flags = 0)
    {
        return m_config_set_option_cli(config, bstr0(name), bstr0(value), flags);
    }
    std::string print(m_config_option *c)
    {
        char *s = c->opt->type->print(c->opt, c->data);
        std::string r = s ? s : "<null>";
        ta_free(s);
        return r;
    }
    std::string print(const char *name)
    {
        m_config_option *c = co(name);
        return c && c->data ? print(c) : "<no value>";
    }
    int group_of(m_config_option *c) { return c->id >> 16; }
    // The change bits of the groups the option sits in, up to the root.
    uint64_t group_bits(m_config_option *c)
    {
        uint64_t bits = 0;
        for (int g = group_of(c); g > 0; g = config->shadow->groups[g].parent_index)
            bits |= config->shadow->groups[g].group->change_flags;
        return bits;
    }
};

// Every default that is not zero, no, empty or absent, printed; the other
// rows with a value must print like the zero value of their type.
const std::map<std::string, std::string> printed_defaults = {
    // Main table: flags.
    {"terminal", "yes"}, {"msg-color", "yes"}, {"media-controls", "yes"}, {"config", "yes"},
    {"load-scripts", "yes"}, {"rebase-start-time", "yes"}, {"keep-open-pause", "yes"},
    {"track-auto-selection", "yes"}, {"subs-match-os-language", "yes"}, {"demuxer-thread", "yes"},
    {"cache-pause", "yes"}, {"audio-pitch-correction", "yes"}, {"autoload-files", "yes"}, {"osd-bar", "yes"},
    {"resume-playback", "yes"}, {"ordered-chapters", "yes"}, {"initial-audio-sync", "yes"},
    {"hr-seek-framedrop", "yes"}, {"video-osd", "yes"}, {"input-terminal", "yes"},
    // Main table: choices.
    {"player-operation-mode", "cplayer"}, {"edition", "auto"}, {"frames", "all"}, {"play-direction", "forward"},
    {"ab-loop-count", "inf"}, {"playlist-start", "auto"}, {"keep-open", "no"}, {"aid", "auto"}, {"vid", "auto"},
    {"sid", "auto"}, {"secondary-sid", "no"}, {"subs-with-matching-audio", "yes"}, {"subs-fallback", "default"},
    {"subs-fallback-forced", "yes"}, {"audio-display", "embedded-first"}, {"hls-bitrate", "max"},
    {"sub-auto", "exact"}, {"cover-art-auto", "exact"}, {"audio-file-auto", "no"}, {"force-window", "no"},
    {"replaygain", "no"}, {"gapless-audio", "weak"}, {"cursor-autohide", "1000"}, {"stop-screensaver", "yes"},
    {"osd-level", "1"}, {"osd-on-seek", "bar"}, {"framedrop", "vo"}, {"loop-playlist", "no"},
    {"loop-file", "no"}, {"hr-seek", "default"}, {"autosync", "0"}, {"term-osd", "auto"},
    {"osd-playlist-entry", "title"}, {"idle", "no"},
    // Main table: numbers, times, channels, formats.
    {"start", "none"}, {"ab-loop-a", "no"}, {"ab-loop-b", "no"}, {"image-display-duration", "5.000000"},
    {"demuxer-termination-timeout", "0.100000"}, {"cache-pause-wait", "1.000000"}, {"mc", "-1.000000"},
    {"audio-samplerate", "0"}, {"audio-channels", "auto-safe"}, {"audio-format", "no"}, {"speed", "1.000000"},
    {"pitch", "1.000000"}, {"volume-max", "130.000000"}, {"volume", "100.000000"},
    {"volume-gain-max", "12.000000"}, {"volume-gain-min", "-96.000000"}, {"osd-duration", "1000"},
    {"chapter-merge-threshold", "100"}, {"chapter-seek-threshold", "5.000000"},
    {"video-sync-max-video-change", "1.000000"}, {"video-sync-max-audio-change", "0.125000"},
    {"video-sync-max-factor", "5"},
    // The demuxer's group.
    {"cache", "auto"}, {"demuxer-max-bytes", "157286400"}, {"demuxer-max-back-bytes", "52428800"},
    {"demuxer-donate-buffer", "yes"}, {"demuxer-readahead-secs", "1.000000"}, {"cache-secs", "3600000.000000"},
    {"access-references", "yes"}, {"demuxer-seekable-cache", "auto"}, {"index", "default"}, {"mf-fps", "1.000000"},
    {"video-backward-overlap", "auto"}, {"audio-backward-overlap", "auto"}, {"video-backward-batch", "1"},
    {"audio-backward-batch", "10"}, {"demuxer-backward-playback-step", "60.000000"}, {"metadata-codepage", "auto"},
    // The libavformat demuxer's group.
    {"demuxer-lavf-probe-info", "auto"}, {"demuxer-lavf-buffersize", "32768"}, {"demuxer-lavf-allow-mimetype", "yes"},
    {"demuxer-lavf-probescore", "26"}, {"demuxer-lavf-hacks", "yes"}, {"sub-codepage", "auto"},
    {"rtsp-transport", "tcp"}, {"demuxer-lavf-linearize-timestamps", "auto"}, {"demuxer-lavf-propagate-opts", "yes"},
    // The raw audio and raw video demuxers' groups.
    {"demuxer-rawaudio-channels", "stereo"}, {"demuxer-rawaudio-rate", "44100"}, {"demuxer-rawaudio-format", "s16le"},
    {"demuxer-rawvideo-w", "1280"}, {"demuxer-rawvideo-h", "720"}, {"demuxer-rawvideo-format", "30323449"},
    {"demuxer-rawvideo-fps", "25.000000"},
    // The playlist and directory demuxers' group.
    {"directory-mode", "auto"}, {"directory-filter-types", "video,audio,image,archive,playlist"},
    {"demuxer-mkv-subtitle-preroll", "index"}, {"demuxer-mkv-subtitle-preroll-secs", "1.000000"},
    {"demuxer-mkv-subtitle-preroll-secs-index", "10.000000"}, {"demuxer-mkv-probe-video-duration", "no"},
    {"demuxer-mkv-probe-start-time", "yes"}, {"demuxer-mkv-crop-compat", "yes"},
    // The resampler's group.
    {"audio-resample-filter-size", "16"}, {"audio-resample-phase-shift", "10"}, {"audio-resample-linear", "no"},
    {"audio-resample-cutoff", "0.000000"}, {"audio-normalize-downmix", "no"},
    {"audio-resample-max-output-size", "40.000000"}, {"audio-swresample-o", ""},
    // Main table: texts and lists.
    {"title", "${?media-title:${media-title}}${!media-title:No file} - qov"},
    {"watch-history-path", "~~state/watch_history.jsonl"}, {"term-osd-bar-chars", "[-+-]"},
    {"screenshot-template", "qov-shot%n"}, {"msg-level", ""}, {"vf", ""},
    {"display-tags", "Artist,Album,Album_Artist,Comment,Composer,Date,Description,Genre,Performer,Rating,Series,"
                     "Title,Track,icy-title,service_name,Uploader,Channel_URL"},
    {"sub-auto-exts", "ass,idx,lrc,mks,pgs,rt,sbv,scc,smi,srt,ssa,sub,sup,utf,utf-8,utf8,vtt"},
    {"audio-exts", "aac,ac3,aiff,ape,au,dts,eac3,flac,m4a,mka,mp3,oga,ogg,ogm,opus,thd,wav,wma,wv"},
    {"image-exts", "avif,bmp,gif,heic,heif,j2k,jp2,jpeg,jpg,jxl,png,qoi,svg,tga,tif,tiff,webp"},
    {"cover-art-whitelist", "AlbumArt,Album,cover,front,AlbumArtSmall,Folder,.folder,thumb"},
    {"video-exts", "3g2,3gp,avi,flv,ivf,m2ts,m4v,mj2,mkv,mov,mp4,mpeg,mpg,mxf,ogv,rmvb,ts,webm,wmv,y4m"},
    {"archive-exts", "zip,rar,7z,cbz,cbr"},
    {"playlist-exts", "cue,edl,m3u,m3u8,pls"},
    {"watch-later-options",
     "start,speed,pitch,edition,volume,mute,audio-delay,gamma,brightness,contrast,saturation,hue,deinterlace,vf,af,"
     "panscan,aid,vid,sid,sub-delay,sub-speed,sub-pos,sub-visibility,sub-scale,sub-use-margins,"
     "sub-ass-force-margins,sub-ass-use-video-data,sub-ass-override,secondary-sid,secondary-sub-delay,"
     "secondary-sub-pos,secondary-sub-ass-override,secondary-sub-visibility,ab-loop-a,ab-loop-b,"
     "video-aspect-override,video-aspect-method,video-unscaled,video-pan-x,video-pan-y,video-rotate,video-crop,"
     "video-zoom,video-scale-x,video-scale-y,video-align-x,video-align-y"},
    // Video output window.
    {"vo", ""}, {"taskbar-progress", "yes"}, {"drag-and-drop", "auto"}, {"ontop-level", "window"},
    {"border", "yes"}, {"title-bar", "yes"}, {"geometry", ""}, {"autofit", ""}, {"auto-window-resize", "yes"},
    {"window-scale", "1.000000"}, {"focus-on", "open"}, {"wayland-app-id", "qov"},
    {"monitorpixelaspect", "1.000000"}, {"video-scale-x", "1.000000"}, {"video-scale-y", "1.000000"},
    {"video-crop", ""}, {"video-unscaled", "no"}, {"wid", "-1"}, {"screen", "default"}, {"fs-screen", "current"},
    {"keepaspect", "yes"}, {"keepaspect-window", "yes"}, {"native-fs", "yes"}, {"show-in-taskbar", "yes"},
    {"display-fps-override", "0.000000"}, {"video-timing-offset", "0.050000"}, {"video-sync", "audio"},
    {"swapchain-depth", "2"},
    // Subtitles.
    {"sub-speed", "1.000000"}, {"sub-fix-timing-threshold", "210"}, {"sub-fix-timing-keep", "400"},
    {"sub-ass", "yes"}, {"sub-scale", "1.000000"}, {"sub-use-margins", "yes"},
    {"sub-ass-vsfilter-color-compat", "basic"}, {"sub-ass-use-video-data", "all"},
    {"sub-ass-video-aspect-override", "0.000000"}, {"embeddedfonts", "yes"}, {"sub-hinting", "none"},
    {"sub-shaper", "complex"}, {"sub-ass-prune-delay", "-1.000000"}, {"sub-scale-by-window", "yes"},
    {"sub-scale-with-window", "yes"}, {"teletext-page", "0"}, {"sub-lavc-o", ""},
    {"sub-pos", "100.000000"}, {"secondary-sub-pos", "0.000000"}, {"sub-visibility", "yes"},
    {"secondary-sub-visibility", "yes"}, {"sub-ass-override", "scale"}, {"secondary-sub-ass-override", "strip"},
    {"sub-filter-sdh-enclosures", "(),[],\xEF\xBC\x88\xEF\xBC\x89"}, {"sub-filter-regex-enable", "yes"},
    // OSD rendering and deinterlacing.
    {"osd-scale", "1.000000"}, {"osd-scale-by-window", "yes"}, {"osd-selected-color", "#FFFABD2F"},
    {"osd-selected-outline-color", "#FF000000"}, {"osd-prune-delay", "-1.000000"}, {"osd-shaper", "complex"},
    // Text styles of the OSD and of subtitles, and the OSD bar.
    {"osd-font", "sans-serif"}, {"osd-font-size", "30.000000"}, {"osd-color", "#FFFFFFFF"},
    {"osd-outline-color", "#FF000000"}, {"osd-back-color", "#AF000000"}, {"osd-border-style", "outline-and-shadow"},
    {"osd-outline-size", "1.650000"}, {"osd-margin-x", "16"}, {"osd-margin-y", "16"}, {"osd-align-x", "left"},
    {"osd-align-y", "top"}, {"sub-font", "sans-serif"}, {"sub-font-size", "38.000000"}, {"sub-color", "#FFFFFFFF"},
    {"sub-outline-color", "#FF000000"}, {"sub-back-color", "#AF000000"}, {"sub-border-style", "outline-and-shadow"},
    {"sub-outline-size", "1.650000"}, {"sub-margin-x", "19"}, {"sub-margin-y", "34"}, {"sub-align-y", "bottom"},
    {"osd-bar-align-y", "0.500000"}, {"osd-bar-w", "75.000000"}, {"osd-bar-h", "3.125000"},
    {"osd-bar-outline-size", "0.500000"}, {"osd-bar-marker-scale", "1.300000"},
    {"osd-bar-marker-min-size", "1.600000"}, {"osd-bar-marker-style", "triangle"},
    {"deinterlace", "no"}, {"deinterlace-field-parity", "auto"},
    // Streams and network options.
    {"stream-buffer-size", "131072"}, {"user-agent", "libqov"}, {"tls-verify", "yes"},
    {"network-timeout", "60.000000"},
    // Software scaler.
    {"sws-scaler", "lanczos"}, {"sws-allow-zimg", "yes"},
    // Screenshot image writer.
    {"screenshot-format", "jpg"}, {"screenshot-high-bit-depth", "yes"}, {"screenshot-png-compression", "7"},
    {"screenshot-png-filter", "5"}, {"screenshot-jpeg-quality", "90"}, {"screenshot-jpeg-source-chroma", "yes"},
    {"screenshot-webp-quality", "75"}, {"screenshot-webp-compression", "4"},
    {"screenshot-jxl-distance", "1.000000"}, {"screenshot-jxl-effort", "4"},
    {"screenshot-avif-encoder", "libaom-av1"}, {"screenshot-avif-opts", "usage=allintra,crf=0,cpu-used=8"},
    {"screenshot-tag-colorspace", "yes"},
    {"vo-image-format", "jpg"}, {"vo-image-high-bit-depth", "yes"}, {"vo-image-png-compression", "7"},
    {"vo-image-png-filter", "5"}, {"vo-image-jpeg-quality", "90"}, {"vo-image-jpeg-source-chroma", "yes"},
    {"vo-image-webp-quality", "75"}, {"vo-image-webp-compression", "4"},
    {"vo-image-jxl-distance", "1.000000"}, {"vo-image-jxl-effort", "4"},
    {"vo-image-avif-encoder", "libaom-av1"}, {"vo-image-avif-opts", "usage=allintra,crf=0,cpu-used=8"},
    {"vo-image-tag-colorspace", "yes"},
    // Decoder wrapper, video decoder and hardware decoding.
    {"correct-pts", "yes"}, {"video-aspect-override", "-2.000000"}, {"video-aspect-method", "container"},
    {"vd-queue-max-bytes", "536870912"}, {"vd-queue-max-samples", "50"}, {"vd-queue-max-secs", "2.000000"},
    {"ad-queue-max-bytes", "1048576"}, {"ad-queue-max-samples", "48000"}, {"ad-queue-max-secs", "1.000000"},
    {"video-reversal-buffer", "1073741824"}, {"audio-reversal-buffer", "67108864"},
    {"vd-lavc-film-grain", "auto"}, {"vd-lavc-framedrop", "nonref"}, {"vd-lavc-check-hw-profile", "yes"},
    {"vd-lavc-dr", "auto"}, {"vd-apply-cropping", "yes"}, {"hwdec", "no"},
    {"hwdec-codecs", "h264,vc1,hevc,vp8,vp9,av1,prores,prores_raw,ffv1,dpx"}, {"hwdec-extra-frames", "6"},
    {"hwdec-software-fallback", "3"}, {"hwdec-threads", "4"},
    // Audio decoder.
    {"ad-lavc-threads", "1"},
    // Audio outputs.
    {"audio-device", "auto"}, {"audio-client-name", "qov"}, {"audio-buffer", "0.200000"},
    {"ao-null-buffer", "0.200000"}, {"ao-null-outburst", "256"}, {"ao-null-speed", "1.000000"},
    {"ao-pcm-waveheader", "yes"},
    // Input.
    {"input-ar-delay", "200"}, {"input-ar-rate", "40"}, {"input-default-bindings", "yes"},
    {"input-builtin-bindings", "yes"}, {"input-builtin-dragging", "yes"}, {"input-doubleclick-time", "300"},
    {"input-right-alt-gr", "yes"}, {"input-key-fifo-size", "7"}, {"input-cursor", "yes"},
    {"input-vo-keyboard", "yes"}, {"input-media-keys", "yes"}, {"input-preprocess-wheel", "yes"},
    {"input-touch-emulate-mouse", "yes"}, {"input-tablet-emulate-mouse", "yes"},
    {"input-dragging-deadzone", "3"}, {"window-dragging", "yes"},
    // On-disk packet cache.
    {"demuxer-cache-unlink-files", "immediate"},
    // OpenGL.
    {"opengl-swapinterval", "1"},
    // Terminal video outputs.
    {"vo-tct-algo", "half-blocks"}, {"vo-tct-buffering", "line"}, {"vo-kitty-config-clear", "yes"},
    {"vo-kitty-alt-screen", "yes"},
    // Clipboard.
    {"clipboard-backends", "win32,mac,wayland,x11,vo"},
    // The desktop front end.
    {"macos-fs-animation-duration", "default"}, {"macos-render-timer", "callback"}, {"macos-menu-shortcuts", "yes"},
    {"macos-bundle-path", "/usr/local/bin,/usr/local/sbin,/opt/local/bin,/opt/local/sbin,/opt/homebrew/bin,"
                          "/opt/homebrew/sbin"},
    {"cocoa-cb-sw-renderer", "auto"}, {"cocoa-cb-10bit-context", "yes"}, {"cocoa-cb-output-csp", "auto"},
    {"macos-title-bar-appearance", "auto"}, {"macos-title-bar-material", "titlebar"},
    {"macos-app-activation-policy", "regular"}, {"macos-geometry-calculation", "visible"},
    // Renderer group.
    {"gamma-factor", "1.000000"}, {"tone-mapping-param", "default"}, {"tone-mapping-max-boost", "1.000000"},
    {"hdr-peak-decay-rate", "20.000000"}, {"hdr-scene-threshold-low", "1.000000"},
    {"hdr-scene-threshold-high", "3.000000"}, {"hdr-contrast-smoothness", "3.500000"}, {"scale", "lanczos"},
    {"scale-param1", "default"}, {"scale-param2", "default"}, {"scale-wparam", "default"}, {"scale-window", ""},
    {"dscale", "hermite"}, {"dscale-param1", "default"}, {"dscale-param2", "default"},
    {"dscale-wparam", "default"}, {"dscale-window", ""}, {"cscale-param1", "default"},
    {"cscale-param2", "default"}, {"cscale-wparam", "default"}, {"cscale-window", ""}, {"tscale", "oversample"},
    {"tscale-param1", "default"}, {"tscale-param2", "default"}, {"tscale-wparam", "default"},
    {"tscale-window", ""}, {"scaler-resizes-only", "yes"}, {"correct-downscaling", "yes"},
    {"linear-downscaling", "yes"}, {"sigmoid-upscaling", "yes"}, {"sigmoid-center", "0.750000"},
    {"sigmoid-slope", "6.500000"}, {"fbo-format", "auto"}, {"dither", "fruit"}, {"dither-size-fruit", "6"},
    {"temporal-dither-period", "1"}, {"error-diffusion", "sierra-lite"}, {"background", "tiles"},
    {"background-color", "#FF000000"}, {"background-tile-color-0", "#FFEDEDED"},
    {"background-tile-color-1", "#FFDEDEDE"}, {"background-tile-size", "16"},
    {"interpolation-threshold", "0.010000"}, {"deband-iterations", "1"}, {"deband-threshold", "48.000000"},
    {"deband-range", "16.000000"}, {"deband-grain", "32.000000"}, {"gpu-shader-cache", "yes"},
    {"gpu-hwdec-interop", "auto"}, {"use-embedded-icc-profile", "yes"}, {"icc-cache", "yes"},
    {"icc-intent", "1"}, {"icc-3dlut-size", "auto"}, {"ocopy-metadata", "yes"},
    // The gpu-next output's group.
    {"sub-hdr-peak", "sdr"}, {"image-subs-hdr-peak", "sdr"}, {"border-background", "color"},
    {"background-blur-radius", "16.000000"}, {"interpolation-preserve", "yes"}, {"target-colorspace-hint", "auto"},
    {"target-colorspace-hint-strict", "yes"}, {"treat-srgb-as-power22", "auto"},
};

TEST(OptionTables, DefaultsReadBack)
{
    Frontend f;
    for (const auto &[name, text] : printed_defaults) {
        if (f.co(name.c_str())) {
            EXPECT_EQ(f.print(name.c_str()), text) << name;
        }
    }
    int zero_rows = 0;
    for (int n = 0; n < f.config->num_opts; n++) {
        m_config_option *co = &f.config->opts[n];
        if (!co->data || printed_defaults.count(co->name))
            continue;
        m_option_value zero = {};
        char *s = co->opt->type->print(co->opt, &zero);
        std::string zero_text = s ? s : "<null>";
        ta_free(s);
        EXPECT_EQ(f.print(co), zero_text) << co->name;
        zero_rows++;
    }
    EXPECT_GT(zero_rows, 100);

    // Values that print alike but differ in the record.
    QVOpts *o = f.opts();
    EXPECT_EQ(o->ab_loop[0], QV_NOPTS_VALUE);
    EXPECT_TRUE(o->audio_output_channels.set);
    EXPECT_EQ(o->vo->geometry.x, INT_MIN);
    EXPECT_EQ(o->vo->video_crop.y, INT_MIN);
    EXPECT_EQ(o->vo->WinID, -1);
    EXPECT_EQ(o->subs_shared->ass_style_override[1], 4);
    EXPECT_EQ(o->filter_opts->field_parity, -1);
}

// Behaviour bits of rows, with every row of the tree that carries them.
TEST(OptionTables, FlagsOnTheRowsThatCarryThem)
{
    const std::map<uint64_t, std::set<std::string>> expected = {
        {OPTF_NO_CONFIG_FILE,
         {"v", "playlist", "{", "}", "show-profile", "list-options", "list-properties", "help", "h", "list-protocols",
          "version", "V", "config-dir", "input-keylist", "input-cmdlist", "o"}},
        {OPTF_PRE_PARSE,
         {"list-protocols", "version", "V", "player-operation-mode", "really-quiet", "terminal", "msg-level",
          "dump-stats", "msg-color", "log-file", "config", "config-dir", "input-keylist", "input-cmdlist", "o"}},
        {OPTF_NO_PROPERTY,
         {"v", "{", "}", "show-profile", "list-options", "list-properties", "help", "h", "list-protocols", "version",
          "V", "player-operation-mode", "script", "script-opt", "sub-file", "audio-file", "cover-art-file",
          "external-file", "focus-on-open", "sub-ass-vsfilter-aspect-compat", "sub-ass-vsfilter-blur-compat",
          "input-keylist", "input-cmdlist", "glsl-shader", "gamut-warning", "gamut-clipping",
          "tone-mapping-desaturate", "tone-mapping-desaturate-exponent"}},
        {OPTF_FILE,
         {"playlist", "include", "dump-stats", "log-file", "config-dir", "scripts", "sub-files", "audio-files",
          "cover-art-files", "sub-file-paths", "audio-file-paths", "external-files", "stream-dump",
          "watch-later-dir", "watch-history-path", "ordered-chapters-files", "chapters-file", "input-ipc-server",
          "screenshot-dir", "sub-ass-styles", "cookies-file", "tls-ca-file", "tls-cert-file", "tls-key-file",
          "demuxer-cache-dir", "osd-fonts-dir", "sub-fonts-dir", "input-conf", "glsl-shaders", "icc-profile",
          "icc-cache-dir", "gpu-shader-cache-dir", "lut", "image-lut", "target-lut", "o"}},
        {OPTF_OPTIONAL_PARAM, {"show-profile", "help", "h", "hwdec"}},
        {OPTF_SECRET, {"stream-lavf-o", "http-header-fields", "tls-key-file", "http-proxy"}},
        {OPTF_ALLOW_NO, {"ab-loop-a", "ab-loop-b", "hwdec"}},
        {OPTF_DEFAULT_NAN,
         {"tone-mapping-param", "scale-param1", "scale-param2", "scale-wparam", "dscale-param1", "dscale-param2",
          "dscale-wparam", "cscale-param1", "cscale-param2", "cscale-wparam", "tscale-param1", "tscale-param2",
          "tscale-wparam"}},
        {OPTF_HAS_HELP, {"ofopts", "ovcopts", "oacopts"}},
        {OPTF_CHANNELS_LIMITED | OPTF_FIXED_LEN_PRINT, {}},
    };
    const std::set<std::string> forced = {"ab-loop-count", "loop-file",       "geometry",   "autofit",
                                          "autofit-larger", "autofit-smaller", "window-scale"};
    m_config *config = m_config_new(nullptr, nullptr, &qv_opt_root);
    for (const auto &[bits, names] : expected) {
        std::set<std::string> actual;
        for (int n = 0; n < config->num_opts; n++) {
            if (config->opts[n].opt->flags & bits)
                actual.insert(config->opts[n].name);
        }
        EXPECT_EQ(actual, names) << "flag bits " << std::hex << bits;
    }
    std::set<std::string> actual_forced;
    for (int n = 0; n < config->num_opts; n++) {
        if (config->opts[n].opt->force_update)
            actual_forced.insert(config->opts[n].name);
    }
    EXPECT_EQ(actual_forced, forced);
    ta_free(config);
}

// The demuxers' groups hang in the main table (not under their demuxers),
// with the change bits that make the next open take them.
TEST(OptionTables, DemuxerGroups)
{
    const struct {
        const m_sub_options *group;
        uint64_t change_flags;
        const char *option;
    } groups[] = {
        {&demux_lavf_conf, UPDATE_DEMUXER, "demuxer-lavf-probe-info"},
        {&demux_rawaudio_conf, UPDATE_DEMUXER, "demuxer-rawaudio-rate"},
        {&demux_rawvideo_conf, 0, "demuxer-rawvideo-fps"},
        {&demux_playlist_conf, UPDATE_DEMUXER, "directory-mode"},
        {&demux_mkv_conf, UPDATE_DEMUXER, "demuxer-mkv-subtitle-preroll"},
        {&demux_cache_conf, UPDATE_DEMUXER, "demuxer-cache-dir"},
    };
    Frontend f;
    for (const auto &g : groups) {
        SCOPED_TRACE(g.option);
        EXPECT_EQ(g.group->change_flags, g.change_flags);
        EXPECT_EQ(g.group->prefix, nullptr);
        m_config_option *co = f.co(g.option);
        ASSERT_NE(co, nullptr);
        EXPECT_EQ(m_config_cache_get_option_change_mask(f.config->cache, co->id) & UPDATE_DEMUXER, g.change_flags);
    }
    const m_sub_options *sub = nullptr;
    for (int n = 0; get_demux_sub_opts(n, &sub); n++)
        EXPECT_EQ(sub, nullptr) << "demuxer " << n;
}

// The change bits a write of each option reports: the row's own and those of
// the groups it sits in.
TEST(OptionTables, ChangeBits)
{
    const std::map<std::string, uint64_t> own = {
        {"really-quiet", UPDATE_LOGGING}, {"terminal", UPDATE_LOGGING}, {"msg-level", UPDATE_LOGGING},
        {"dump-stats", UPDATE_LOGGING}, {"msg-color", UPDATE_LOGGING}, {"log-file", UPDATE_LOGGING},
        {"msg-module", UPDATE_LOGGING}, {"msg-time", UPDATE_LOGGING}, {"input-terminal", UPDATE_LOGGING},
        {"lavfi-complex", UPDATE_LAVFI_COMPLEX}, {"demuxer", UPDATE_DEMUXER},
        {"audio-samplerate", UPDATE_AUDIO}, {"audio-channels", UPDATE_AUDIO}, {"audio-format", UPDATE_AUDIO},
        {"audio-exclusive", UPDATE_AUDIO}, {"sub-auto-exts", UPDATE_SUB_EXTS}, {"osd-bar", UPDATE_OSD},
        {"volume", UPDATE_VOLUME}, {"volume-gain", UPDATE_VOLUME}, {"mute", UPDATE_VOLUME},
        {"replaygain", UPDATE_VOLUME}, {"replaygain-preamp", UPDATE_VOLUME}, {"replaygain-clip", UPDATE_VOLUME},
        {"replaygain-fallback", UPDATE_VOLUME}, {"stop-screensaver", UPDATE_SCREENSAVER},
        {"term-osd", UPDATE_OSD}, {"term-osd-bar", UPDATE_OSD}, {"term-osd-bar-chars", UPDATE_OSD},
        {"term-title", UPDATE_OSD}, {"term-status-msg", UPDATE_OSD}, {"osd-status-msg", UPDATE_OSD},
        {"osd-msg1", UPDATE_OSD}, {"osd-msg2", UPDATE_OSD}, {"osd-msg3", UPDATE_OSD}, {"video-osd", UPDATE_OSD},
        {"vo", UPDATE_VO}, {"wid", UPDATE_VO}, {"video-crop", UPDATE_IMAGE_PARAMS},
        {"sub-ass", UPDATE_SUB_HARD}, {"embeddedfonts", UPDATE_SUB_HARD},
        {"sub-ass-style-overrides", UPDATE_SUB_HARD}, {"sub-ass-styles", UPDATE_SUB_HARD},
        {"sub-lavc-o", UPDATE_SUB_HARD}, {"teletext-page", UPDATE_SUB_FILTERS},
        {"sub-ass-override", UPDATE_SUB_HARD}, {"secondary-sub-ass-override", UPDATE_SUB_HARD},
        {"ad", UPDATE_AUDIO_DECODER}, {"vd", UPDATE_VIDEO_DECODER}, {"audio-spdif", UPDATE_AUDIO_DECODER},
        {"video-rotate", UPDATE_IMAGE_PARAMS}, {"video-aspect-override", UPDATE_IMAGE_PARAMS},
        {"video-aspect-method", UPDATE_IMAGE_PARAMS}, {"hwdec", UPDATE_HWDEC}, {"hwdec-codecs", UPDATE_HWDEC},
        {"hwdec-extra-frames", UPDATE_VIDEO_DECODER}, {"hwdec-image-format", UPDATE_VO},
        {"hwdec-software-fallback", UPDATE_HWDEC}, {"ao", UPDATE_AUDIO}, {"audio-device", UPDATE_AUDIO},
        {"audio-client-name", UPDATE_AUDIO}, {"audio-buffer", UPDATE_AUDIO}, {"audio-set-media-role", UPDATE_AUDIO},
        {"osd-font-provider", UPDATE_SUB_HARD}, {"osd-fonts-dir", UPDATE_SUB_HARD},
        {"sub-font-provider", UPDATE_SUB_HARD}, {"sub-fonts-dir", UPDATE_SUB_HARD},
        {"opengl-swapinterval", UPDATE_VO}, {"opengl-es", UPDATE_VO},
    };
    Frontend f;
    int checked = 0;
    for (int n = 0; n < f.config->num_opts; n++) {
        m_config_option *co = &f.config->opts[n];
        if (!co->data)
            continue;
        auto it = own.find(co->name);
        uint64_t row_bits = it == own.end() ? 0 : it->second;
        EXPECT_EQ(co->opt->flags & UPDATE_OPTS_MASK, row_bits) << co->name;
        uint64_t expected = row_bits | f.group_bits(co);
        // The audio outputs' driver options reopen the output like the group they hang under.
        if (strncmp(co->name, "ao-null-", 8) == 0 || strncmp(co->name, "ao-pcm-", 7) == 0 ||
            strncmp(co->name, "coreaudio-", 10) == 0)
            expected |= UPDATE_AUDIO;
        EXPECT_EQ(m_config_cache_get_option_change_mask(f.config->cache, co->id), expected) << co->name;
        checked++;
    }
    EXPECT_GT(checked, 250);
    for (const auto &[name, bits] : own)
        EXPECT_NE(f.co(name.c_str()), nullptr);
}

// Alias targets name options of the tree; removed rows carry their message.
TEST(OptionTables, AliasesAndRemovedRows)
{
    m_config *config = m_config_new(nullptr, nullptr, &qv_opt_root);
    int aliases = 0, cli_aliases = 0, removed = 0;
    for (int n = 0; n < config->num_opts; n++) {
        const m_option *opt = config->opts[n].opt;
        SCOPED_TRACE(opt->name);
        if (opt->type == &m_option_type_alias || opt->type == &m_option_type_cli_alias) {
            char buf[100];
            std::string target =
                m_config_shadow_get_alias_from_opt(config->shadow, config->opts[n].id, buf, sizeof(buf));
            if (opt->type == &m_option_type_cli_alias) {
                cli_aliases++;
                size_t dash = target.rfind("-append");
                ASSERT_NE(dash, std::string::npos);
                target.resize(dash);
            } else {
                aliases++;
            }
            m_config_option *co = m_config_get_co_raw(config, bstr0(target.c_str()));
            ASSERT_NE(co, nullptr) << "target " << target;
            EXPECT_NE(co->data, nullptr);
            EXPECT_EQ(opt->offset, -1);
        } else if (opt->type == &m_option_type_removed) {
            removed++;
            EXPECT_NE(opt->priv, nullptr);
        }
    }
    EXPECT_EQ(aliases, 9 + 2 + 4 + 1 + 3 + 3 + 1);
    EXPECT_EQ(cli_aliases, 6 + 1);
    EXPECT_EQ(removed, 3 + 4);
    ta_free(config);

    // Using a removed name says what replaced it, the first time.
    qov_test::LogCapture cap(QV_MSGL_WARN);
    config = m_config_new(nullptr, cap.log, &qv_opt_root);
    config->is_toplevel = true;
    struct Removed {
        const char *name, *text;
    } texts[] = {
        {"focus-on-open", "Replaced by --focus-on"},
        {"sub-ass-vsfilter-aspect-compat", "replaced by sub-ass-use-video-data=aspect-ratio"},
        {"sub-ass-vsfilter-blur-compat", "replaced by sub-ass-use-video-data=all"},
    };
    for (const Removed &r : texts) {
        std::string not_found = std::string("error: Error parsing option ") + r.name + " (option not found)\n";
        EXPECT_EQ(m_config_set_option_cli(config, bstr0(r.name), bstr0("yes"), 0), OPT_ERR_UNKNOWN);
        EXPECT_EQ(cap.text(), std::string("fatal: Option --") + r.name + " was removed: " + r.text + "\n" + not_found);
        EXPECT_EQ(m_config_set_option_cli(config, bstr0(r.name), bstr0("yes"), 0), OPT_ERR_UNKNOWN);
        EXPECT_EQ(cap.text(), not_found);
    }
    ta_free(config);
}

std::string bstr_text(bstr b)
{
    return std::string((const char *)b.start, b.len);
}

struct SetCase {
    const char *name;
    const char *value;
    bool ok;
    const char *shown; // the option printed after the write
    const char *text;  // its printed value, whether or not the write took
};

TEST(OptionTables, SetAndPrintThroughFrontEnd)
{
    const SetCase cases[] = {
        {"aid", "no", true, "aid", "no"},
        {"aid", "3", true, "aid", "3"},
        {"aid", "auto", true, "aid", "auto"},
        {"aid", "8191", false, "aid", "auto"},
        {"aid", "8190", true, "aid", "8190"},
        {"sub", "2", true, "sid", "2"},
        {"video", "no", true, "vid", "no"},
        {"secondary-sid", "1", true, "secondary-sid", "1"},
        {"no-secondary-sid", "", true, "secondary-sid", "no"},
        {"edition", "8191", false, "edition", "auto"},
        {"loop", "inf", true, "loop-file", "inf"},
        {"loop-file", "yes", true, "loop-file", "inf"},
        {"loop-playlist", "1", true, "loop-playlist", "no"},
        {"loop-playlist", "yes", true, "loop-playlist", "inf"},
        {"loop-playlist", "0", false, "loop-playlist", "inf"},
        {"loop-playlist", "force", true, "loop-playlist", "force"},
        {"play-dir", "-", true, "play-direction", "backward"},
        {"play-dir", "+", true, "play-direction", "forward"},
        {"cursor-autohide", "500", true, "cursor-autohide", "500"},
        {"cursor-autohide", "40000", false, "cursor-autohide", "500"},
        {"cursor-autohide", "always", true, "cursor-autohide", "always"},
        {"hls-bitrate", "5000", true, "hls-bitrate", "5000"},
        {"hls-bitrate", "min", true, "hls-bitrate", "min"},
        {"hr-seek", "always", true, "hr-seek", "yes"},
        {"osd-level", "4", false, "osd-level", "1"},
        {"ab-loop-a", "1:30", true, "ab-loop-a", "90.000000"},
        {"no-ab-loop-a", "", true, "ab-loop-a", "no"},
        {"start", "+10", true, "start", "+10"},
        {"start", "50%", true, "start", "50%"},
        {"start", "150%", false, "start", "50%"},
        {"audio-channels", "stereo", true, "audio-channels", "stereo"},
        {"audio-channels", "auto", true, "audio-channels", "auto"},
        {"volume", "1001", false, "volume", "100.000000"},
        {"volume", "-1", true, "volume", "-1.000000"},
        {"speed", "0.001", false, "speed", "1.000000"},
        {"speed", "100", true, "speed", "100.000000"},
        {"image-display-duration", "inf", true, "image-display-duration", "inf"},
        {"audio-samplerate", "768001", false, "audio-samplerate", "0"},
        {"msg-level", "all=v,ffmpeg=no", true, "msg-level", "all=v,ffmpeg=no"},
        {"msg-level", "all=loud", false, "msg-level", "all=v,ffmpeg=no"},
        {"script-opt", "a=1", true, "script-opts", "a=1"},
        {"script-opt", "b=2", true, "script-opts", "a=1,b=2"},
        {"alang", "en,de", true, "alang", "en,de"},
        {"no-mute", "", true, "mute", "no"},
        {"player-operation-mode", "pseudo-gui", true, "player-operation-mode", "pseudo-gui"},
        {"player-operation-mode", "gui", false, "player-operation-mode", "pseudo-gui"},
        // Video output window.
        {"vo", "gpu,libqov", true, "vo", "gpu,libqov"},
        {"vo-add", "null", true, "vo", "gpu,libqov,null"},
        {"video-sync", "display-resample", true, "video-sync", "display-resample"},
        {"video-sync", "display-resample-tempo", false, "video-sync", "display-resample"},
        {"screen", "32", true, "screen", "32"},
        {"screen", "33", false, "screen", "32"},
        {"screen", "default", true, "screen", "default"},
        {"fs-screen", "all", true, "fs-screen", "all"},
        {"fs-screen", "0", true, "fs-screen", "0"},
        {"fs-screen", "current", true, "fs-screen", "current"},
        {"ontop-level", "desktop", true, "ontop-level", "desktop"},
        {"ontop-level", "7", true, "ontop-level", "7"},
        {"fs", "yes", true, "fullscreen", "yes"},
        {"override-display-fps", "60", true, "display-fps-override", "60.000000"},
        {"focus-on-open", "yes", false, "focus-on", "open"},
        {"geometry", "50%x50%+10+10", true, "geometry", "50%x50%+10+10"},
        {"autofit", "1280x720+0+0", false, "autofit", ""},
        {"video-crop", "100x100+10+10", true, "video-crop", "100x100+10+10"},
        {"window-scale", "0.0001", false, "window-scale", "1.000000"},
        {"wid", "4294967296", true, "wid", "4294967296"},
        {"swapchain-depth", "9", false, "swapchain-depth", "2"},
        // Subtitles, OSD, deinterlacing.
        {"sub-pos", "150", true, "sub-pos", "150.000000"},
        {"sub-pos", "151", false, "sub-pos", "150.000000"},
        {"sub-ass-line-spacing", "2", true, "sub-line-spacing", "2.000000"},
        {"sub-ass-force-style", "Font=Arial", true, "sub-ass-style-overrides", "Font=Arial"},
        {"sub-ass-shaper", "simple", true, "sub-shaper", "simple"},
        {"sub-ass-video-aspect-override", "no", true, "sub-ass-video-aspect-override", "-2.000000"},
        {"sub-ass-video-aspect-override", "16:9", true, "sub-ass-video-aspect-override", "1.777778"},
        {"sub-ass-video-aspect-override", "11", false, "sub-ass-video-aspect-override", "1.777778"},
        {"sub-ass-vsfilter-blur-compat", "yes", false, "sub-ass-use-video-data", "all"},
        {"teletext-page", "-1", true, "teletext-page", "-1"},
        {"teletext-page", "1000", false, "teletext-page", "-1"},
        {"sub-lavc-o", "a=1,b=2", true, "sub-lavc-o", "a=1,b=2"},
        {"secondary-sub-ass-override", "force", true, "secondary-sub-ass-override", "force"},
        {"osd-selected-color", "#80FF0000", true, "osd-selected-color", "#80FF0000"},
        {"osd-scale", "101", false, "osd-scale", "1.000000"},
        {"deinterlace", "auto", true, "deinterlace", "auto"},
        {"deinterlace-field-parity", "bff", true, "deinterlace-field-parity", "bff"},
        {"deinterlace", "maybe", false, "deinterlace", "auto"},
    };
    Frontend f;
    for (const SetCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        int r = f.set(c.name, c.value);
        if (c.ok)
            EXPECT_GE(r, 0);
        else
            EXPECT_LT(r, 0);
        EXPECT_EQ(f.print(c.shown), c.text);
    }
    QVOpts *o = f.opts();
    EXPECT_EQ(o->vo->video_sync, 1);
    EXPECT_EQ(o->loop_times, -2);
    EXPECT_EQ(o->loop_file, -1);
    EXPECT_EQ(o->play_dir, 1);
    EXPECT_EQ(o->vo->WinID, INT64_C(4294967296));
    EXPECT_EQ(o->osd_rend->osd_selected_color.a, 0x80);
    EXPECT_EQ(o->osd_rend->osd_selected_color.r, 0xFF);
    ASSERT_NE(o->vo->video_driver_list, nullptr);
    EXPECT_STREQ(o->vo->video_driver_list[0].name, "gpu");
    EXPECT_STREQ(o->vo->video_driver_list[2].name, "null");
    EXPECT_EQ(o->vo->video_driver_list[3].name, nullptr);
}

TEST(OptionTables, VideoSyncTakesExactlyItsNames)
{
    const Names names = {"audio", "display-resample", "display-resample-vdrop", "display-resample-desync",
                         "display-tempo", "display-adrop", "display-vdrop", "display-desync", "desync"};
    Frontend f;
    for (size_t n = 0; n < names.size(); n++) {
        EXPECT_GE(f.set("video-sync", names[n].c_str()), 0) << names[n];
        EXPECT_EQ(f.opts()->vo->video_sync, (int)n);
    }
    const m_choice_entry *list = (const m_choice_entry *)f.co("video-sync")->opt->priv;
    Names listed;
    for (int n = 0; list[n].name; n++)
        listed.push_back(list[n].name);
    EXPECT_EQ(listed, names);
    EXPECT_LT(f.set("video-sync", "0"), 0); // no integer range
}

TEST(OptionTables, PathListsSplitAtTheColon)
{
    Frontend f;
    for (const char *name : {"scripts", "sub-files", "audio-files", "cover-art-files", "sub-file-paths",
                             "audio-file-paths", "external-files"}) {
        SCOPED_TRACE(name);
        ASSERT_GE(f.set(name, "a,b:c"), 0);
        char **list = *(char ***)f.co(name)->data;
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list[0], "a,b");
        EXPECT_STREQ(list[1], "c");
        EXPECT_EQ(list[2], nullptr);
    }
    // The one-file forms append a whole name, colons included.
    ASSERT_GE(f.set("sub-file", "d:e.srt"), 0);
    char **subs = f.opts()->sub_name;
    ASSERT_NE(subs[2], nullptr);
    EXPECT_STREQ(subs[2], "d:e.srt");
    EXPECT_EQ(subs[3], nullptr);
    // Other lists split at the comma.
    ASSERT_GE(f.set("slang", "a:b,c"), 0);
    EXPECT_STREQ(f.opts()->sub_lang[0], "a:b");
    EXPECT_STREQ(f.opts()->sub_lang[1], "c");
}

// Rows whose writes count as changes even when the value stays the same.
TEST(OptionTables, ForcedRowsReportEveryWrite)
{
    Frontend f;
    const std::pair<const char *, const char *> writes[] = {
        {"geometry", "640x480"}, {"autofit", "50%"}, {"autofit-larger", "90%x90%"},
        {"autofit-smaller", "10%"}, {"window-scale", "2"}, {"loop-file", "3"}, {"ab-loop-count", "2"},
    };
    for (const auto &[name, value] : writes) {
        f.changed.clear();
        ASSERT_GE(f.set(name, value), 0);
        ASSERT_GE(f.set(name, value), 0);
        EXPECT_EQ(f.changed, (std::vector<std::string>{name, name})) << name;
    }
    // Other rows report only real changes; an empty crop equals the default.
    const std::pair<const char *, const char *> plain[] = {
        {"ontop", "yes"}, {"video-crop", "10x10"}, {"sub-pos", "50"}, {"loop-playlist", "2"}};
    for (const auto &[name, value] : plain) {
        f.changed.clear();
        ASSERT_GE(f.set(name, value), 0);
        ASSERT_GE(f.set(name, value), 0);
        EXPECT_EQ(f.changed, (std::vector<std::string>{name})) << name;
    }
    Frontend g;
    ASSERT_GE(g.set("video-crop", ""), 0);
    EXPECT_TRUE(g.changed.empty());
}

TEST(OptionTables, PrintRowsAndHelpHooksStop)
{
    Frontend f;
    for (const char *name : {"version", "V", "list-protocols"})
        EXPECT_EQ(f.set(name, ""), OPT_EXIT) << name;
    for (const char *name : {"demuxer", "audio-demuxer", "sub-demuxer"}) {
        EXPECT_EQ(f.set(name, "help"), OPT_EXIT) << name;
        EXPECT_EQ(f.print(name), "") << name;
        EXPECT_GE(f.set(name, "lavf"), 0);
        EXPECT_EQ(f.print(name), "lavf");
    }
    EXPECT_EQ(f.set("vo", "help"), OPT_EXIT);
    EXPECT_EQ(f.set("aid", "help"), OPT_EXIT);
    EXPECT_EQ(f.set("list-options", ""), OPT_EXIT);
}

TEST(OptionTables, PropertyAccessSkipsCommandLineAliases)
{
    Frontend f;
    qov_node node = {};
    node.format = QOV_FORMAT_STRING;
    node.u.string = (char *)"x.srt";
    EXPECT_LT(m_config_set_option_node(f.config, bstr0("sub-file"), &node, 0), 0);
    EXPECT_GE(m_config_set_option_node(f.config, bstr0("sub-files"), &node, 0), 0);
    node.u.string = (char *)"4";
    EXPECT_GE(m_config_set_option_node(f.config, bstr0("sub"), &node, 0), 0);
    EXPECT_EQ(f.opts()->sub_id, 4);
    node.format = QOV_FORMAT_FLAG;
    node.u.flag = 1;
    EXPECT_GE(m_config_set_option_node(f.config, bstr0("fs"), &node, 0), 0);
    EXPECT_TRUE(f.opts()->vo->fullscreen);
}

TEST(OptionTables, ConfigFileRefusesCommandLineOnlyRows)
{
    Frontend f;
    int refused = 0;
    for (int n = 0; n < f.config->num_opts; n++) {
        m_config_option *co = &f.config->opts[n];
        if (!(co->opt->flags & OPTF_NO_CONFIG_FILE))
            continue;
        const char *value = co->opt->type == &m_option_type_bool ? "yes" : co->opt->type->size ? "x" : "";
        EXPECT_LT(f.set(co->name, value, SETOPT_FROM_CONFIG_FILE), 0) << co->name;
        refused++;
    }
    EXPECT_EQ(refused, 16);

    // The same through a real file: the refused lines change nothing, the
    // others apply.
    char path[] = "/tmp/option_tables_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "pause=yes\nv\nlist-properties=yes\nconfig-dir=/nowhere\nversion\n"
                        "video-sync=display-tempo\nsub-pos=20\n";
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), (ssize_t)(sizeof(text) - 1));
    close(fd);
    EXPECT_TRUE(m_config_parse_config_file(f.config, nullptr, path, nullptr, 0));
    unlink(path);
    QVOpts *o = f.opts();
    EXPECT_TRUE(o->pause);
    EXPECT_FALSE(o->property_list);
    EXPECT_EQ(o->force_configdir, nullptr);
    EXPECT_EQ(o->vo->video_sync, 4);
    EXPECT_EQ(o->subs_shared->sub_pos[0], 20);
}

// The player's two command-line passes over the real table.
TEST(OptionTables, CommandLinePasses)
{
    Frontend f;
    const char *args[] = {"--really-quiet", "-v", "--pause", "--msg-level=all=debug", "-v", "--config-dir=/cfg",
                          "--sub=2", "a.mkv", "--{", "--volume=50", "--fs", "b.mkv", "--}", "--loop", "c.mkv",
                          nullptr};
    int verbose = 0;
    m_config_preparse_command_line(f.config, nullptr, &verbose, (char **)args);
    QVOpts *o = f.opts();
    EXPECT_EQ(verbose, 2);
    EXPECT_TRUE(o->msg_really_quiet);
    EXPECT_STREQ(o->force_configdir, "/cfg");
    EXPECT_EQ(f.print("msg-level"), "all=debug");
    EXPECT_FALSE(o->pause); // not a pre-parse option

    playlist *files = playlist_new(nullptr);
    ASSERT_EQ(m_config_parse_qv_command_line(f.config, files, nullptr, (char **)args), 0);
    EXPECT_TRUE(o->pause);
    EXPECT_EQ(o->sub_id, 2);
    EXPECT_EQ(o->loop_file, -1); // a choice with "yes", given bare
    EXPECT_FLOAT_EQ(o->softvol_volume, 100); // only for the file in braces
    EXPECT_FALSE(o->vo->fullscreen);
    ASSERT_EQ(files->num_entries, 3);
    EXPECT_STREQ(files->entries[1]->filename, "b.mkv");
    ASSERT_EQ(files->entries[1]->num_params, 2);
    EXPECT_EQ(bstr_text(files->entries[1]->params[0].name), "volume");
    EXPECT_EQ(bstr_text(files->entries[1]->params[0].value), "50");
    EXPECT_EQ(bstr_text(files->entries[1]->params[1].name), "fs");
    EXPECT_EQ(files->entries[0]->num_params, 0);
    ta_free(files);

    const char *version[] = {"--version", nullptr};
    playlist *none = playlist_new(nullptr);
    EXPECT_EQ(m_config_parse_qv_command_line(f.config, none, nullptr, (char **)version), OPT_EXIT);
    ta_free(none);
}

} // namespace

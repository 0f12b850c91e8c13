// Option groups of the video output window, the subtitles (own and shared by
// primary and secondary subtitles), OSD rendering and deinterlacing.
#include <float.h>
#include <limits.h>

#include "common/common.h"
#include "options/options.h"
#include "options/tables/rows.h"
#include "sub/osd_style.h"

// The empty window geometry: no size, no position.
#define EMPTY_GEOMETRY {.x = INT_MIN, .y = INT_MIN}

// Video output window.

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_vo_opts

OPT_CHOICES(drag_and_drop_choices, {"no", -2}, {"auto", -1}, {"replace", 0}, {"append", 1}, {"insert-next", 2});
OPT_CHOICES(ontop_level_choices, {"window", -1}, {"system", -2}, {"desktop", -3});
OPT_CHOICES(focus_on_choices, {"never", 0}, {"open", 1}, {"all", 2});
OPT_CHOICES(unscaled_choices, {"no", 0}, {"yes", 1}, {"downscale-big", 2});
OPT_CHOICES(screen_choices, {"default", -1});
OPT_CHOICES(fs_screen_choices, {"all", -2}, {"current", -1});
OPT_CHOICES(video_sync_choices, {"audio", 0}, {"display-resample", 1}, {"display-resample-vdrop", 2},
            {"display-resample-desync", 3}, {"display-tempo", 4}, {"display-adrop", 5}, {"display-vdrop", 6},
            {"display-desync", 7}, {"desync", 8});

const struct m_option qv_vo_opt_list[] = {
    {OPT("vo", obj_settings_list, UPDATE_VO, video_driver_list), .priv = &qv_vo_obj_list},
    {OPT("taskbar-progress", bool, 0, taskbar_progress)},
    {OPT("drag-and-drop", choice, 0, drag_and_drop), .priv = drag_and_drop_choices},
    {OPT("snap-window", bool, 0, snap_window)},
    {OPT("ontop", bool, 0, ontop)},
    {OPT("ontop-level", choice, 0, ontop_level), OPT_RANGE(0, INT_MAX), .priv = ontop_level_choices},
    {OPT("border", bool, 0, border)},
    {OPT("title-bar", bool, 0, title_bar)},
    {OPT("on-all-workspaces", bool, 0, all_workspaces)},
    {OPT_FORCED("geometry", geometry, 0, geometry)},
    {OPT_FORCED("autofit", size_box, 0, autofit)},
    {OPT_FORCED("autofit-larger", size_box, 0, autofit_larger)},
    {OPT_FORCED("autofit-smaller", size_box, 0, autofit_smaller)},
    {OPT("auto-window-resize", bool, 0, auto_window_resize)},
    {OPT_FORCED("window-scale", double, 0, window_scale), OPT_RANGE(0.001, 100)},
    {OPT("window-minimized", bool, 0, window_minimized)},
    {OPT("window-maximized", bool, 0, window_maximized)},
    {OPT_REMOVED("focus-on-open", "Replaced by --focus-on")},
    {OPT("focus-on", choice, 0, focus_on), .priv = focus_on_choices},
    {OPT("force-render", bool, 0, force_render)},
    {OPT("force-window-position", bool, 0, force_window_position)},
    {OPT("x11-name", string, 0, winname)},
    {OPT("wayland-app-id", string, 0, appid)},
    {OPT("monitoraspect", float, 0, force_monitor_aspect), OPT_RANGE(0, 9)},
    {OPT("monitorpixelaspect", float, 0, monitor_pixel_aspect), OPT_RANGE(0.03125, 32)},
    {OPT("fullscreen", bool, 0, fullscreen)},
    {OPT_ALIAS("fs", "fullscreen")},
    {OPT("input-cursor-passthrough", bool, 0, cursor_passthrough)},
    {OPT("native-keyrepeat", bool, 0, native_keyrepeat)},
    {OPT("input-ime", bool, 0, input_ime)},
    {OPT("panscan", float, 0, panscan), OPT_RANGE(0, 1)},
    {OPT("video-zoom", float, 0, zoom), OPT_RANGE(-20, 20)},
    {OPT("video-pan-x", float, 0, pan_x)},
    {OPT("video-pan-y", float, 0, pan_y)},
    {OPT("video-align-x", float, 0, align_x), OPT_RANGE(-1, 1)},
    {OPT("video-align-y", float, 0, align_y), OPT_RANGE(-1, 1)},
    {OPT("video-scale-x", float, 0, scale_x), OPT_RANGE(0, 10000)},
    {OPT("video-scale-y", float, 0, scale_y), OPT_RANGE(0, 10000)},
    {OPT("video-margin-ratio-left", float, 0, margin_x[0]), OPT_RANGE(0, 1)},
    {OPT("video-margin-ratio-right", float, 0, margin_x[1]), OPT_RANGE(0, 1)},
    {OPT("video-margin-ratio-top", float, 0, margin_y[0]), OPT_RANGE(0, 1)},
    {OPT("video-margin-ratio-bottom", float, 0, margin_y[1]), OPT_RANGE(0, 1)},
    {OPT("video-crop", rect, UPDATE_IMAGE_PARAMS, video_crop)},
    {OPT("video-unscaled", choice, 0, unscaled), .priv = unscaled_choices},
    {OPT("video-recenter", bool, 0, recenter)},
    {OPT("wid", int64, UPDATE_VO, WinID)},
    {OPT("screen", choice, 0, screen_id), OPT_RANGE(0, 32), .priv = screen_choices},
    {OPT("screen-name", string, 0, screen_name)},
    {OPT("fs-screen", choice, 0, fsscreen_id), OPT_RANGE(0, 32), .priv = fs_screen_choices},
    {OPT("fs-screen-name", string, 0, fsscreen_name)},
    {OPT("keepaspect", bool, 0, keepaspect)},
    {OPT("keepaspect-window", bool, 0, keepaspect_window)},
    {OPT("hidpi-window-scale", bool, 0, hidpi_window_scale)},
    {OPT("native-fs", bool, 0, native_fs)},
    {OPT("native-touch", bool, 0, native_touch)},
    {OPT("show-in-taskbar", bool, 0, show_in_taskbar)},
    {OPT("display-fps-override", double, 0, display_fps_override), OPT_RANGE(0, DBL_MAX)},
    {OPT("video-timing-offset", double, 0, timing_offset), OPT_RANGE(0, 1)},
    {OPT("video-sync", choice, 0, video_sync), .priv = video_sync_choices},
    {OPT("swapchain-depth", int, 0, swapchain_depth), OPT_RANGE(1, 8)},
    {OPT_ALIAS("override-display-fps", "display-fps-override")},
    {},
};

static const struct qv_vo_opts vo_defaults = {
    .taskbar_progress = true,
    .drag_and_drop = -1,
    .ontop_level = -1,
    .border = true,
    .title_bar = true,
    .geometry = EMPTY_GEOMETRY,
    .autofit = EMPTY_GEOMETRY,
    .autofit_larger = EMPTY_GEOMETRY,
    .autofit_smaller = EMPTY_GEOMETRY,
    .auto_window_resize = true,
    .window_scale = 1,
    .focus_on = 1,
    .appid = (char *)"qov",
    .monitor_pixel_aspect = 1,
    .scale_x = 1,
    .scale_y = 1,
    .video_crop = EMPTY_GEOMETRY,
    .WinID = -1,
    .screen_id = -1,
    .fsscreen_id = -1,
    .keepaspect = true,
    .keepaspect_window = true,
    .native_fs = true,
    .show_in_taskbar = true,
    .timing_offset = 0.05,
    .swapchain_depth = 2,
};

const struct m_sub_options vo_sub_opts = {
    .opts = qv_vo_opt_list,
    .size = sizeof(struct qv_vo_opts),
    .defaults = &vo_defaults,
};

// Subtitles.

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_subtitle_opts

OPT_CHOICES(vsfilter_color_compat_choices, {"no", 0}, {"basic", 1}, {"full", 2}, {"force-601", 3});
OPT_CHOICES(use_video_data_choices, {"none", 0}, {"aspect-ratio", 1}, {"all", 2});
OPT_CHOICES(hinting_choices, {"none", 0}, {"light", 1}, {"normal", 2}, {"native", 3});
OPT_CHOICES(shaper_choices, {"simple", 0}, {"complex", 1});

static const struct m_option subtitle_opts[] = {
    {OPT("sub-fps", float, 0, sub_fps)},
    {OPT("sub-speed", float, 0, sub_speed)},
    {OPT("sub-forced-events-only", bool, 0, forced_events_only)},
    {OPT("stretch-dvd-subs", bool, 0, stretch_dvd_subs)},
    {OPT("stretch-image-subs-to-screen", bool, 0, stretch_image_subs)},
    {OPT("image-subs-video-resolution", bool, 0, image_subs_video_res)},
    {OPT("sub-fix-timing", bool, 0, sub_fix_timing)},
    {OPT("sub-fix-timing-threshold", int, 0, sub_fix_timing_threshold)},
    {OPT("sub-fix-timing-keep", int, 0, sub_fix_timing_keep)},
    {OPT("sub-stretch-durations", bool, 0, sub_stretch_durations)},
    {OPT("sub-gauss", float, 0, sub_gauss), OPT_RANGE(0, 3)},
    {OPT("sub-gray", bool, 0, sub_gray)},
    {OPT("sub-ass", bool, UPDATE_SUB_HARD, ass_enabled)},
    {OPT("sub-scale", float, 0, sub_scale), OPT_RANGE(0, 100)},
    {OPT("sub-scale-signs", bool, 0, sub_scale_signs)},
    {OPT("sub-line-spacing", float, 0, sub_line_spacing), OPT_RANGE(-1000, 1000)},
    {OPT_ALIAS("sub-ass-line-spacing", "sub-line-spacing")},
    {OPT("sub-use-margins", bool, 0, sub_use_margins)},
    {OPT("sub-ass-force-margins", bool, 0, ass_use_margins)},
    {OPT("sub-ass-vsfilter-color-compat", choice, 0, ass_vsfilter_color_compat),
     .priv = vsfilter_color_compat_choices},
    {OPT("sub-vsfilter-bidi-compat", bool, 0, sub_vsfilter_bidi_compat)},
    {OPT_REMOVED("sub-ass-vsfilter-aspect-compat", "replaced by sub-ass-use-video-data=aspect-ratio")},
    {OPT_REMOVED("sub-ass-vsfilter-blur-compat", "replaced by sub-ass-use-video-data=all")},
    {OPT("sub-ass-use-video-data", choice, 0, ass_use_video_data), .priv = use_video_data_choices},
    {OPT("sub-ass-video-aspect-override", aspect, 0, ass_video_aspect), OPT_RANGE(0, 10)},
    {OPT("embeddedfonts", bool, UPDATE_SUB_HARD, use_embedded_fonts)},
    {OPT("sub-ass-style-overrides", string_list, UPDATE_SUB_HARD, ass_style_override_list)},
    {OPT("sub-ass-styles", string, OPTF_FILE | UPDATE_SUB_HARD, ass_styles_file)},
    {OPT("sub-hinting", choice, 0, sub_hinting), .priv = hinting_choices},
    {OPT_ALIAS("sub-ass-hinting", "sub-hinting")},
    {OPT("sub-shaper", choice, 0, sub_shaper), .priv = shaper_choices},
    {OPT_ALIAS("sub-ass-shaper", "sub-shaper")},
    {OPT("sub-ass-prune-delay", double, 0, ass_prune_delay), OPT_RANGE(-1, 10000)},
    {OPT("sub-ass-justify", bool, 0, ass_justify)},
    {OPT("sub-scale-by-window", bool, 0, sub_scale_by_window)},
    {OPT("sub-scale-with-window", bool, 0, sub_scale_with_window)},
    {OPT("sub-ass-scale-with-window", bool, 0, ass_scale_with_window)},
    {OPT_GROUP("sub", sub_style, sub_style_conf)},
    {OPT("sub-clear-on-seek", bool, 0, sub_clear_on_seek)},
    {OPT("teletext-page", int, UPDATE_SUB_FILTERS, teletext_page), OPT_RANGE(-1, 999)},
    {OPT("sub-past-video-end", bool, 0, sub_past_video_end)},
    {OPT_ALIAS("sub-ass-force-style", "sub-ass-style-overrides")},
    {OPT("sub-lavc-o", keyvalue_list, UPDATE_SUB_HARD, sub_lavc_o)},
    {OPT("sub-glyph-limit", int, 0, sub_glyph_limit)},
    {OPT("sub-bitmap-max-size", int, 0, sub_bitmap_max_size)},
    {},
};

static const struct qv_subtitle_opts subtitle_defaults = {
    .sub_speed = 1,
    .sub_fix_timing_threshold = 210,
    .sub_fix_timing_keep = 400,
    .ass_enabled = true,
    .sub_scale = 1,
    .sub_use_margins = true,
    .ass_vsfilter_color_compat = 1,
    .ass_use_video_data = 2,
    .use_embedded_fonts = true,
    .sub_hinting = 0,
    .sub_shaper = 1,
    .ass_prune_delay = -1,
    .sub_scale_by_window = true,
    .sub_scale_with_window = true,
};

const struct m_sub_options qv_subtitle_sub_opts = {
    .opts = subtitle_opts,
    .size = sizeof(struct qv_subtitle_opts),
    .defaults = &subtitle_defaults,
    .change_flags = UPDATE_OSD,
};

// Subtitle options of the primary and the secondary subtitle track.

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_subtitle_shared_opts

OPT_CHOICES(ass_override_choices, {"no", 0}, {"yes", 1}, {"scale", 2}, {"force", 3}, {"strip", 4});

static const struct m_option subtitle_shared_opts[] = {
    {OPT("sub-delay", float, 0, sub_delay[0])},
    {OPT("secondary-sub-delay", float, 0, sub_delay[1])},
    {OPT("sub-pos", float, 0, sub_pos[0]), OPT_RANGE(0, 150)},
    {OPT("secondary-sub-pos", float, 0, sub_pos[1]), OPT_RANGE(0, 150)},
    {OPT("sub-visibility", bool, 0, sub_visibility[0])},
    {OPT("secondary-sub-visibility", bool, 0, sub_visibility[1])},
    {OPT("sub-ass-override", choice, UPDATE_SUB_HARD, ass_style_override[0]), .priv = ass_override_choices},
    {OPT("secondary-sub-ass-override", choice, UPDATE_SUB_HARD, ass_style_override[1]),
     .priv = ass_override_choices},
    {},
};

static const struct qv_subtitle_shared_opts subtitle_shared_defaults = {
    .sub_pos = {100, 0},
    .sub_visibility = {true, true},
    .ass_style_override = {2, 4},
};

const struct m_sub_options qv_subtitle_shared_sub_opts = {
    .opts = subtitle_shared_opts,
    .size = sizeof(struct qv_subtitle_shared_opts),
    .defaults = &subtitle_shared_defaults,
    .change_flags = UPDATE_OSD,
};

// OSD rendering.

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_osd_render_opts

static const struct m_option osd_render_opts[] = {
    {OPT_GROUP("osd", osd_style, osd_style_conf)},
    {OPT_GROUP("osd-bar", osd_bar_style, osd_bar_style_conf)},
    {OPT("osd-scale", float, 0, osd_scale), OPT_RANGE(0, 100)},
    {OPT("osd-scale-by-window", bool, 0, osd_scale_by_window)},
    {OPT("osd-selected-color", color, 0, osd_selected_color)},
    {OPT("osd-selected-outline-color", color, 0, osd_selected_outline_color)},
    {OPT("force-rgba-osd-rendering", bool, 0, force_rgba_osd)},
    {OPT("osd-prune-delay", double, 0, osd_prune_delay), OPT_RANGE(-1, 10000)},
    {OPT("osd-glyph-limit", int, 0, osd_glyph_limit)},
    {OPT("osd-bitmap-max-size", int, 0, osd_bitmap_max_size)},
    {OPT("osd-shaper", choice, 0, osd_shaper), .priv = shaper_choices},
    {},
};

static const struct qv_osd_render_opts osd_render_defaults = {
    .osd_scale = 1,
    .osd_scale_by_window = true,
    .osd_selected_color = {.r = 0xFA, .g = 0xBD, .b = 0x2F, .a = 0xFF},
    .osd_selected_outline_color = {.r = 0, .g = 0, .b = 0, .a = 0xFF},
    .osd_prune_delay = -1,
    .osd_shaper = 1,
};

const struct m_sub_options qv_osd_render_sub_opts = {
    .opts = osd_render_opts,
    .size = sizeof(struct qv_osd_render_opts),
    .defaults = &osd_render_defaults,
    .change_flags = UPDATE_OSD,
};

// Deinterlacing.

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT filter_opts

OPT_CHOICES(deinterlace_choices, {"no", 0}, {"yes", 1}, {"auto", -1});
OPT_CHOICES(field_parity_choices, {"tff", 0}, {"bff", 1}, {"auto", -1});

static const struct m_option filter_rows[] = {
    {OPT("deinterlace", choice, 0, deinterlace), .priv = deinterlace_choices},
    {OPT("deinterlace-field-parity", choice, 0, field_parity), .priv = field_parity_choices},
    {},
};

static const struct filter_opts filter_defaults = {
    .deinterlace = 0,
    .field_parity = -1,
};

const struct m_sub_options filter_conf = {
    .opts = filter_rows,
    .size = sizeof(struct filter_opts),
    .defaults = &filter_defaults,
    .change_flags = UPDATE_IMAGE_PARAMS,
};

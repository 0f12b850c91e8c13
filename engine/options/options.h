// The player-wide option record: one field per row of the root option table,
// and the records of the option groups that the root table includes (video
// output window, subtitles, OSD rendering, deinterlacing). The rows and the
// default records are defined with the tables (options.cc, options_video.cc).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "options/m_option.h"

struct m_obj_settings;

// Video output window options ("vo", "geometry", "fullscreen", ...).
struct qv_vo_opts {
    struct m_obj_settings *video_driver_list;
    bool taskbar_progress;
    int drag_and_drop;
    bool snap_window;
    bool ontop;
    int ontop_level;
    bool border;
    bool title_bar;
    bool all_workspaces;
    struct m_geometry geometry;
    struct m_geometry autofit;
    struct m_geometry autofit_larger;
    struct m_geometry autofit_smaller;
    bool auto_window_resize;
    double window_scale;
    bool window_minimized;
    bool window_maximized;
    int focus_on;
    bool force_render;
    bool force_window_position;
    char *winname;
    char *appid;
    float force_monitor_aspect;
    float monitor_pixel_aspect;
    bool fullscreen;
    bool cursor_passthrough;
    bool native_keyrepeat;
    bool input_ime;
    float panscan;
    float zoom;
    float pan_x, pan_y;
    float align_x, align_y;
    float scale_x, scale_y;
    float margin_x[2]; // left, right
    float margin_y[2]; // top, bottom
    struct m_geometry video_crop;
    int unscaled;
    bool recenter;
    int64_t WinID;
    int screen_id;
    char *screen_name;
    int fsscreen_id;
    char *fsscreen_name;
    bool keepaspect;
    bool keepaspect_window;
    bool hidpi_window_scale;
    bool native_fs;
    bool native_touch;
    bool show_in_taskbar;
    double display_fps_override;
    double timing_offset;
    int video_sync;
    int swapchain_depth;
};

// Subtitle options of the primary subtitle renderer.
struct qv_subtitle_opts {
    float sub_fps;
    float sub_speed;
    bool forced_events_only;
    bool stretch_dvd_subs;
    bool stretch_image_subs;
    bool image_subs_video_res;
    bool sub_fix_timing;
    int sub_fix_timing_threshold;
    int sub_fix_timing_keep;
    bool sub_stretch_durations;
    float sub_gauss;
    bool sub_gray;
    bool ass_enabled;
    float sub_scale;
    bool sub_scale_signs;
    float sub_line_spacing;
    bool sub_use_margins;
    bool ass_use_margins;
    int ass_vsfilter_color_compat;
    bool sub_vsfilter_bidi_compat;
    int ass_use_video_data;
    double ass_video_aspect;
    bool use_embedded_fonts;
    char **ass_style_override_list;
    char *ass_styles_file;
    int sub_hinting;
    int sub_shaper;
    double ass_prune_delay;
    bool ass_justify;
    bool sub_scale_by_window;
    bool sub_scale_with_window;
    bool ass_scale_with_window;
    struct osd_style_opts *sub_style;
    bool sub_clear_on_seek;
    int teletext_page;
    bool sub_past_video_end;
    char **sub_lavc_o;
    int sub_glyph_limit;
    int sub_bitmap_max_size;
};

// Subtitle options with one value for the primary and one for the secondary
// subtitle track: index 0 primary, 1 secondary.
struct qv_subtitle_shared_opts {
    float sub_delay[2];
    float sub_pos[2];
    bool sub_visibility[2];
    int ass_style_override[2];
};

// OSD rendering options.
struct qv_osd_render_opts {
    struct osd_style_opts *osd_style;
    struct osd_bar_style_opts *osd_bar_style;
    float osd_scale;
    bool osd_scale_by_window;
    struct m_color osd_selected_color;
    struct m_color osd_selected_outline_color;
    bool force_rgba_osd;
    double osd_prune_delay;
    int osd_glyph_limit;
    int osd_bitmap_max_size;
    int osd_shaper;
};

// Deinterlacing options.
struct filter_opts {
    int deinterlace;
    int field_parity;
};

struct QVOpts {
    // Logging and the terminal.
    bool use_terminal;     // "terminal"
    char **msg_levels;     // "msg-level": (module, level) pairs
    char *dump_stats;      // "dump-stats"
    bool msg_color;        // "msg-color"
    char *log_file;        // "log-file"
    bool msg_module;       // "msg-module"
    bool msg_time;         // "msg-time"
    bool quiet;            // "quiet"
    bool msg_really_quiet; // "really-quiet"
    int verbose;           // verbosity count: QOV_VERBOSE plus the command line's "-v"s (no row)

    // Configuration.
    bool load_config;      // "config"
    char *force_configdir; // "config-dir"

    // The other rows, in table order.
    bool property_list;
    int operation_mode;
    bool shuffle;
    bool media_controls;
    char **reset_options;
    char **script_files;
    char **script_opts;
    bool auto_load_scripts;
    int edition_id;
    int play_frames;
    struct m_time_position play_start;
    struct m_time_position play_end;
    struct m_time_position play_length;
    int play_dir;
    bool rebase_start_time;
    double ab_loop[2];
    int ab_loop_count;
    int playlist_pos;
    bool pause;
    int keep_open;
    bool keep_open_pause;
    double image_display_duration;
    int audio_id;
    int video_id;
    int sub_id;
    int secondary_sub_id;
    char **audio_lang;
    char **sub_lang;
    char **video_lang;
    bool stream_auto_sel;
    int subs_with_matching_audio;
    bool subs_match_os_language;
    int subs_fallback;
    int subs_fallback_forced;
    char *lavfi_complex;
    int audio_display;
    int hls_bitrate;
    char **display_tags;
    char *demuxer_name;
    char *audio_demuxer_name;
    char *sub_demuxer_name;
    bool demuxer_thread;
    double demux_termination_timeout;
    bool demuxer_cache_wait;
    bool prefetch_open;
    bool cache_pause;
    bool cache_pause_initial;
    float cache_pause_wait;
    struct stream_lavf_params *stream_lavf_opts;
    float default_max_pts_correction;
    int force_srate;
    struct m_channel_list audio_output_channels;
    int audio_output_format;
    double playback_speed;
    double playback_pitch;
    bool pitch_correction;
    float audio_delay;
    struct m_obj_settings *af_settings;
    struct m_obj_settings *vf_settings;
    struct filter_opts *filter_opts;
    struct dec_wrapper_opts *dec_wrapper;
    struct vd_lavc_params *vd_lavc_params;
    struct ad_lavc_params *ad_lavc_params;
    struct hwdec_opts *hwdec_opts;
    struct resample_opts *resample_opts;
    struct qv_input_opts *input_opts;
    struct qv_csp_equalizer_opts *video_equalizer;
    struct qv_sws_opts *sws_opts;
    struct image_writer_opts *screenshot_image_opts;
    struct encode_opts *encode_opts;
    char **sub_name;
    char **audiofile;
    char **coverart_files;
    char **sub_paths;
    char **audiofile_paths;
    char **external_files;
    bool autoload_files;
    int sub_auto;
    char **sub_auto_exts;
    int audiofile_auto;
    char **audio_exts;
    int coverart_auto;
    char **image_exts;
    char **coverart_whitelist;
    char **video_exts;
    char **archive_exts;
    char **playlist_exts;
    struct qv_subtitle_opts *subs_rend;
    struct qv_subtitle_shared_opts *subs_shared;
    struct sd_filter_opts *subs_filt;
    struct qv_osd_render_opts *osd_rend;
    bool osd_bar_visible;
    struct ao_opts *ao_opts;
    bool ao_exclusive;
    bool ao_null_fallback;
    bool audio_stream_silence;
    float audio_wait_open;
    int force_vo;
    float softvol_max;
    float softvol_volume;
    float softvol_gain_max;
    float softvol_gain_min;
    float softvol_gain;
    bool softvol_mute;
    int rgain_mode;
    float rgain_preamp;
    bool rgain_clip;
    float rgain_fallback;
    int gapless_audio;
    char *wintitle;
    char *media_title;
    int cursor_autohide_delay;
    bool cursor_autohide_fs;
    int stop_screensaver;
    bool use_filedir_conf;
    int osd_level;
    int osd_on_seek;
    int osd_duration;
    bool osd_fractions;
    double step_sec;
    int frame_dropping;
    bool video_latency_hacks;
    bool untimed;
    char *stream_dump;
    bool stop_playback_on_init_failure;
    int loop_times;
    int loop_file;
    bool position_resume;
    bool position_check_mtime;
    bool position_save_on_quit;
    bool write_filename_in_watch_later_config;
    bool ignore_path_in_watch_later_config;
    char *watch_later_dir;
    char **watch_later_options;
    bool save_watch_history;
    char *watch_history_path;
    bool ordered_chapters;
    char *ordered_chapters_files;
    int chapter_merge_threshold;
    double chapter_seek_threshold;
    char *chapter_file;
    bool merge_files;
    bool initial_audio_sync;
    double sync_max_video_change;
    double sync_max_audio_change;
    int sync_max_factor;
    int hr_seek;
    float hr_seek_demuxer_offset;
    bool hr_seek_framedrop;
    int autosync;
    int term_osd;
    bool term_osd_bar;
    char *term_osd_bar_chars;
    char *term_title;
    char *playing_msg;
    char *osd_playing_msg;
    int osd_playing_msg_duration;
    char *status_msg;
    char *osd_status_msg;
    char *osd_msg[3];
    int playlist_entry_name;
    bool video_osd;
    int player_idle_mode;
    char **input_commands;
    bool consolecontrols;
    char *ipc_path;
    char *ipc_client;
    char *screenshot_template;
    char *screenshot_dir;
    bool screenshot_sw;
    struct qv_vo_opts *vo;
    struct demux_settings *demux_opts;
    struct demux_cache_opts *demux_cache_opts;
    struct stream_opts *stream_opts;
    struct gl_video_opts *gl_video_opts;
    struct gl_next_opts *gl_next_opts;
    struct opengl_opts *opengl_opts;
    struct macos_opts *macos_opts;
    struct spirv_opts *spirv_opts;
};

// The root option group and its rows; the default record.
extern const struct m_sub_options qv_opt_root;
extern const struct m_option qv_opts[];
extern const struct QVOpts qv_default_opts;

// Logs the player's version report at level info (the rows "version", "V").
void print_version(struct qv_log *log);

// The groups of the video output window, subtitles, OSD and deinterlacing.
extern const struct m_sub_options vo_sub_opts;
extern const struct m_option qv_vo_opt_list[];
extern const struct m_sub_options qv_subtitle_sub_opts;
extern const struct m_sub_options qv_subtitle_shared_sub_opts;
extern const struct m_sub_options qv_osd_render_sub_opts;
extern const struct m_sub_options filter_conf;

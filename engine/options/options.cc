// The root option group: the player-wide options and the group rows that
// hang every other option group of the engine into one tree.
#include "options/options.h"

#include <float.h>
#include <limits.h>
#include <math.h>

#include "audio/decode/ad_lavc.h"
#include "audio/filter/resampler.h"
#include "audio/out/ao.h"
#include "common/common.h"
#include "common/encode.h"
#include "demux/cache.h"
#include "demux/demux.h"
#include "demux/demux_lavf.h"
#include "demux/demux_mkv.h"
#include "demux/demux_playlist.h"
#include "demux/demux_raw.h"
#include "sub/sd_filter.h"
#include "filters/f_decoder_wrapper.h"
#include "input/input_options.h"
#include "osdep/mac/macos_options.h"
#include "options/tables/rows.h"
#include "player/clipboard.h"
#include "player/version.h"
#include "stream/network_options.h"
#include "stream/stream.h"
#include "video/csputils_opts.h"
#include "video/image_writer.h"
#include "video/decode/vd_lavc.h"
#include "video/sws_utils.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/spirv.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/next_opts.h"
#include "video/out/opengl/context.h"

#define OPT_BASE_STRUCT QVOpts

// The print function of the rows "version" and "V".
void print_version(struct qv_log *log)
{
    qv_print_version(log, true);
}

OPT_CHOICES(operation_mode_choices, {"cplayer", 0}, {"pseudo-gui", 1});
OPT_CHOICES(edition_choices, {"auto", -1});
OPT_CHOICES(frames_choices, {"all", -1});
OPT_CHOICES(play_direction_choices, {"forward", 1}, {"+", 1}, {"backward", -1}, {"-", -1});
OPT_CHOICES(ab_loop_count_choices, {"inf", -1});
OPT_CHOICES(playlist_start_choices, {"auto", -1}, {"no", -1});
OPT_CHOICES(keep_open_choices, {"no", 0}, {"yes", 1}, {"always", 2});
OPT_CHOICES(track_choices, {"no", -2}, {"auto", -1});
OPT_CHOICES(subs_with_matching_audio_choices, {"no", 0}, {"forced", 1}, {"yes", 2});
OPT_CHOICES(subs_fallback_choices, {"no", 0}, {"default", 1}, {"yes", 2});
OPT_CHOICES(subs_fallback_forced_choices, {"no", 0}, {"yes", 1}, {"always", 2});
OPT_CHOICES(audio_display_choices, {"no", 0}, {"embedded-first", 1}, {"external-first", 2});
OPT_CHOICES(hls_bitrate_choices, {"no", -1}, {"min", 0}, {"max", INT_MAX});
OPT_CHOICES(file_auto_choices, {"no", -1}, {"exact", 0}, {"fuzzy", 1}, {"all", 2});
OPT_CHOICES(force_window_choices, {"no", 0}, {"yes", 1}, {"immediate", 2});
OPT_CHOICES(replaygain_choices, {"no", 0}, {"track", 1}, {"album", 2});
OPT_CHOICES(gapless_audio_choices, {"no", 0}, {"yes", 1}, {"weak", -1});
OPT_CHOICES(cursor_autohide_choices, {"no", -1}, {"always", -2});
OPT_CHOICES(stop_screensaver_choices, {"no", 0}, {"yes", 1}, {"always", 2});
OPT_CHOICES(osd_level_choices, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3});
OPT_CHOICES(osd_on_seek_choices, {"no", 0}, {"bar", 1}, {"msg", 2}, {"msg-bar", 3});
OPT_CHOICES(framedrop_choices, {"no", 0}, {"vo", 1}, {"decoder", 2}, {"decoder+vo", 3});
OPT_CHOICES(loop_playlist_choices, {"no", 1}, {"inf", -1}, {"yes", -1}, {"force", -2});
OPT_CHOICES(loop_file_choices, {"no", 0}, {"inf", -1}, {"yes", -1});
OPT_CHOICES(hr_seek_choices, {"no", -1}, {"absolute", 0}, {"yes", 1}, {"always", 1}, {"default", 2});
OPT_CHOICES(autosync_choices, {"no", -1});
OPT_CHOICES(term_osd_choices, {"force", 1}, {"auto", 2}, {"no", 0});
OPT_CHOICES(osd_playlist_entry_choices, {"title", 0}, {"filename", 1}, {"both", 2});
OPT_CHOICES(idle_choices, {"no", 0}, {"once", 1}, {"yes", 2});

// Path lists take the path separator between items.
#define PATH_LIST .priv = m_option_path_separator

const struct m_option qv_opts[] = {
    // Handled by the command-line parser and the option front end.
    {OPT_NO_STORAGE("v", dummy_flag, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY)},
    {OPT_NO_STORAGE("playlist", string, OPTF_NO_CONFIG_FILE | OPTF_FILE)},
    {OPT_NO_STORAGE("{", dummy_flag, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY)},
    {OPT_NO_STORAGE("}", dummy_flag, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY)},
    {OPT_NO_STORAGE("include", string, OPTF_FILE)},
    {OPT_NO_STORAGE("profile", string_list, 0)},
    {OPT_NO_STORAGE("show-profile", string, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY | OPTF_OPTIONAL_PARAM)},
    {OPT_NO_STORAGE("list-options", dummy_flag, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY)},
    {OPT("list-properties", bool, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY, property_list)},
    {OPT_NO_STORAGE("help", string, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY | OPTF_OPTIONAL_PARAM)},
    {OPT_NO_STORAGE("h", string, OPTF_NO_CONFIG_FILE | OPTF_NO_PROPERTY | OPTF_OPTIONAL_PARAM)},
    {OPT_NO_STORAGE("list-protocols", print_fn, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_NO_PROPERTY),
     .priv = (const void *)&stream_print_proto_list},
    {OPT_NO_STORAGE("version", print_fn, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_NO_PROPERTY),
     .priv = (const void *)&print_version},
    {OPT_NO_STORAGE("V", print_fn, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_NO_PROPERTY),
     .priv = (const void *)&print_version},

    {OPT("player-operation-mode", choice, OPTF_PRE_PARSE | OPTF_NO_PROPERTY, operation_mode),
     .priv = operation_mode_choices},
    {OPT("shuffle", bool, 0, shuffle)},

    // Logging and the terminal.
    {OPT("quiet", bool, 0, quiet)},
    {OPT("really-quiet", bool, OPTF_PRE_PARSE | UPDATE_LOGGING, msg_really_quiet)},
    {OPT("terminal", bool, OPTF_PRE_PARSE | UPDATE_LOGGING, use_terminal)},
    {OPT("msg-level", msglevels, OPTF_PRE_PARSE | UPDATE_LOGGING, msg_levels)},
    {OPT("dump-stats", string, OPTF_PRE_PARSE | OPTF_FILE | UPDATE_LOGGING, dump_stats)},
    {OPT("msg-color", bool, OPTF_PRE_PARSE | UPDATE_LOGGING, msg_color)},
    {OPT("log-file", string, OPTF_PRE_PARSE | OPTF_FILE | UPDATE_LOGGING, log_file)},
    {OPT("msg-module", bool, UPDATE_LOGGING, msg_module)},
    {OPT("msg-time", bool, UPDATE_LOGGING, msg_time)},
    {OPT("media-controls", bool, 0, media_controls)},

    // Configuration and scripts.
    {OPT("config", bool, OPTF_PRE_PARSE, load_config)},
    {OPT("config-dir", string, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_FILE, force_configdir)},
    {OPT("reset-on-next-file", string_list, 0, reset_options)},
    {OPT("scripts", string_list, OPTF_FILE, script_files), PATH_LIST},
    {OPT_CLI_ALIAS("script", "scripts-append")},
    {OPT("script-opts", keyvalue_list, 0, script_opts)},
    {OPT_CLI_ALIAS("script-opt", "script-opts-append")},
    {OPT("load-scripts", bool, 0, auto_load_scripts)},

    // Playback range and position.
    {OPT("edition", choice, 0, edition_id), OPT_RANGE(0, 8190), .priv = edition_choices},
    {OPT("frames", choice, 0, play_frames), OPT_RANGE(0, INT_MAX), .priv = frames_choices},
    {OPT("start", rel_time, 0, play_start)},
    {OPT("end", rel_time, 0, play_end)},
    {OPT("length", rel_time, 0, play_length)},
    {OPT("play-direction", choice, 0, play_dir), .priv = play_direction_choices},
    {OPT("rebase-start-time", bool, 0, rebase_start_time)},
    {OPT("ab-loop-a", time, OPTF_ALLOW_NO, ab_loop[0])},
    {OPT("ab-loop-b", time, OPTF_ALLOW_NO, ab_loop[1])},
    {OPT_FORCED("ab-loop-count", choice, 0, ab_loop_count), OPT_RANGE(0, INT_MAX), .priv = ab_loop_count_choices},
    {OPT("playlist-start", choice, 0, playlist_pos), OPT_RANGE(0, INT_MAX), .priv = playlist_start_choices},
    {OPT("pause", bool, 0, pause)},
    {OPT("keep-open", choice, 0, keep_open), .priv = keep_open_choices},
    {OPT("keep-open-pause", bool, 0, keep_open_pause)},
    {OPT("image-display-duration", double, 0, image_display_duration), OPT_RANGE(0, INFINITY)},

    // Track selection.
    {OPT("aid", choice, 0, audio_id), OPT_RANGE(0, 8190), .priv = track_choices},
    {OPT("vid", choice, 0, video_id), OPT_RANGE(0, 8190), .priv = track_choices},
    {OPT("sid", choice, 0, sub_id), OPT_RANGE(0, 8190), .priv = track_choices},
    {OPT("secondary-sid", choice, 0, secondary_sub_id), OPT_RANGE(0, 8190), .priv = track_choices},
    {OPT_ALIAS("sub", "sid")},
    {OPT_ALIAS("video", "vid")},
    {OPT_ALIAS("audio", "aid")},
    {OPT("alang", string_list, 0, audio_lang)},
    {OPT("slang", string_list, 0, sub_lang)},
    {OPT("vlang", string_list, 0, video_lang)},
    {OPT("track-auto-selection", bool, 0, stream_auto_sel)},
    {OPT("subs-with-matching-audio", choice, 0, subs_with_matching_audio), .priv = subs_with_matching_audio_choices},
    {OPT("subs-match-os-language", bool, 0, subs_match_os_language)},
    {OPT("subs-fallback", choice, 0, subs_fallback), .priv = subs_fallback_choices},
    {OPT("subs-fallback-forced", choice, 0, subs_fallback_forced), .priv = subs_fallback_forced_choices},
    {OPT("lavfi-complex", string, UPDATE_LAVFI_COMPLEX, lavfi_complex)},
    {OPT("audio-display", choice, 0, audio_display), .priv = audio_display_choices},
    {OPT("hls-bitrate", choice, 0, hls_bitrate), OPT_RANGE(0, INT_MAX), .priv = hls_bitrate_choices},
    {OPT("display-tags", string_list, 0, display_tags)},

    // Demuxing and caching.
    {OPT("demuxer", string, UPDATE_DEMUXER, demuxer_name), .help = qv_demuxer_help},
    {OPT("audio-demuxer", string, 0, audio_demuxer_name), .help = qv_demuxer_help},
    {OPT("sub-demuxer", string, 0, sub_demuxer_name), .help = qv_demuxer_help},
    {OPT("demuxer-thread", bool, 0, demuxer_thread)},
    {OPT("demuxer-termination-timeout", double, 0, demux_termination_timeout)},
    {OPT("demuxer-cache-wait", bool, 0, demuxer_cache_wait)},
    {OPT("prefetch-playlist", bool, 0, prefetch_open)},
    {OPT("cache-pause", bool, 0, cache_pause)},
    {OPT("cache-pause-initial", bool, 0, cache_pause_initial)},
    {OPT("cache-pause-wait", float, 0, cache_pause_wait), OPT_RANGE(0, FLT_MAX)},
    {OPT_GROUP("", stream_lavf_opts, stream_lavf_conf)},

    // Audio.
    {OPT("mc", float, 0, default_max_pts_correction), OPT_RANGE(0, 100)},
    {OPT("audio-samplerate", int, UPDATE_AUDIO, force_srate), OPT_RANGE(0, 768000)},
    {OPT("audio-channels", channels, UPDATE_AUDIO, audio_output_channels)},
    {OPT("audio-format", afmt, UPDATE_AUDIO, audio_output_format)},
    {OPT("speed", double, 0, playback_speed), OPT_RANGE(0.01, 100)},
    {OPT("pitch", double, 0, playback_pitch), OPT_RANGE(0.01, 100)},
    {OPT("audio-pitch-correction", bool, 0, pitch_correction)},
    {OPT("audio-delay", float, 0, audio_delay)},

    // Filters and decoders.
    {OPT("af", obj_settings_list, 0, af_settings), .priv = &qv_af_obj_list},
    {OPT("vf", obj_settings_list, 0, vf_settings), .priv = &qv_vf_obj_list},
    {OPT_GROUP("", filter_opts, filter_conf)},
    {OPT_GROUP("", dec_wrapper, dec_wrapper_conf)},
    {OPT_GROUP("", vd_lavc_params, vd_lavc_conf)},
    {OPT_GROUP("ad-lavc", ad_lavc_params, ad_lavc_conf)},
    {OPT_GROUP("", hwdec_opts, hwdec_conf)},
    {.name = "", .type = &m_option_type_subconfig, .offset = -1, .priv = &demux_lavf_conf},
    {.name = "demuxer-rawaudio", .type = &m_option_type_subconfig, .offset = -1, .priv = &demux_rawaudio_conf},
    {.name = "demuxer-rawvideo", .type = &m_option_type_subconfig, .offset = -1, .priv = &demux_rawvideo_conf},
    {.name = "", .type = &m_option_type_subconfig, .offset = -1, .priv = &demux_playlist_conf},
    {.name = "demuxer-mkv", .type = &m_option_type_subconfig, .offset = -1, .priv = &demux_mkv_conf},

    // External files.
    {OPT("sub-files", string_list, OPTF_FILE, sub_name), PATH_LIST},
    {OPT_CLI_ALIAS("sub-file", "sub-files-append")},
    {OPT("audio-files", string_list, OPTF_FILE, audiofile), PATH_LIST},
    {OPT_CLI_ALIAS("audio-file", "audio-files-append")},
    {OPT("cover-art-files", string_list, OPTF_FILE, coverart_files), PATH_LIST},
    {OPT_CLI_ALIAS("cover-art-file", "cover-art-files-append")},
    {OPT("sub-file-paths", string_list, OPTF_FILE, sub_paths), PATH_LIST},
    {OPT("audio-file-paths", string_list, OPTF_FILE, audiofile_paths), PATH_LIST},
    {OPT("external-files", string_list, OPTF_FILE, external_files), PATH_LIST},
    {OPT_CLI_ALIAS("external-file", "external-files-append")},
    {OPT("autoload-files", bool, 0, autoload_files)},
    {OPT("sub-auto", choice, 0, sub_auto), .priv = file_auto_choices},
    {OPT("sub-auto-exts", string_list, UPDATE_SUB_EXTS, sub_auto_exts)},
    {OPT("audio-file-auto", choice, 0, audiofile_auto), .priv = file_auto_choices},
    {OPT("audio-exts", string_list, 0, audio_exts)},
    {OPT_ALIAS("audio-file-auto-exts", "audio-exts")},
    {OPT("cover-art-auto", choice, 0, coverart_auto), .priv = file_auto_choices},
    {OPT("image-exts", string_list, 0, image_exts)},
    {OPT_ALIAS("cover-art-auto-exts", "image-exts")},
    {OPT("cover-art-whitelist", string_list, 0, coverart_whitelist)},
    {OPT("video-exts", string_list, 0, video_exts)},
    {OPT("archive-exts", string_list, 0, archive_exts)},
    {OPT("playlist-exts", string_list, 0, playlist_exts)},

    // Subtitles and OSD.
    {OPT_GROUP("", subs_rend, qv_subtitle_sub_opts)},
    {OPT_GROUP("", subs_shared, qv_subtitle_shared_sub_opts)},
    {OPT_GROUP("sub-filter", subs_filt, qv_sub_filter_opts)},
    {OPT_GROUP("", osd_rend, qv_osd_render_sub_opts)},
    {OPT("osd-bar", bool, UPDATE_OSD, osd_bar_visible)},

    // Audio output and volume.
    {OPT_GROUP("", ao_opts, ao_conf)},
    {OPT("audio-exclusive", bool, UPDATE_AUDIO, ao_exclusive)},
    {OPT("audio-fallback-to-null", bool, 0, ao_null_fallback)},
    {OPT("audio-stream-silence", bool, 0, audio_stream_silence)},
    {OPT("audio-wait-open", float, 0, audio_wait_open), OPT_RANGE(0, 60)},
    {OPT("force-window", choice, 0, force_vo), .priv = force_window_choices},
    {OPT("volume-max", float, 0, softvol_max), OPT_RANGE(100, 1000)},
    {OPT("volume", float, UPDATE_VOLUME, softvol_volume), OPT_RANGE(-1, 1000)},
    {OPT("volume-gain-max", float, 0, softvol_gain_max), OPT_RANGE(0, 150)},
    {OPT("volume-gain-min", float, 0, softvol_gain_min), OPT_RANGE(-150, 0)},
    {OPT("volume-gain", float, UPDATE_VOLUME, softvol_gain), OPT_RANGE(-150, 150)},
    {OPT("mute", bool, UPDATE_VOLUME, softvol_mute)},
    {OPT("replaygain", choice, UPDATE_VOLUME, rgain_mode), .priv = replaygain_choices},
    {OPT("replaygain-preamp", float, UPDATE_VOLUME, rgain_preamp), OPT_RANGE(-150, 150)},
    {OPT("replaygain-clip", bool, UPDATE_VOLUME, rgain_clip)},
    {OPT("replaygain-fallback", float, UPDATE_VOLUME, rgain_fallback), OPT_RANGE(-200, 60)},
    {OPT("gapless-audio", choice, 0, gapless_audio), .priv = gapless_audio_choices},

    // Window.
    {OPT("title", string, 0, wintitle)},
    {OPT("force-media-title", string, 0, media_title)},
    {OPT("cursor-autohide", choice, 0, cursor_autohide_delay), OPT_RANGE(0, 30000),
     .priv = cursor_autohide_choices},
    {OPT("cursor-autohide-fs-only", bool, 0, cursor_autohide_fs)},
    {OPT("stop-screensaver", choice, UPDATE_SCREENSAVER, stop_screensaver), .priv = stop_screensaver_choices},
    {OPT_GROUP("", video_equalizer, qv_csp_equalizer_conf)},
    {OPT("use-filedir-conf", bool, 0, use_filedir_conf)},

    // OSD, stepping and frame timing.
    {OPT("osd-level", choice, 0, osd_level), .priv = osd_level_choices},
    {OPT("osd-on-seek", choice, 0, osd_on_seek), .priv = osd_on_seek_choices},
    {OPT("osd-duration", int, 0, osd_duration), OPT_RANGE(0, 3600000)},
    {OPT("osd-fractions", bool, 0, osd_fractions)},
    {OPT("sstep", double, 0, step_sec), OPT_RANGE(0, DBL_MAX)},
    {OPT("framedrop", choice, 0, frame_dropping), .priv = framedrop_choices},
    {OPT("video-latency-hacks", bool, 0, video_latency_hacks)},
    {OPT("untimed", bool, 0, untimed)},
    {OPT("stream-dump", string, OPTF_FILE, stream_dump)},
    {OPT("stop-playback-on-init-failure", bool, 0, stop_playback_on_init_failure)},

    // Looping, resuming and history.
    {OPT("loop-playlist", choice, 0, loop_times), OPT_RANGE(1, 10000), .priv = loop_playlist_choices},
    {OPT_FORCED("loop-file", choice, 0, loop_file), OPT_RANGE(0, 10000), .priv = loop_file_choices},
    {OPT_ALIAS("loop", "loop-file")},
    {OPT("resume-playback", bool, 0, position_resume)},
    {OPT("resume-playback-check-mtime", bool, 0, position_check_mtime)},
    {OPT("save-position-on-quit", bool, 0, position_save_on_quit)},
    {OPT("write-filename-in-watch-later-config", bool, 0, write_filename_in_watch_later_config)},
    {OPT("ignore-path-in-watch-later-config", bool, 0, ignore_path_in_watch_later_config)},
    {OPT("watch-later-dir", string, OPTF_FILE, watch_later_dir)},
    {OPT_ALIAS("watch-later-directory", "watch-later-dir")},
    {OPT("watch-later-options", string_list, 0, watch_later_options)},
    {OPT("save-watch-history", bool, 0, save_watch_history)},
    {OPT("watch-history-path", string, OPTF_FILE, watch_history_path)},

    // Chapters and file merging.
    {OPT("ordered-chapters", bool, 0, ordered_chapters)},
    {OPT("ordered-chapters-files", string, OPTF_FILE, ordered_chapters_files)},
    {OPT("chapter-merge-threshold", int, 0, chapter_merge_threshold), OPT_RANGE(0, 10000)},
    {OPT("chapter-seek-threshold", double, 0, chapter_seek_threshold)},
    {OPT("chapters-file", string, OPTF_FILE, chapter_file)},
    {OPT("merge-files", bool, 0, merge_files)},

    // Synchronisation and seeking.
    {OPT("initial-audio-sync", bool, 0, initial_audio_sync)},
    {OPT("video-sync-max-video-change", double, 0, sync_max_video_change), OPT_RANGE(0, DBL_MAX)},
    {OPT("video-sync-max-audio-change", double, 0, sync_max_audio_change), OPT_RANGE(0, 1)},
    {OPT("video-sync-max-factor", int, 0, sync_max_factor), OPT_RANGE(1, 10)},
    {OPT("hr-seek", choice, 0, hr_seek), .priv = hr_seek_choices},
    {OPT("hr-seek-demuxer-offset", float, 0, hr_seek_demuxer_offset)},
    {OPT("hr-seek-framedrop", bool, 0, hr_seek_framedrop)},
    {OPT("autosync", choice, 0, autosync), OPT_RANGE(0, 10000), .priv = autosync_choices},

    // Terminal and OSD messages.
    {OPT("term-osd", choice, UPDATE_OSD, term_osd), .priv = term_osd_choices},
    {OPT("term-osd-bar", bool, UPDATE_OSD, term_osd_bar)},
    {OPT("term-osd-bar-chars", string, UPDATE_OSD, term_osd_bar_chars)},
    {OPT("term-title", string, UPDATE_OSD, term_title)},
    {OPT("term-playing-msg", string, 0, playing_msg)},
    {OPT("osd-playing-msg", string, 0, osd_playing_msg)},
    {OPT("osd-playing-msg-duration", int, 0, osd_playing_msg_duration), OPT_RANGE(0, 3600000)},
    {OPT("term-status-msg", string, UPDATE_OSD, status_msg)},
    {OPT("osd-status-msg", string, UPDATE_OSD, osd_status_msg)},
    {OPT("osd-msg1", string, UPDATE_OSD, osd_msg[0])},
    {OPT("osd-msg2", string, UPDATE_OSD, osd_msg[1])},
    {OPT("osd-msg3", string, UPDATE_OSD, osd_msg[2])},
    {OPT("osd-playlist-entry", choice, 0, playlist_entry_name), .priv = osd_playlist_entry_choices},
    {OPT("video-osd", bool, UPDATE_OSD, video_osd)},

    // Idle mode and input.
    {OPT("idle", choice, 0, player_idle_mode), .priv = idle_choices},
    {OPT("input-commands", string_list, 0, input_commands)},
    {OPT("input-terminal", bool, UPDATE_LOGGING, consolecontrols)},
    {OPT("input-ipc-server", string, OPTF_FILE, ipc_path)},
    {OPT("input-ipc-client", string, 0, ipc_client)},

    // Screenshots.
    {OPT_GROUP("screenshot", screenshot_image_opts, screenshot_conf)},
    {OPT("screenshot-template", string, 0, screenshot_template)},
    {OPT("screenshot-dir", string, OPTF_FILE, screenshot_dir)},
    {OPT_ALIAS("screenshot-directory", "screenshot-dir")},
    {OPT("screenshot-sw", bool, 0, screenshot_sw)},

    {OPT_GROUP("", resample_opts, resample_conf)},
    {OPT_GROUP("", input_opts, input_config)},
    {.name = "clipboard", .type = &m_option_type_subconfig, .offset = -1, .priv = &clipboard_conf},
    {OPT_GROUP("", vo, vo_sub_opts)},
    {OPT_GROUP("", demux_opts, demux_conf)},
    {OPT_GROUP("", demux_cache_opts, demux_cache_conf)},
    {OPT_GROUP("", stream_opts, stream_conf)},
    {.name = "", .type = &m_option_type_subconfig, .offset = -1, .priv = &ra_ctx_conf},
    {OPT_GROUP("", gl_video_opts, gl_video_conf)},
    {OPT_GROUP("", gl_next_opts, gl_next_conf)},
    {OPT_GROUP("", spirv_opts, spirv_conf)},
    {OPT_GROUP("", opengl_opts, opengl_conf)},
    {OPT_GROUP("", macos_opts, macos_conf)},
    {OPT_GROUP("sws", sws_opts, sws_conf)},
    {OPT_GROUP("", encode_opts, encode_config)},

    {OPT_ALIAS("play-dir", "play-direction")},
    {},
};

OPT_STRINGS(display_tags_default, "Artist", "Album", "Album_Artist", "Comment", "Composer", "Date", "Description",
            "Genre", "Performer", "Rating", "Series", "Title", "Track", "icy-title", "service_name", "Uploader",
            "Channel_URL");
OPT_STRINGS(sub_auto_exts_default, "ass", "idx", "lrc", "mks", "pgs", "rt", "sbv", "scc", "smi", "srt", "ssa", "sub",
            "sup", "utf", "utf-8", "utf8", "vtt");
OPT_STRINGS(audio_exts_default, "aac", "ac3", "aiff", "ape", "au", "dts", "eac3", "flac", "m4a", "mka", "mp3", "oga",
            "ogg", "ogm", "opus", "thd", "wav", "wma", "wv");
OPT_STRINGS(image_exts_default, "avif", "bmp", "gif", "heic", "heif", "j2k", "jp2", "jpeg", "jpg", "jxl", "png", "qoi",
            "svg", "tga", "tif", "tiff", "webp");
OPT_STRINGS(coverart_whitelist_default, "AlbumArt", "Album", "cover", "front", "AlbumArtSmall", "Folder", ".folder",
            "thumb");
OPT_STRINGS(video_exts_default, "3g2", "3gp", "avi", "flv", "ivf", "m2ts", "m4v", "mj2", "mkv", "mov", "mp4", "mpeg",
            "mpg", "mxf", "ogv", "rmvb", "ts", "webm", "wmv", "y4m");
OPT_STRINGS(archive_exts_default, "zip", "rar", "7z", "cbz", "cbr");
OPT_STRINGS(playlist_exts_default, "cue", "edl", "m3u", "m3u8", "pls");
OPT_STRINGS(watch_later_options_default, "start", "speed", "pitch", "edition", "volume", "mute", "audio-delay", "gamma",
            "brightness", "contrast", "saturation", "hue", "deinterlace", "vf", "af", "panscan", "aid", "vid", "sid",
            "sub-delay", "sub-speed", "sub-pos", "sub-visibility", "sub-scale", "sub-use-margins",
            "sub-ass-force-margins", "sub-ass-use-video-data", "sub-ass-override", "secondary-sid",
            "secondary-sub-delay", "secondary-sub-pos", "secondary-sub-ass-override", "secondary-sub-visibility",
            "ab-loop-a", "ab-loop-b", "video-aspect-override", "video-aspect-method", "video-unscaled", "video-pan-x",
            "video-pan-y", "video-rotate", "video-crop", "video-zoom", "video-scale-x", "video-scale-y",
            "video-align-x", "video-align-y");

const struct QVOpts qv_default_opts = {
    .use_terminal = true,
    .msg_color = true,
    .load_config = true,
    .media_controls = true,
    .auto_load_scripts = true,
    .edition_id = -1,
    .play_frames = -1,
    .play_dir = 1,
    .rebase_start_time = true,
    .ab_loop = {QV_NOPTS_VALUE, QV_NOPTS_VALUE},
    .ab_loop_count = -1,
    .playlist_pos = -1,
    .keep_open_pause = true,
    .image_display_duration = 5,
    .audio_id = -1,
    .video_id = -1,
    .sub_id = -1,
    .secondary_sub_id = -2,
    .stream_auto_sel = true,
    .subs_with_matching_audio = 2,
    .subs_match_os_language = true,
    .subs_fallback = 1,
    .subs_fallback_forced = 1,
    .audio_display = 1,
    .hls_bitrate = INT_MAX,
    .display_tags = OPT_STRINGS_VALUE(display_tags_default),
    .demuxer_thread = true,
    .demux_termination_timeout = 0.1,
    .cache_pause = true,
    .cache_pause_wait = 1,
    .default_max_pts_correction = -1,
    .audio_output_channels = {.set = true, .auto_safe = true},
    .playback_speed = 1,
    .playback_pitch = 1,
    .pitch_correction = true,
    .autoload_files = true,
    .sub_auto = 0,
    .sub_auto_exts = OPT_STRINGS_VALUE(sub_auto_exts_default),
    .audiofile_auto = -1,
    .audio_exts = OPT_STRINGS_VALUE(audio_exts_default),
    .coverart_auto = 0,
    .image_exts = OPT_STRINGS_VALUE(image_exts_default),
    .coverart_whitelist = OPT_STRINGS_VALUE(coverart_whitelist_default),
    .video_exts = OPT_STRINGS_VALUE(video_exts_default),
    .archive_exts = OPT_STRINGS_VALUE(archive_exts_default),
    .playlist_exts = OPT_STRINGS_VALUE(playlist_exts_default),
    .osd_bar_visible = true,
    .softvol_max = 130,
    .softvol_volume = 100,
    .softvol_gain_max = 12,
    .softvol_gain_min = -96,
    .gapless_audio = -1,
    .wintitle = (char *)"${?media-title:${media-title}}${!media-title:No file} - qov",
    .cursor_autohide_delay = 1000,
    .stop_screensaver = 1,
    .osd_level = 1,
    .osd_on_seek = 1,
    .osd_duration = 1000,
    .frame_dropping = 1,
    .loop_times = 1,
    .position_resume = true,
    .watch_later_options = OPT_STRINGS_VALUE(watch_later_options_default),
    .watch_history_path = (char *)"~~state/watch_history.jsonl",
    .ordered_chapters = true,
    .chapter_merge_threshold = 100,
    .chapter_seek_threshold = 5,
    .initial_audio_sync = true,
    .sync_max_video_change = 1,
    .sync_max_audio_change = 0.125,
    .sync_max_factor = 5,
    .hr_seek = 2,
    .hr_seek_framedrop = true,
    .term_osd = 2,
    .term_osd_bar_chars = (char *)"[-+-]",
    .video_osd = true,
    .consolecontrols = true,
    .screenshot_template = (char *)"qov-shot%n",
};

const struct m_sub_options qv_opt_root = {
    .opts = qv_opts,
    .size = sizeof(struct QVOpts),
    .defaults = &qv_default_opts,
};

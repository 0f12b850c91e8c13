// The command table: every command the player knows, its arguments with
// their defaults, and its behaviour flags.
#include <limits.h>

#include "input/cmd.h"
#include "input/keycodes.h"
#include "player/command_handlers.h"
#include "player/command_io_handlers.h"
#include "player/property_commands.h"
#include "player/command_outputs.h"
#include "player/screenshot.h"

namespace {

const int def_minus1 = -1, def_0 = 0, def_1 = 1, def_2 = 2, def_720 = 720;
const bool def_true = true, def_false = false;
const double def_1_0 = 1.0, def_up = 1.0;
const int64_t def_64m = 67108864;
char *const def_all = (char *)"all";
char *const def_empty = (char *)"";

const m_choice_entry seek_flags[] = {{"relative", 4}, {"-", 4}, {"absolute-percent", 5}, {"absolute", 6},
                                     {"relative-percent", 7}, {"keyframes", 40}, {"exact", 48}, {nullptr, 0}};
const m_choice_entry seek_legacy[] = {{"unused", 0}, {"default-precise", 0}, {"keyframes", 40}, {"exact", 48},
                                      {nullptr, 0}};
const m_choice_entry revert_flags[] = {{"mark", 2}, {"mark-permanent", 3}, {nullptr, 0}};
const m_choice_entry stop_flags[] = {{"keep-playlist", 1}, {nullptr, 0}};
const m_choice_entry frame_step_flags[] = {{"play", 0}, {"seek", 1}, {"mute", 2}, {nullptr, 0}};
const m_choice_entry weak_force[] = {{"weak", 0}, {"force", 1}, {nullptr, 0}};
const m_choice_entry play_index[] = {{"current", -2}, {"none", -1}, {nullptr, 0}};
const m_choice_entry sub_order[] = {{"primary", 0}, {"secondary", 1}, {nullptr, 0}};
const m_choice_entry track_add_flags[] = {{"select", 0}, {"auto", 1}, {"cached", 2}, {"hearing-impaired", 4},
                                          {"visual-impaired", 8}, {"forced", 32}, {"default", 64}, {nullptr, 0}};
const m_choice_entry video_add_flags[] = {{"select", 0}, {"auto", 1}, {"cached", 2}, {"hearing-impaired", 4},
                                          {"visual-impaired", 8}, {"attached-picture", 16}, {"forced", 32},
                                          {"default", 64}, {nullptr, 0}};
const m_choice_entry rescan_flags[] = {{"keep-selection", 1}, {"reselect", 0}, {nullptr, 0}};
const m_choice_entry screenshot_flags[] = {{"video", 0}, {"scaled", 1}, {"subtitles", 2}, {"osd", 4},
                                           {"each-frame", 8}, {"-", 0}, {"window", 7}, {nullptr, 0}};
const m_choice_entry screenshot_legacy[] = {{"unused", 0}, {"single", 0}, {"each-frame", 8}, {nullptr, 0}};
const m_choice_entry screenshot_kind[] = {{"video", 0}, {"scaled", 1}, {"subtitles", 2}, {"osd", 4},
                                          {"window", 7}, {nullptr, 0}};
const m_choice_entry raw_formats[] = {{"bgr0", 0}, {"bgra", 1}, {"rgba", 2}, {"rgba64", 3}, {nullptr, 0}};
const m_choice_entry insert_modes[] = {{"replace", 0}, {"append", 1}, {"append-play", 2}, {"insert-next", 3},
                                       {"insert-next-play", 4}, {"insert-at", 5}, {"insert-at-play", 6},
                                       {nullptr, 0}};
const m_choice_entry remove_index[] = {{"current", -1}, {nullptr, 0}};
const m_choice_entry section_flags[] = {{"default", 0}, {"exclusive", 1}, {"allow-hide-cursor", 8},
                                        {"allow-vo-dragging", 4}, {nullptr, 0}};
const m_choice_entry define_flags[] = {{"default", 0}, {"force", 1}, {nullptr, 0}};
const m_choice_entry overlay_formats[] = {{"none", 0}, {"ass-events", 1}, {nullptr, 0}};
const m_choice_entry mouse_modes[] = {{"single", 0}, {"double", 1}, {nullptr, 0}};
const m_choice_entry profile_modes[] = {{"apply", 0}, {"restore", 1}, {nullptr, 0}};

constexpr uint64_t OPTIONAL = OPTF_OPTIONAL_PARAM;

constexpr m_option arg(const char *name, const m_option_type *type, uint64_t flags = 0, const void *def = nullptr,
                       const void *priv = nullptr)
{
    m_option o = {};
    o.name = name;
    o.type = type;
    o.flags = flags;
    o.defval = def;
    o.priv = priv;
    return o;
}

constexpr m_option arg_ranged(const char *name, const m_option_type *type, double lo, double hi,
                              const void *def = nullptr, const void *priv = nullptr)
{
    m_option o = arg(name, type, 0, def, priv);
    o.min = lo;
    o.max = hi;
    return o;
}

#define STR(n) arg(n, &m_option_type_string)
#define STR_OPT(n) arg(n, &m_option_type_string, OPTIONAL)
#define INT(n) arg(n, &m_option_type_int)
#define INT_DEF(n, d) arg(n, &m_option_type_int, 0, &(d))
#define INT_OPT(n) arg(n, &m_option_type_int, OPTIONAL)
#define FLAG_OPT(n) arg(n, &m_option_type_bool, OPTIONAL)
#define FLAG_DEF(n, d) arg(n, &m_option_type_bool, 0, &(d))
#define CHOICE(n, c) arg(n, &m_option_type_choice, 0, nullptr, c)
#define CHOICE_OPT(n, c) arg(n, &m_option_type_choice, OPTIONAL, nullptr, c)
#define CHOICE_DEF(n, c, d) arg(n, &m_option_type_choice, 0, &(d), c)
#define FLAGS_OPT(n, c) arg(n, &m_option_type_flags, OPTIONAL, nullptr, c)
#define FLAGS_DEF(n, c, d) arg(n, &m_option_type_flags, 0, &(d), c)
#define TRACK_ADD_ARGS(flags)                                                                                 \
    STR("url"), FLAGS_OPT("flags", flags), STR_OPT("title"), STR_OPT("lang")

const int def_seek_flags = 4;
const int def_key_down = QV_KEY_STATE_DOWN, def_key_up = QV_KEY_STATE_UP;

}  // namespace

const qv_cmd_def qv_cmds[] = {
    {.name = "ignore", .handler = cmd_ignore, .is_ignore = true, .is_noisy = true},
    {.name = "seek", .handler = cmd_seek,
     .args = {arg("target", &m_option_type_time), FLAGS_DEF("flags", seek_flags, def_seek_flags),
              CHOICE_OPT("legacy", seek_legacy)},
     .allow_auto_repeat = true, .scalable = true},
    {.name = "revert-seek", .handler = cmd_revert_seek, .args = {FLAGS_OPT("flags", revert_flags)}},
    {.name = "quit", .handler = cmd_quit, .args = {INT_OPT("code")}, .priv = &def_0},
    {.name = "quit-watch-later", .handler = cmd_quit, .args = {INT_OPT("code")}, .priv = &def_1},
    {.name = "stop", .handler = cmd_stop, .args = {FLAGS_OPT("flags", stop_flags)}},
    {.name = "frame-step", .handler = cmd_frame_step,
     .args = {INT_DEF("frames", def_1), CHOICE_OPT("flags", frame_step_flags)}, .priv = &def_0,
     .allow_auto_repeat = true, .on_updown = true},
    {.name = "frame-back-step", .handler = cmd_frame_step, .priv = &def_1, .allow_auto_repeat = true},
    {.name = "playlist-next", .handler = cmd_playlist_next_prev, .args = {CHOICE_OPT("flags", weak_force)},
     .priv = &def_1},
    {.name = "playlist-prev", .handler = cmd_playlist_next_prev, .args = {CHOICE_OPT("flags", weak_force)},
     .priv = &def_minus1},
    {.name = "playlist-next-playlist", .handler = cmd_playlist_next_prev_playlist, .priv = &def_1},
    {.name = "playlist-prev-playlist", .handler = cmd_playlist_next_prev_playlist, .priv = &def_minus1},
    {.name = "playlist-play-index", .handler = cmd_playlist_play_index,
     .args = {arg_ranged("index", &m_option_type_choice, -1, INT_MAX, nullptr, play_index)}},
    {.name = "playlist-shuffle", .handler = cmd_playlist_shuffle},
    {.name = "playlist-unshuffle", .handler = cmd_playlist_unshuffle},
    {.name = "sub-step", .handler = cmd_sub_step_seek, .args = {INT("skip"), CHOICE_DEF("flags", sub_order, def_0)},
     .priv = &def_true, .allow_auto_repeat = true},
    {.name = "sub-seek", .handler = cmd_sub_step_seek, .args = {INT("skip"), CHOICE_DEF("flags", sub_order, def_0)},
     .priv = &def_false, .allow_auto_repeat = true},
    {.name = "print-text", .handler = cmd_print_text, .args = {STR("text")}, .allow_auto_repeat = true,
     .is_noisy = true},
    {.name = "show-text", .handler = cmd_show_text,
     .args = {STR("text"), INT_DEF("duration", def_minus1), INT_OPT("level")}, .allow_auto_repeat = true,
     .is_noisy = true},
    {.name = "expand-text", .handler = cmd_expand_text, .args = {STR("text")}, .is_noisy = true},
    {.name = "expand-path", .handler = cmd_expand_path, .args = {STR("text")}, .is_noisy = true},
    {.name = "normalize-path", .handler = cmd_normalize_path, .args = {STR("filename")}},
    {.name = "escape-ass", .handler = cmd_escape_ass, .args = {STR("text")}, .is_noisy = true},
    {.name = "show-progress", .handler = cmd_show_progress, .allow_auto_repeat = true, .is_noisy = true},
    {.name = "sub-add", .handler = cmd_track_add, .args = {TRACK_ADD_ARGS(track_add_flags)}, .priv = &def_2,
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "audio-add", .handler = cmd_track_add, .args = {TRACK_ADD_ARGS(track_add_flags)}, .priv = &def_1,
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "video-add", .handler = cmd_track_add,
     .args = {TRACK_ADD_ARGS(video_add_flags), FLAG_OPT("albumart")}, .priv = &def_0, .spawn_thread = true,
     .can_abort = true, .abort_on_playback_end = true},
    {.name = "sub-remove", .handler = cmd_track_remove, .args = {INT_DEF("id", def_minus1)}, .priv = &def_2},
    {.name = "audio-remove", .handler = cmd_track_remove, .args = {INT_DEF("id", def_minus1)}, .priv = &def_1},
    {.name = "video-remove", .handler = cmd_track_remove, .args = {INT_DEF("id", def_minus1)}, .priv = &def_0},
    {.name = "sub-reload", .handler = cmd_track_reload, .args = {INT_DEF("id", def_minus1)}, .priv = &def_2,
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "audio-reload", .handler = cmd_track_reload, .args = {INT_DEF("id", def_minus1)}, .priv = &def_1,
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "video-reload", .handler = cmd_track_reload, .args = {INT_DEF("id", def_minus1)}, .priv = &def_0,
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "rescan-external-files", .handler = cmd_rescan_external_files, .args = {CHOICE_OPT("flags", rescan_flags)},
     .spawn_thread = true, .can_abort = true, .abort_on_playback_end = true},
    {.name = "screenshot", .handler = cmd_screenshot,
     .args = {FLAGS_DEF("flags", screenshot_flags, def_2), CHOICE_OPT("legacy", screenshot_legacy)},
     .spawn_thread = true},
    {.name = "screenshot-to-file", .handler = cmd_screenshot_to_file,
     .args = {STR("filename"), CHOICE_DEF("flags", screenshot_kind, def_2)}, .spawn_thread = true},
    {.name = "screenshot-raw", .handler = cmd_screenshot_raw,
     .args = {CHOICE_DEF("flags", screenshot_kind, def_2), CHOICE_DEF("format", raw_formats, def_0)}},
    {.name = "loadfile", .handler = cmd_loadfile,
     .args = {STR("url"), CHOICE_OPT("flags", insert_modes), INT_DEF("index", def_minus1),
              arg("options", &m_option_type_keyvalue_list, OPTIONAL)}},
    {.name = "loadlist", .handler = cmd_loadlist,
     .args = {STR("url"), CHOICE_OPT("flags", insert_modes), INT_DEF("index", def_minus1)}, .spawn_thread = true,
     .can_abort = true},
    {.name = "playlist-clear", .handler = cmd_playlist_clear},
    {.name = "playlist-remove", .handler = cmd_playlist_remove,
     .args = {arg_ranged("index", &m_option_type_choice, 0, INT_MAX, nullptr, remove_index)}},
    {.name = "playlist-move", .handler = cmd_playlist_move, .args = {INT("index1"), INT("index2")}},
    {.name = "run", .handler = cmd_run, .args = {STR("command"), STR("args")}, .vararg = true},
    {.name = "subprocess", .handler = cmd_subprocess,
     .args = {arg("args", &m_option_type_string_list), FLAG_DEF("playback_only", def_true),
              arg_ranged("capture_size", &m_option_type_byte_size, 0, INT_MAX, &def_64m),
              FLAG_OPT("capture_stdout"), FLAG_OPT("capture_stderr"), FLAG_OPT("detach"),
              arg("env", &m_option_type_string_list, OPTIONAL), STR_OPT("stdin_data"),
              FLAG_OPT("passthrough_stdin")},
     .spawn_thread = true, .can_abort = true},
    {.name = "set", .handler = cmd_set, .args = {STR("name"), STR("value")}},
    {.name = "del", .handler = cmd_del, .args = {STR("name")}},
    {.name = "change-list", .handler = cmd_change_list, .args = {STR("name"), STR("operation"), STR("value")}},
    {.name = "add", .handler = cmd_add_cycle,
     .args = {STR("name"), arg("value", &m_option_type_double, 0, &def_1_0)}, .allow_auto_repeat = true,
     .scalable = true},
    {.name = "cycle", .handler = cmd_add_cycle,
     .args = {STR("name"), arg("value", &m_option_type_cycle_dir, 0, &def_up)}, .priv = "", .allow_auto_repeat = true,
     .scalable = true},
    {.name = "multiply", .handler = cmd_multiply, .args = {STR("name"), arg("value", &m_option_type_double)},
     .allow_auto_repeat = true},
    {.name = "cycle-values", .handler = cmd_cycle_values, .args = {STR("arg0"), STR("arg1"), STR("argN")},
     .vararg = true},
    {.name = "enable-section", .handler = cmd_enable_input_section,
     .args = {STR("name"), FLAGS_OPT("flags", section_flags)}},
    {.name = "disable-section", .handler = cmd_disable_input_section, .args = {STR("name")}},
    {.name = "define-section", .handler = cmd_define_input_section,
     .args = {STR("name"), STR("contents"), CHOICE_OPT("flags", define_flags)}},
    {.name = "ab-loop", .handler = cmd_ab_loop},
    {.name = "drop-buffers", .handler = cmd_drop_buffers},
    {.name = "af", .handler = cmd_filter, .args = {STR("operation"), STR("value")}, .priv = &def_1},
    {.name = "vf", .handler = cmd_filter, .args = {STR("operation"), STR("value")}, .priv = &def_0},
    {.name = "af-command", .handler = cmd_filter_command,
     .args = {STR("label"), STR("command"), STR("argument"), arg("target", &m_option_type_string, OPTIONAL, &def_all)},
     .priv = &def_1},
    {.name = "vf-command", .handler = cmd_filter_command,
     .args = {STR("label"), STR("command"), STR("argument"), arg("target", &m_option_type_string, OPTIONAL, &def_all)},
     .priv = &def_0},
    {.name = "ao-reload", .handler = cmd_ao_reload},
    {.name = "script-binding", .handler = cmd_script_binding,
     .args = {STR("name"), arg("arg", &m_option_type_string, OPTIONAL, &def_empty)}, .allow_auto_repeat = true,
     .on_updown = true, .scalable = true},
    {.name = "script-message", .handler = cmd_script_message, .args = {STR("args")}, .vararg = true},
    {.name = "script-message-to", .handler = cmd_script_message_to, .args = {STR("target"), STR("args")},
     .vararg = true},
    {.name = "overlay-add", .handler = cmd_overlay_add,
     .args = {INT("id"), INT("x"), INT("y"), STR("file"), INT("offset"), STR("fmt"), INT("w"), INT("h"),
              INT("stride"), INT_DEF("dw", def_0), INT_DEF("dh", def_0)}},
    {.name = "overlay-remove", .handler = cmd_overlay_remove, .args = {INT("id")}},
    {.name = "osd-overlay", .handler = cmd_osd_overlay,
     .args = {arg("id", &m_option_type_int64), CHOICE("format", overlay_formats), STR("data"),
              INT_DEF("res_x", def_0), INT_DEF("res_y", def_720), INT_DEF("z", def_0), FLAG_DEF("hidden", def_false),
              FLAG_DEF("compute_bounds", def_false)},
     .is_noisy = true},
    {.name = "write-watch-later-config", .handler = cmd_write_watch_later_config},
    {.name = "delete-watch-later-config", .handler = cmd_delete_watch_later_config, .args = {STR_OPT("filename")}},
    {.name = "mouse", .handler = cmd_mouse,
     .args = {INT("x"), INT("y"), INT_DEF("button", def_minus1), CHOICE_OPT("mode", mouse_modes)}},
    {.name = "keybind", .handler = cmd_key_bind, .args = {STR("name"), STR("cmd"), STR_OPT("comment")}},
    {.name = "keypress", .handler = cmd_key,
     .args = {STR("name"), arg("scale", &m_option_type_double, 0, &def_1_0)}, .priv = &def_0},
    {.name = "keydown", .handler = cmd_key, .args = {STR("name")}, .priv = &def_key_down},
    {.name = "keyup", .handler = cmd_key, .args = {STR_OPT("name")}, .priv = &def_key_up},
    {.name = "apply-profile", .handler = cmd_apply_profile,
     .args = {STR("name"), CHOICE_OPT("mode", profile_modes)}},
    {.name = "load-config-file", .handler = cmd_load_config_file, .args = {STR("filename")}},
    {.name = "load-input-conf", .handler = cmd_load_input_conf, .args = {STR("filename")}},
    {.name = "load-script", .handler = cmd_load_script, .args = {STR("filename")}},
    {.name = "dump-cache", .handler = cmd_dump_cache,
     .args = {arg("start", &m_option_type_time, OPTF_ALLOW_NO), arg("end", &m_option_type_time, OPTF_ALLOW_NO),
              STR("filename")},
     .exec_async = true, .can_abort = true},
    {.name = "ab-loop-dump-cache", .handler = cmd_dump_cache_ab, .args = {STR("filename")}, .exec_async = true,
     .can_abort = true},
    {.name = "ab-loop-align-cache", .handler = cmd_ab_loop_align_cache},
    {.name = "begin-vo-dragging", .handler = cmd_begin_vo_dragging},
    {.name = "context-menu", .handler = cmd_context_menu},
    {.name = "flush-status-line", .handler = cmd_flush_status_line, .args = {arg("clear", &m_option_type_bool)}},
    {.name = "notify-property", .handler = cmd_notify_property, .args = {STR("property")}},
    {},
};

const qv_cmd_def qv_cmd_list = {.name = "list", .handler = cmd_list, .exec_async = true};

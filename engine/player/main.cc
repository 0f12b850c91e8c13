// The player context's life: creation (with the locale check), initialisation
// from options and the command line, destruction, and the stand-alone program.
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio/out/ao.h"
#include "common/av_common.h"
#include "common/av_log.h"
#include "common/common.h"
#include "common/encode.h"
#include "common/global.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "common/stats.h"
#include "demux/packet_pool.h"
#include "input/input.h"
#include "input/ipc.h"
#include "misc/dispatch.h"
#include "misc/thread_pool.h"
#include "misc/thread_tools.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "options/options.h"
#include "options/parse_commandline.h"
#include "options/parse_configfile.h"
#include "options/path.h"
#include "osdep/mac/app_bridge.h"
#include "osdep/terminal.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "player/builtin_conf.h"
#include "player/client.h"
#include "player/clipboard.h"
#include "player/command.h"
#include "player/configfiles.h"
#include "player/core.h"
#include "player/external_files.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "player/scripts.h"
#include "player/version.h"
#include "sub/osd.h"
#include "ta/ta.h"

static bool locale_is_c(void)
{
    const char *name = setlocale(LC_NUMERIC, nullptr);
    if (!name || strcmp(name, "C") == 0 || strcmp(name, "C.UTF-8") == 0)
        return true;
    fprintf(stderr, "Non-C locale detected. This is not supported.\n"
                    "Call 'setlocale(LC_NUMERIC, \"C\");' in your code.\n");
    return false;
}

static int cfg_include(void *ctx, char *filename, int flags)
{
    QVContext *qvctx = (QVContext *)ctx;
    char *fname = qv_get_user_path(nullptr, qvctx->global, filename);
    int r = m_config_parse_config_file(qvctx->option_config, qvctx->global, fname, nullptr, flags);
    ta_free(fname);
    return r;
}

static void create_options(QVContext *qvctx)
{
    m_config *config = m_config_new(qvctx, qvctx->log, &qv_opt_root);
    qvctx->option_config = config;
    qvctx->opts = (QVOpts *)config->optstruct;
    qvctx->global->config = config->shadow;
    config->includefunc = cfg_include;
    config->includefunc_ctx = qvctx;
    config->use_profiles = true;
    config->is_toplevel = true;
    m_config_parse(config, "", bstr0(qv_builtin_config), nullptr, 0);
}

QVContext *qv_create(void)
{
    if (!locale_is_c())
        return nullptr;
    const char *leak = getenv("QOV_LEAK_REPORT");
    if (leak && strcmp(leak, "1") == 0)
        ta_enable_leak_report();
    qv_time_init();

    QVContext *qvctx = ta_xnew(nullptr, QVContext);
    qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
    qvctx->sleep_time = INFINITY;
    qvctx->video_status = qvctx->audio_status = QV_STATUS_EOF;
    qvctx->play_dir = 1;
    qvctx->last_chapter = -2;
    qvctx->mouse_cursor_visible = true;
    qvctx->last_chapter_seek = -2;
    qvctx->osd_progbar.type = -1;
    qvctx->playback_pts = qvctx->video_pts = QV_NOPTS_VALUE;
    qvctx->dispatch = qv_dispatch_create(qvctx);
    qvctx->playback_abort = qv_cancel_new(qvctx);
    qvctx->thread_pool = qv_thread_pool_create(qvctx, 0, 1, 30);
    qv_mutex_init(&qvctx->abort_lock);
    qvctx->playlist = playlist_new(qvctx);

    // The global outlives the context: its log handles are freed with the
    // context while logging still runs.
    qvctx->global = ta_xnew(nullptr, qov_global);
    demux_packet_pool_init(qvctx->global);
    stats_global_init(qvctx->global);
    qv_msg_init(qvctx->global);
    qvctx->log = qv_log_new(qvctx, qvctx->global->log, "!cplayer");
    qvctx->statusline = qv_log_new(qvctx, qvctx->log, "!statusline");
    qvctx->stats = stats_ctx_create(qvctx, qvctx->global, "main");

    create_options(qvctx);
    qvctx->input = qv_input_init(qvctx, qvctx->log);
    qv_input_set_wakeup_cb(qvctx->input, qv_wakeup_core_cb, qvctx);
    qv_input_attach_options(qvctx->input, qvctx->global);
    command_init(qvctx);
    init_libav(qvctx->global);
    qv_clients_init(qvctx);
    qvctx->global->client_api = qvctx->clients;
    // The OSD lives as long as the player: clients add overlays to it with
    // or without a video output.
    qvctx->osd = osd_create(qvctx->global);
    cocoa_set_input_context(qvctx->input);

    const char *verbose = getenv("QOV_VERBOSE");
    if (verbose)
        qvctx->opts->verbose = atoi(verbose) > 0 ? atoi(verbose) : 0;
    qv_cancel_trigger(qvctx->playback_abort);
    return qvctx;
}

static const char usage_text[] =
    "Usage:   qov [options] [url|path/]filename\n\nBasic options:\n"
    " --start=<time>    seek to given (percent, seconds, or hh:mm:ss) position\n"
    " --no-audio        do not play sound\n --no-video        do not play video\n"
    " --fs              fullscreen playback\n --sub-file=<file> specify subtitle file to use\n"
    " --playlist=<file> specify playlist file\n\n --list-options    list all qov options\n"
    " --h=<string>      print options which contain the given string in their name\n";

static void log_command_line(QVContext *qvctx, char **argv)
{
    QV_VERBOSE(qvctx->log, "Command line options:");
    for (int n = 0; argv[n]; n++)
        QV_VERBOSE(qvctx->log, " '%s'", argv[n]);
    QV_VERBOSE(qvctx->log, "\n");
}

static int finish_init(QVContext *qvctx)
{
    stats_event(qvctx->stats, "start init");
    qov_handle *mac = qv_new_client(qvctx->clients, "mac");
    cocoa_set_qov_handle(mac);
    qvctx->ipc_ctx = qv_init_ipc(qvctx->clients, qvctx->global);
    const char *out = qvctx->opts->encode_opts->file;
    if (out && out[0]) {
        qvctx->encode_lavc_ctx = encode_lavc_init(qvctx->global);
        if (!qvctx->encode_lavc_ctx) {
            QV_ERR(qvctx->log, "Encoding initialization failed.\n");
            return -1;
        }
    }
    qv_update_subtitle_exts(qvctx->opts);
    qv_load_scripts(qvctx);
    // "immediate": the window opens before anything plays, and a window that
    // cannot open is a fatal error rather than a file without video.
    if (qvctx->opts->force_vo == 2 && handle_force_window(qvctx, false) < 0)
        return -1;
    if (qvctx->opts->player_idle_mode && !qvctx->playlist->num_entries)
        qvctx->stop_play = STOP_REASON_PLAYBACK;
    stats_event(qvctx->stats, "end init");
    return 0;
}

int qv_initialize(QVContext *qvctx, char **argv)
{
    qv_assert(!qvctx->initialized);
    m_config *config = qvctx->option_config;
    if (argv)
        m_config_preparse_command_line(config, qvctx->global, &qvctx->opts->verbose, argv);
    qv_init_paths(qvctx->global, qvctx->opts);
    qv_msg_set_early_logging(qvctx->global, true);
    qv_update_logging(qvctx, true);
    if (argv)
        log_command_line(qvctx, argv);
    qv_print_version(qvctx->log, false);
    qv_parse_cfgfiles(qvctx);
    if (argv) {
        int r = m_config_parse_qv_command_line(config, qvctx->playlist, qvctx->global, argv);
        if (r < 0)
            return r == OPT_EXIT ? 1 : -1;
    }
    if (qvctx->opts->operation_mode == 1 && m_config_get_profile0(config, "builtin-pseudo-gui")) {
        m_config_set_profile(config, "builtin-pseudo-gui", SETOPT_NO_OVERWRITE);
        m_config_set_profile(config, "pseudo-gui", 0);
    }
    m_config_backup_watch_later_opts(config);
    qv_input_load_config(qvctx->input, qvctx->opts->load_config);
    qvctx->initialized = true;

    config->option_change_callback = qv_option_change_callback;
    config->option_change_callback_ctx = qvctx;
    m_config_set_update_dispatch_queue(config, qvctx->dispatch);
    qv_option_run_callback(qvctx, {.co = nullptr, .flags = UPDATE_OPTS_MASK});
    qv_run_queued_option_callbacks(qvctx);

    const char *device = qvctx->opts->ao_opts->audio_device;
    if (device && strcmp(device, "help") == 0) {
        ao_print_devices(qvctx->global, qvctx->log, qvctx->ao);
        return 1;
    }
    if (qvctx->opts->property_list) {
        property_print_help(qvctx);
        return 1;
    }
    if (encode_lavc_showhelp(qvctx->log, qvctx->opts->encode_opts))
        return 1;
    // Silent unless a library is incompatible: then the list up to it and the
    // reason are logged, and the initialisation fails (the program exits with
    // status 1) rather than the process, which may be a host's.
    if (!check_library_versions(qv_null_log, QV_MSGL_FATAL)) {
        check_library_versions(qvctx->log, QV_MSGL_FATAL);
        return -1;
    }
    if (!qvctx->playlist->num_entries && argv && !qvctx->opts->player_idle_mode) {
        qv_print_version(qvctx->log, true);
        QV_INFO(qvctx->log, "%s", usage_text);
        return 1;
    }
    return finish_init(qvctx);
}

void qv_destroy(QVContext *qvctx)
{
    // The IPC server keeps listening until every client has shut down.
    if (qvctx->command_line_mode && qvctx->clients)
        qv_shutdown_clients(qvctx);
    qv_uninit_ipc(qvctx->ipc_ctx);
    qvctx->ipc_ctx = nullptr;
    uninit_audio_out(qvctx);
    uninit_video_out(qvctx);
    encode_lavc_free(qvctx->encode_lavc_ctx);
    qvctx->encode_lavc_ctx = nullptr;
    command_uninit(qvctx);
    osd_feedback_uninit(qvctx);
    qv_clipboard_destroy(qvctx->clipboard);
    qvctx->clipboard = nullptr;
    qv_clients_destroy(qvctx);
    osd_free(qvctx->osd);
    qvctx->osd = nullptr;
    qvctx->global->client_api = nullptr;
    cocoa_release_input_context(qvctx->input);
    qv_release_terminal(qvctx);
    ta_free(qvctx->input);
    qvctx->input = nullptr;
    uninit_libav(qvctx->global);
    qv_assert(!qvctx->num_abort_list);
    pthread_mutex_destroy(&qvctx->abort_lock);
    ta_free(qvctx->option_config);
    qvctx->option_config = nullptr;
    qov_global *global = qvctx->global;
    ta_free(qvctx);
    qv_msg_uninit(global);
    ta_free(global);
}

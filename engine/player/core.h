// The player context and its core loop: one per player instance, touched
// only on the core thread or by a thread that holds the core lock.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include <atomic>

#include "sub/osd.h"

struct qov_global;
struct QVOpts;
struct m_config;
struct qv_log;
struct stats_ctx;
struct qv_input_ctx;
struct qv_ipc_ctx;
struct qv_client_api;
struct qv_dispatch_queue;
struct qv_cancel;
struct qv_thread_pool;
struct command_ctx;
struct clipboard_ctx;
struct encode_lavc_context;
struct screenshot_ctx;
struct qv_cmd_ctx;
struct vo;
struct playlist;
struct qov_handle;
struct playlist_entry;
struct demuxer;
struct track;
struct qv_filter;
struct qv_image;
struct vo;
struct ao;
struct vo_chain;
struct ao_chain;
struct osd_state;
struct qv_aframe;
struct demux_chapter;
struct qv_tags;
struct vo_frame;

enum stop_play_reason {
    STOP_REASON_NONE = 0,         // a file is playing
    STOP_REASON_END_OF_FILE = 1,
    STOP_REASON_NEXT_ENTRY = 2,
    STOP_REASON_CURRENT_ENTRY = 3,
    STOP_REASON_PLAYBACK = 4,     // stop playback, stay idle
    STOP_REASON_QUIT = 5,
    STOP_REASON_ERROR = 6,
};

// Status of the audio and video chains; a missing chain is at its end.
enum qv_chain_status {
    QV_STATUS_SYNCING = 0,
    QV_STATUS_READY = 1,
    QV_STATUS_PLAYING = 2,
    QV_STATUS_DRAINING = 3,
    QV_STATUS_EOF = 4,
};

// One abortable operation.
struct qv_abort_entry {
    bool coupled_to_playback;  // cancel it when playback of the file ends
    struct qv_cancel *cancel;  // created by qv_abort_add
    struct qov_handle *client; // owner, for qov_abort_async_command and handle destruction
    int client_work_type;      // the reply event id of an asynchronous command
    uint64_t client_work_id;   // the reply number
};

// A seek request: the queued one and the last executed one.
enum seek_type {
    SEEK_NONE = 0,
    SEEK_RELATIVE = 1,
    SEEK_ABSOLUTE = 2,
    SEEK_FACTOR = 3,
    SEEK_BACKSTEP = 4,
    SEEK_CHAPTER = 5,
};
enum seek_precision {
    SEEK_PREC_DEFAULT = 0,
    SEEK_PREC_KEYFRAME = 1,
    SEEK_PREC_EXACT = 2,
    SEEK_PREC_VERY_EXACT = 3,
};
enum seek_flags {
    SEEK_FLAG_DELAY = 1,
    SEEK_FLAG_NOFLUSH = 2,
};
struct seek_params {
    int type = 0, precision = 0;
    double amount = 0;
    int flags = 0;
};

// One entry of the frame timing history, newest first.
struct frame_info {
    double pts = 0;
    double duration = 0;
    double approx_duration = 0;
    double av_diff = 0;
    int num_vsyncs = 0;
};

struct QVContext {
    bool initialized;
    bool command_line_mode;
    pthread_t core_thread;

    struct qov_global *global;
    struct QVOpts *opts;
    struct m_config *option_config;
    struct qv_log *log;
    struct qv_log *statusline;
    // The file's tags filtered by "display-tags", as last printed.
    struct qv_tags *filtered_tags;
    struct stats_ctx *stats;
    struct qv_input_ctx *input;
    struct qv_ipc_ctx *ipc_ctx;
    struct qv_client_api *clients;
    struct qv_dispatch_queue *dispatch;
    struct qv_cancel *playback_abort;
    struct qv_thread_pool *thread_pool;
    struct command_ctx *command_ctx;
    struct encode_lavc_context *encode_lavc_ctx; // encoding mode only
    struct screenshot_ctx *screenshot_ctx;       // made by the first screenshot
    struct qv_cmd_ctx *cache_dump_cmd;          // the running cache dump
    struct clipboard_ctx *clipboard; // null when no back end is wanted or works

    struct playlist *playlist;
    int stop_play;
    bool playback_initialized;
    int files_played, files_with_error, files_failed;
    int quit_exit_code;
    bool quit_exit_code_set;

    int video_status, audio_status;
    bool paused;
    double sleep_time;
    double last_idle_tick;

    // Cursor auto-hide: the deadline, the input's mouse event count at the
    // last look, and what the video output was told.
    double mouse_timer;
    unsigned int mouse_event_ts;
    bool mouse_cursor_visible;

    // Commands running on workers; the core does not end while any runs.
    int outstanding_async;

    // The playing file.
    struct playlist_entry *playing;
    char *filename, *stream_open_filename;
    int play_error;
    bool in_playloop;
    char **playlist_loading_urls;
    int num_playlist_loading_urls;
    struct demuxer *demuxer;
    struct track **tracks;
    int num_tracks;
    struct track *current_track[2][3]; // [order][type]
    char *track_layout_hash;
    struct demux_chapter *chapters;
    int num_chapters;
    struct qv_filter *filter_root;
    struct qv_filter *lavfi;
    char *lavfi_graph;
    struct osd_state *osd;

    // Outputs and chains.
    struct ao *ao;
    struct qv_aframe *ao_opened_format;
    struct ao_chain *ao_chain;
    struct vo_chain *vo_chain;
    struct vo *video_out;            // null while no video output is open
    struct qv_image *next_frames[11];
    int num_next_frames;
    struct qv_image *saved_frame;
    struct frame_info *past_frames;
    int num_past_frames;

    // Playback state.
    bool restart_complete;
    int play_dir;
    bool playback_active;
    int step_frames;
    int max_frames;
    int remaining_file_loops, remaining_ab_loops;
    bool paused_for_cache, demux_underrun;
    int cache_buffer;
    double cache_update_pts, next_cache_update, cache_stop_time;
    double last_time; // monotonic seconds of get_relative_time
    double playback_pts;
    int last_chapter;

    // Seeking.
    struct seek_params seek, current_seek;
    double last_seek_pts;
    double start_timestamp;
    bool precise_seek_active, precise_seek_backstep, precise_seek_lastframe;
    double precise_seek_pts;
    bool ab_loop_clip;
    int last_chapter_seek;
    bool last_chapter_flag;

    // Video timing.
    double video_pts;
    double last_frame_duration;
    double frame_delay;
    int video_frames_shown, audio_frames_shown;
    bool display_sync_active;
    double vsync_error;
    int audio_drift_dir;
    int mistimed_frame_count;
    double video_speed_correction, audio_speed_correction;
    double audio_speed, video_speed;
    double av_difference, total_avsync_change;
    double av_delay;
    bool desync_warning_shown;

    // Audio.
    int64_t audio_samples_written;
    double last_logged_audio_delay;
    bool playing_msg_shown;

    // Opening.
    bool open_active;
    std::atomic<bool> open_done;
    struct qv_cancel *open_cancel;
    char *open_url, *open_format;
    int open_url_flags;
    bool open_for_prefetch;
    bool open_may_autocreate_playlist; // taken from the playlist before the opener starts
    struct demuxer *open_res_demuxer;
    int open_res_error;
    bool demuxer_changed;
    pthread_t open_thread;

    // What the terminal, the OSD and the window show.
    char *term_osd_text, *term_osd_status, *term_osd_subs[2], *term_osd_contents;
    char *last_term_title, *last_window_title;
    unsigned char vo_playback_state[4]; // taskbar progress, playing, paused, position 0..255
    char *osd_msg_text;
    double osd_msg_visible;       // expiry time, 0 none
    double osd_msg_next_duration; // seconds, turned into an expiry at the next update
    bool osd_show_pos;
    int osd_function;
    double osd_function_visible, osd_visible;
    struct osd_progbar_state osd_progbar;
    double osd_last_update;
    bool osd_force_update, osd_idle_update;
    int add_osd_seek_info; // OSD_SEEK_INFO_* bits
    int hwdec_osd_pending; // OSD mode of an hwdec change shown at the next video reconfiguration

    // Option side effects waiting for the core loop.
    struct qv_option_callback *option_callbacks;
    int num_option_callbacks;
    bool command_opts_processed;

    pthread_mutex_t abort_lock;
    struct qv_abort_entry **abort_list;
    int num_abort_list;
    bool abort_all;
};

// Lifecycle.
struct QVContext *qv_create(void);
int qv_initialize(struct QVContext *qvctx, char **argv);
void qv_destroy(struct QVContext *qvctx);
void qv_update_logging(struct QVContext *qvctx, bool preinit);
// Gives the terminal up when this player owns it.
void qv_release_terminal(struct QVContext *qvctx);
extern "C" int qov_main(int argc, char *argv[]);

// The core loop.
void qv_wakeup_core(struct QVContext *qvctx);
void qv_wakeup_core_cb(void *ctx);
void qv_core_lock(struct QVContext *qvctx);
void qv_core_unlock(struct QVContext *qvctx);
void qv_set_timeout(struct QVContext *qvctx, double sleep_time);
void qv_wait_events(struct QVContext *qvctx);
void qv_idle(struct QVContext *qvctx);
void qv_play_files(struct QVContext *qvctx);
void qv_idle_loop(struct QVContext *qvctx);
// Runs the commands the input context queued.
void qv_idle_input(struct QVContext *qvctx);
bool get_internal_paused(struct QVContext *qvctx);

// The abort list.
void qv_abort_add(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_remove(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_recheck_locked(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_trigger_locked(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_playback_async(struct QVContext *qvctx);

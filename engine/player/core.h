// The player context and its core loop: one per player instance, touched
// only on the core thread or by a thread that holds the core lock.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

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
struct vo;
struct playlist;
struct qov_handle;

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

struct QVContext {
    bool initialized;
    bool command_line_mode;
    pthread_t core_thread;

    struct qov_global *global;
    struct QVOpts *opts;
    struct m_config *option_config;
    struct qv_log *log;
    struct qv_log *statusline;
    struct stats_ctx *stats;
    struct qv_input_ctx *input;
    struct qv_ipc_ctx *ipc_ctx;
    struct qv_client_api *clients;
    struct qv_dispatch_queue *dispatch;
    struct qv_cancel *playback_abort;
    struct qv_thread_pool *thread_pool;
    struct command_ctx *command_ctx;
    struct clipboard_ctx *clipboard; // null when no back end is wanted or works
    struct vo *video_out;            // null while no video output is open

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

    // Commands running on workers; the core does not end while any runs.
    int outstanding_async;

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
bool get_internal_paused(struct QVContext *qvctx);

// The abort list.
void qv_abort_add(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_remove(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_recheck_locked(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_trigger_locked(struct QVContext *qvctx, struct qv_abort_entry *abort);
void qv_abort_playback_async(struct QVContext *qvctx);

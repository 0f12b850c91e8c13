// Running commands, hooks, and the player's property dispatch.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "qov/client.h"

struct QVContext;
struct qv_cmd;
struct qv_abort_entry;
struct m_property;
struct m_property_index;
struct qv_hook_handler;
struct ao_hotplug;

struct command_ctx {
    struct m_property *properties; // fixed rows first, then the option rows; ends with an empty row
    int num_properties;
    struct m_property_index *property_index; // the rows of properties by name
    double last_seek_time;
    double last_seek_pts;
    double marked_pts; // revert-seek's mark, none when unset
    bool marked_permanent;
    char **warned_deprecated;
    int num_warned_deprecated;
    struct qv_hook_handler **hooks;
    int num_hooks;
    int64_t hook_seq;
    struct qov_node user_data;
    struct qov_node menu_data;  // owned by this state
    struct ao_hotplug *hotplug; // the audio device watcher, made on first use
    double cached_window_scale; // the display's scale factor; 0 until asked, -1 unanswered
    struct qv_overlays *overlays; // "overlay-add" slots, made on first use
};

// One running command.
struct qv_cmd_ctx {
    struct QVContext *qvctx = {};
    struct qv_cmd *cmd = {};
    struct qv_cmd_arg *args = {};
    int num_args = {};
    const void *priv = {};
    int osd_mode = {};
    bool msg_osd = {}, bar_osd = {}, seek_msg_osd = {}, seek_bar_osd = {};
    struct qv_abort_entry *abort = {};
    bool success = {};
    struct qov_node result = {};
    bool completed = {};
    void (*on_completion)(struct qv_cmd_ctx *cmd) = nullptr;
    void *on_completion_priv = {};
};

void command_init(struct QVContext *qvctx);
// Once per core loop iteration: a change of the audio devices reaches the
// observers of "audio-device-list", and a running cache dump is checked.
void handle_command_updates(struct QVContext *qvctx);
void command_uninit(struct QVContext *qvctx);

// Runs a command (core lock held), taking over the command and the abort
// entry; on_completion is called exactly once, now or later.
void run_command(struct QVContext *qvctx, struct qv_cmd *cmd, struct qv_abort_entry *abort,
                 void (*on_completion)(struct qv_cmd_ctx *cmd), void *on_completion_priv);
void qv_cmd_ctx_complete(struct qv_cmd_ctx *cmd);
void qv_cmd_msg(struct qv_cmd_ctx *cmd, int msgl, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

int qv_property_do(const char *name, int action, void *val, struct QVContext *qvctx);
char *qv_property_expand_string(struct QVContext *qvctx, const char *str);
char *qv_property_expand_escaped_string(struct QVContext *qvctx, const char *str);
void property_print_help(struct QVContext *qvctx);
int qv_get_property_id(struct QVContext *qvctx, const char *name);
uint64_t qv_get_property_event_mask(const char *name);
// Player events after which observers re-read; 0..25 are client events.
void qv_notify(struct QVContext *qvctx, int event, void *arg);
void qv_notify_property(struct QVContext *qvctx, const char *property);

void qv_hook_add(struct QVContext *qvctx, const char *client, int64_t client_id, const char *name,
                 uint64_t user_id, int pri);
void qv_hook_start(struct QVContext *qvctx, char *type);
int qv_hook_continue(struct QVContext *qvctx, int64_t client_id, uint64_t id);
bool qv_hook_test_completion(struct QVContext *qvctx, char *type);
void qv_hooks_free(struct QVContext *qvctx);

// The player events of this engine part (internal, 26..41).
enum {
    PLAYER_EVENT_CHANGE_ALL = 27,
    PLAYER_EVENT_CACHE_UPDATE = 28,
    PLAYER_EVENT_WIN_RESIZE = 29,
    PLAYER_EVENT_WIN_STATE = 30,
    PLAYER_EVENT_DPI_CHANGE = 31,
    PLAYER_EVENT_FOCUS = 32,
    PLAYER_EVENT_AMBIENT_LIGHT = 33,
    PLAYER_EVENT_PLAYLIST_CHANGE = 34,
    PLAYER_EVENT_CORE_IDLE = 35,
    PLAYER_EVENT_DURATION_UPDATE = 36,
    PLAYER_EVENT_INPUT_PROCESSED = 37,
    PLAYER_EVENT_TRACKS_CHANGED = 38,
    PLAYER_EVENT_TRACK_SWITCHED = 39,
    PLAYER_EVENT_METADATA_UPDATE = 40,
    PLAYER_EVENT_CHAPTER_CHANGE = 41,
    PLAYER_EVENT_COUNT = 42,
};

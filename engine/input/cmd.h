// Parsed commands: the command table's row type, the parsed command and the
// three parsers (a text line, an array of strings, a node array or map).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"
#include "options/m_option.h"

struct qv_log;
struct qv_cmd_ctx;

#define QV_CMD_DEF_MAX_ARGS 11
#define QV_CMD_MAX_ARGS 100

// Prefix flags of a command.
enum qv_cmd_flags {
    QV_ON_OSD_NO = 0,
    QV_ON_OSD_AUTO = 1,
    QV_ON_OSD_BAR = 2,
    QV_ON_OSD_MSG = 4,
    QV_ON_OSD_FLAGS = 7,
    QV_EXPAND_PROPERTIES = 8,
    QV_ALLOW_REPEAT = 16,
    QV_ASYNC_CMD = 32,
    QV_SYNC_CMD = 64,
    QV_DISALLOW_REPEAT = 128,
    QV_DISALLOW_SCALE = 256,
};

// Key state bits of a command (set by the input code).
enum qv_cmd_key_state {
    QV_CMD_KEY_UPDOWN = 1 << 0,
    QV_CMD_KEY_IS_UP = 1 << 1,
    QV_CMD_KEY_EMIT_ON_UP = 1 << 2,
    QV_CMD_KEY_IS_MOUSE_BUTTON = 1 << 3,
    QV_CMD_KEY_REPEATED = 1 << 4,
    QV_CMD_KEY_MOUSE_MOVE = 1 << 5,
    QV_CMD_KEY_NOTIFY_EVENT = 1 << 6,
    QV_CMD_KEY_CANCELED = 1 << 7,
    QV_CMD_KEY_FROM_INPUT_COMMANDS = 1 << 8,
};

// One row of the command table.
struct qv_cmd_def {
    const char *name = nullptr;
    void (*handler)(struct qv_cmd_ctx *cmd) = nullptr;
    struct m_option args[QV_CMD_DEF_MAX_ARGS] = {};
    const void *priv = nullptr;
    bool allow_auto_repeat = false;
    bool on_updown = false;
    bool vararg = false;
    bool scalable = false;
    bool is_ignore = false;
    bool is_noisy = false;
    bool default_async = false;
    bool exec_async = false;   // the handler completes the command itself
    bool spawn_thread = false; // runs on a worker of the player's pool
    bool can_abort = false;
    bool abort_on_playback_end = false;
};

struct qv_cmd;

// One argument; an entry without type is not set (or, for "list", the chain).
struct qv_cmd_arg {
    const struct m_option *type;
    union {
        union m_option_value o;
        struct qv_cmd *chain;
    } v;
};

struct qv_cmd {
    char *name;
    struct qv_cmd_arg *args;
    int nargs;
    int flags;
    char *source_text;
    char *comment;
    bstr section;
    unsigned key_state; // enum qv_cmd_key_state bits
    int mouse_x, mouse_y;
    struct qv_cmd *queue_next;
    double scale;
    int scale_units;
    const struct qv_cmd_def *def;
    char *sender;
    char *key_name;
    char *key_text;
};

// The command table, ended by an empty row, and the "list" pseudo-row.
extern const struct qv_cmd_def qv_cmds[];
extern const struct qv_cmd_def qv_cmd_list;

struct qov_node;

struct qv_cmd *qv_input_parse_cmd_str(struct qv_log *log, bstr str, const char *loc);
struct qv_cmd *qv_input_parse_cmd_strv(struct qv_log *log, const char **args);
struct qv_cmd *qv_input_parse_cmd_node(struct qv_log *log, struct qov_node *node);
struct qv_cmd *qv_cmd_clone(void *talloc_ctx, struct qv_cmd *cmd);
void qv_cmd_free(struct qv_cmd *cmd);
void qv_cmd_dump(struct qv_log *log, int msgl, const char *header, struct qv_cmd *cmd);
bool qv_input_is_repeatable_cmd(struct qv_cmd *cmd);
bool qv_input_is_scalable_cmd(struct qv_cmd *cmd);
void qv_print_cmd_list(struct qv_log *out);
// Makes the parser refuse the named rows as unknown commands in the whole
// process (names end with null; null enables every row again). For harnesses
// that feed outside input to a live player.
void qv_cmd_set_disabled(const char *const *names);

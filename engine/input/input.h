// The input context that key sources (the terminal) feed: keys, the mouse
// position and queued commands.
//
// This is the part of the input layer the engine's foundation uses; key
// bindings and command execution build on it.
#pragma once

#include <stdbool.h>

#include "input/cmd.h"
#include "input/keycodes.h"
#include "misc/bstr.h"

struct qv_log;
struct qv_input_ctx;

// What the context was fed, in order (for inspection by tests and tools).
enum qv_input_event_kind {
    QV_INPUT_EVENT_KEY,       // code: the key code as fed
    QV_INPUT_EVENT_MOUSE_POS, // x, y
};
struct qv_input_event {
    enum qv_input_event_kind kind = QV_INPUT_EVENT_KEY;
    int code = 0;
    int x = 0, y = 0;
};

struct qv_input_ctx *qv_input_init(void *talloc_ctx, struct qv_log *log);
// Called after every fed key, position and queued command; must not block.
void qv_input_set_wakeup_cb(struct qv_input_ctx *ictx, void (*wakeup_cb)(void *ctx), void *ctx);
// The input options that switch mouse buttons and mouse movement off.
void qv_input_set_mouse_options(struct qv_input_ctx *ictx, bool buttons, bool movements);

// Feeds one key: without state bits a complete press and release, with
// QV_KEY_STATE_DOWN a press that stays down; QV_INPUT_RELEASE_ALL releases
// every key that is down.
void qv_input_put_key(struct qv_input_ctx *ictx, int code);
// Feeds each code point of UTF-8 text, ORed with mods, up to the first
// invalid sequence.
void qv_input_put_key_utf8(struct qv_input_ctx *ictx, int mods, bstr t);
void qv_input_set_mouse_pos(struct qv_input_ctx *ictx, int x, int y, bool quiet);
void qv_input_get_mouse_pos(struct qv_input_ctx *ictx, int *x, int *y);
// The number of keys now down.
int qv_input_num_keys_down(struct qv_input_ctx *ictx);

// Parses one command line (logging on the context's log); null when it is
// not a command.
struct qv_cmd *qv_input_parse_cmd(struct qv_input_ctx *ictx, bstr str, const char *location);
// Appends the command to the queue (which takes it over); false for null.
bool qv_input_queue_cmd(struct qv_input_ctx *ictx, struct qv_cmd *cmd);
// The oldest queued command (the caller frees it with qv_cmd_free), or null.
struct qv_cmd *qv_input_read_cmd(struct qv_input_ctx *ictx);

// Moves the events fed since the last call into a new array under
// talloc_ctx; *num receives their count.
struct qv_input_event *qv_input_take_events(struct qv_input_ctx *ictx, void *talloc_ctx, int *num);

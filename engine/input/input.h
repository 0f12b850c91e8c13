// The input context: key sources (the terminal, the front end, commands)
// feed keys and the mouse; bindings turn them into commands, which wait in
// the queue the core takes them from.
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

struct qov_global;

// Flags of an enabled section.
enum {
    QV_INPUT_EXCLUSIVE = 1,     // lookup stops below it
    QV_INPUT_ON_TOP = 2,        // stays above sections enabled without it
    QV_INPUT_ALLOW_VO_DRAGGING = 4,
    QV_INPUT_ALLOW_HIDE_CURSOR = 8,
};

struct qv_input_ctx *qv_input_init(void *talloc_ctx, struct qv_log *log);
// Makes the context follow the input options of global (without, it keeps
// the defaults).
void qv_input_attach_options(struct qv_input_ctx *ictx, struct qov_global *global);
// Re-reads the options after a change.
void qv_input_update_opts(struct qv_input_ctx *ictx);
// Called after every fed key, position and queued command; must not block.
void qv_input_set_wakeup_cb(struct qv_input_ctx *ictx, void (*wakeup_cb)(void *ctx), void *ctx);

// Feeds one key: without state bits a complete press and release, with
// QV_KEY_STATE_DOWN a press that stays down; QV_INPUT_RELEASE_ALL releases
// every key that is down.
void qv_input_put_key(struct qv_input_ctx *ictx, int code);
// A key from a command: scale is the wheel amount; nothing when it is 0.
void qv_input_put_key_artificial(struct qv_input_ctx *ictx, int code, double scale);
// A wheel step of amount units (nothing when 0).
void qv_input_put_wheel(struct qv_input_ctx *ictx, int code, double amount);
// Feeds each code point of UTF-8 text, ORed with mods, up to the first
// invalid sequence.
void qv_input_put_key_utf8(struct qv_input_ctx *ictx, int mods, bstr t);
void qv_input_set_mouse_pos(struct qv_input_ctx *ictx, int x, int y, bool quiet);
void qv_input_set_mouse_pos_artificial(struct qv_input_ctx *ictx, int x, int y);
// The position of the last mouse move the core took.
void qv_input_get_mouse_pos(struct qv_input_ctx *ictx, int *x, int *y);
bool qv_input_get_mouse_hover(struct qv_input_ctx *ictx);
// Maps window positions to video positions: dst (x0, y0, x1, y1) and
// optionally src; both null switch the mapping off.
void qv_input_set_mouse_transform(struct qv_input_ctx *ictx, const int *dst, const int *src);
// True when window dragging must not start at (x, y).
bool qv_input_test_dragging(struct qv_input_ctx *ictx, int x, int y);
// True when (x, y) lies in the area of an active section that keeps the
// cursor visible.
bool qv_input_test_mouse_active(struct qv_input_ctx *ictx, int x, int y);
unsigned int qv_input_get_mouse_event_counter(struct qv_input_ctx *ictx);

// Touch points and the tablet (input_touch.cc). No back end of this system
// reports them; the touch-pos and tablet-pos properties read the state.
enum { QV_INPUT_MAX_TOUCH = 10, QV_INPUT_MAX_PAD_BUTTONS = 10 };
struct qv_tablet_state {
    int x, y;
    bool tool_in_proximity;
    bool tool_tip;              // down
    bool tool_stylus_btn[3];    // pressed
    bool pad_focus;
    bool pad_btns[QV_INPUT_MAX_PAD_BUTTONS];
    int pad_btns_count;
};
void qv_input_add_touch_point(struct qv_input_ctx *ictx, int id, int x, int y);
void qv_input_update_touch_point(struct qv_input_ctx *ictx, int id, int x, int y);
void qv_input_remove_touch_point(struct qv_input_ctx *ictx, int id);
// Copies at most max points; returns how many there are in all.
int qv_input_get_touch_pos(struct qv_input_ctx *ictx, int max, int *xs, int *ys, int *ids);
void qv_input_set_tablet_tool_in_proximity(struct qv_input_ctx *ictx, bool in);
void qv_input_tablet_tool_down(struct qv_input_ctx *ictx);
void qv_input_tablet_tool_up(struct qv_input_ctx *ictx);
// key: a TABLET_TOOL_STYLUS_BTN key; state QV_KEY_STATE_DOWN or _UP.
void qv_input_tablet_tool_button(struct qv_input_ctx *ictx, int key, int state);
void qv_input_set_tablet_pad_focus(struct qv_input_ctx *ictx, bool focus, int num_buttons);
void qv_input_tablet_pad_button(struct qv_input_ctx *ictx, int index, int state);
void qv_input_set_tablet_pos(struct qv_input_ctx *ictx, int x, int y);
struct qv_tablet_state qv_input_get_tablet_pos(struct qv_input_ctx *ictx);

// Bindings and sections.
void qv_input_define_section(struct qv_input_ctx *ictx, char *name, char *location, char *contents,
                             bool builtin, char *owner);
void qv_input_enable_section(struct qv_input_ctx *ictx, char *name, int flags);
void qv_input_disable_section(struct qv_input_ctx *ictx, char *name);
void qv_input_disable_all_sections(struct qv_input_ctx *ictx);
void qv_input_set_section_mouse_area(struct qv_input_ctx *ictx, char *name, int x0, int y0, int x1, int y1);
void qv_input_remove_sections_by_owner(struct qv_input_ctx *ictx, char *owner);
// A user binding in "default"; false for an invalid key text.
bool qv_input_bind_key(struct qv_input_ctx *ictx, const char *key, bstr command, const char *desc);
// Parses input.conf text; the number of bindings stored.
int qv_input_parse_config_text(struct qv_input_ctx *ictx, bstr text, const char *location, bool builtin);
// The built-in bindings (when input-builtin-bindings is on), then the file
// of input-conf or, when it is not set or unreadable and user_files holds
// (the player reads configuration), the input.conf files of the
// configuration folders.
void qv_input_load_config(struct qv_input_ctx *ictx, bool user_files);
// True when the file was read.
bool qv_input_load_config_file(struct qv_input_ctx *ictx, const char *file);
struct qov_node;
// Every binding as a map (for the input-bindings property), under ta_parent.
void qv_input_get_bindings(struct qv_input_ctx *ictx, void *ta_parent, struct qov_node *dst);

// Parses one command line (logging on the context's log); null when it is
// not a command.
struct qv_cmd *qv_input_parse_cmd(struct qv_input_ctx *ictx, bstr str, const char *location);
// Appends the command to the queue (which takes it over); false for null.
bool qv_input_queue_cmd(struct qv_input_ctx *ictx, struct qv_cmd *cmd);
// Parses a string array and queues it.
void qv_input_run_cmd(struct qv_input_ctx *ictx, const char **cmd);
// The oldest queued command or a due auto-repeat (the caller frees it with
// qv_cmd_free), or null. Core thread.
struct qv_cmd *qv_input_read_cmd(struct qv_input_ctx *ictx);
// Seconds until the next auto-repeat check (infinite when none).
double qv_input_get_delay(struct qv_input_ctx *ictx);
void qv_input_wakeup(struct qv_input_ctx *ictx);

// Option readers.
bool qv_input_use_alt_gr(struct qv_input_ctx *ictx);
bool qv_input_use_media_keys(struct qv_input_ctx *ictx);
bool qv_input_mouse_enabled(struct qv_input_ctx *ictx);
bool qv_input_vo_keyboard_enabled(struct qv_input_ctx *ictx);

// Files dropped on the window or opened by the system: subtitle files are
// added as subtitles, others loaded as the action says.
enum qv_dnd_action {
    QV_DND_REPLACE = 0,
    QV_DND_APPEND = 1,
    QV_DND_INSERT_NEXT = 2,
};
void qv_event_drop_files(struct qv_input_ctx *ictx, int num_files, char **files, enum qv_dnd_action action);
// Dropped data of a MIME type: its lines (without empty ones and "#"
// comments) are dropped files. 1 when there was one, 0 when none, -1 for a
// type that is not taken.
int qv_event_drop_mime_data(struct qv_input_ctx *ictx, const char *mime_type, bstr data,
                            enum qv_dnd_action action);
// How much a MIME type is preferred among those offered; -1: not taken.
int qv_event_get_mime_type_score(struct qv_input_ctx *ictx, const char *mime_type);

// Auto-repeat as a back end reports it (rate per second, delay in ms), in
// place of the options until they change again.
void qv_input_set_repeat_info(struct qv_input_ctx *ictx, int rate, int delay);

// An input source with a thread of its own. No program of this system adds
// one.
enum { QV_INPUT_MAX_SOURCES = 10, QV_INPUT_SRC_LINE_SIZE = 16384 };
struct qv_input_src_internal;
struct qv_input_src {
    struct qv_log *log;  // "#N" under the input log
    void *priv;          // the source's own, for its callbacks
    // Set by the loop: cancel makes the loop return soon (called from the
    // thread removing the source), close runs after the thread ended.
    void (*cancel)(struct qv_input_src *src);
    void (*close)(struct qv_input_src *src);
    struct qv_input_src_internal *in;
};
// Starts loop_fn(src, ctx) on a thread named "input" and waits until the
// loop calls qv_input_src_init_done: 0. -1 when the loop returned before
// (the source is removed) or 10 sources exist. Sources are removed when the
// context is freed.
int qv_input_add_thread_src(struct qv_input_ctx *ictx, void *ctx,
                            void (*loop_fn)(struct qv_input_src *src, void *ctx));
void qv_input_src_init_done(struct qv_input_src *src);
// Collects command text into lines and queues each complete one; a line
// longer than the buffer (QV_INPUT_SRC_LINE_SIZE bytes with its newline) is
// dropped up to its end.
void qv_input_src_feed_cmd_text(struct qv_input_src *src, const char *buf, size_t len);

// Keeps the keys and mouse positions fed from now on (up to
// QV_INPUT_MAX_RECORDED_EVENTS of them between two takes) for
// qv_input_take_events; off by default, for code that watches the feeding.
#define QV_INPUT_MAX_RECORDED_EVENTS 4096
void qv_input_record_events(struct qv_input_ctx *ictx, bool on);
// Moves the events recorded since the last call into a new array under
// talloc_ctx; *num receives their count.
struct qv_input_event *qv_input_take_events(struct qv_input_ctx *ictx, void *talloc_ctx, int *num);

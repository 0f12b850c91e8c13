// The input context's state, shared by its parts: bindings and sections,
// key events, the mouse and the command queue. Everything is guarded by the
// context's lock.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "input/input.h"
#include "input/key_names.h"

struct m_config_cache;

struct qv_input_opts {
    char *config_file;
    int ar_delay;
    int ar_rate;
    bool use_alt_gr;
    bool enable_mouse_movements;
    bool vo_key_input;
    bool test;
    bool default_bindings;
    bool builtin_bindings;
    bool builtin_dragging;
    bool preprocess_wheel;
    bool use_media_keys;
    bool touch_emulate_mouse;
    bool tablet_emulate_mouse;
    int doubleclick_time;
    int key_fifo_size;
    int dragging_deadzone;
    bool allow_win_drag;
};

struct qv_cmd_bind_section;

struct qv_cmd_bind {
    int keys[QV_MAX_KEY_DOWN] = {};
    int num_keys = {};
    char *cmd = {};
    char *location = {};
    char *desc = {};
    bool is_builtin = {};
    struct qv_cmd_bind_section *owner = {};
};

struct qv_cmd_bind_section {
    char *owner = {};
    struct qv_cmd_bind *binds = {};
    int num_binds = {};
    char *section = {};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool mouse_area_set = {};
};

struct qv_active_section {
    char *name;
    int flags;
};

struct qv_wheel_axis {
    double lock_acc;
    double unit_acc;
};

struct qv_touch_point {
    int id, x, y;
};

struct qv_input_ctx {
    pthread_mutex_t mutex;
    struct qv_log *log;
    struct qov_global *global;
    struct m_config_cache *opts_cache;
    struct qv_input_opts opts;
    int64_t (*now_ns)(void);  // the clock (tests put their own)

    int ar_state;  // -1 off, 0 waiting for the delay, 1 repeating
    bool media_keys;  // the system media keys are taken
    int64_t last_ar;

    int key_history[QV_MAX_KEY_DOWN];  // newest first
    int current_down_key;
    int64_t last_key_down_time;
    struct qv_cmd *current_down_cmd;

    int last_doubleclick_key_down;
    int64_t last_doubleclick_time;

    bool dragging_button_down;
    int mouse_drag_x, mouse_drag_y;
    int mouse_raw_x, mouse_raw_y;
    int mouse_x, mouse_y;        // of the last mouse move taken from the queue
    int mouse_vo_x, mouse_vo_y;  // last mapped position
    bool mouse_hover;
    char *mouse_section;
    bool mouse_mangle, mouse_src_mangle;
    int dst_x0, dst_y0, dst_x1, dst_y1;
    int src_x0, src_y0, src_x1, src_y1;

    struct qv_wheel_axis wheel[2];  // vertical, horizontal
    int wheel_locked;               // -1 none, else the axis
    int64_t last_wheel_time;

    struct qv_cmd_bind_section **sections;
    int num_sections;
    struct qv_active_section *active_sections;
    int num_active_sections;

    unsigned int mouse_event_counter;

    struct qv_touch_point *touch_points;
    int num_touch_points;
    struct qv_tablet_state tablet;

    struct qv_cmd *cmd_queue_first;

    struct qv_input_src *sources[QV_INPUT_MAX_SOURCES];
    int num_sources;

    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;

    // The record of fed keys and mouse positions, kept only once asked for.
    bool record_events;
    struct qv_input_event *events;
    int num_events;

    // Auto-repeat rate and delay that replace the options', once given.
    bool has_repeat_info;
    int repeat_info_rate, repeat_info_delay;
};

// Bindings (lock held).
struct qv_cmd_bind_section *qv_input_get_section(struct qv_input_ctx *ictx, bstr section);
struct qv_cmd *qv_input_cmd_from_keys(struct qv_input_ctx *ictx, bstr force_section, int code);
// The section holding the best MOUSE_MOVE binding ("default" when none).
struct qv_cmd_bind_section *qv_input_mouse_section(struct qv_input_ctx *ictx);
bool qv_input_in_mouse_area(struct qv_cmd_bind_section *s, int x, int y);
void qv_input_load_builtin_locked(struct qv_input_ctx *ictx);
int qv_input_parse_config_locked(struct qv_input_ctx *ictx, bstr text, const char *location, bool builtin);
bool qv_input_section_active(struct qv_input_ctx *ictx, struct qv_cmd_bind_section *s, int *flags);

// Queue (lock held).
void qv_input_queue_locked(struct qv_input_ctx *ictx, struct qv_cmd *cmd);
int qv_input_queue_count(struct qv_input_ctx *ictx);
void qv_input_wakeup_locked(struct qv_input_ctx *ictx);
void qv_input_update_mouse_section(struct qv_input_ctx *ictx);
// A pointer move fed by another input kind (when mouse movements are on).
void qv_input_set_mouse_pos_locked(struct qv_input_ctx *ictx, int x, int y);
// Clears the touch points (the release-all-touch key).
void qv_input_release_touch_locked(struct qv_input_ctx *ictx);
// Stops every input source (lock not held).
void qv_input_remove_all_sources(struct qv_input_ctx *ictx);
void qv_input_feed_key_locked(struct qv_input_ctx *ictx, int code, double scale, bool force_mouse);

// Key, wheel and mouse events: key states, release emission, double clicks,
// wheel filtering and window dragging.
#include <math.h>
#include <string.h>

#include "common/msg.h"
#include "input/input_internal.h"
#include "ta/ta.h"

static void record_event(struct qv_input_ctx *ictx, struct qv_input_event ev)
{
    if (ictx->record_events && ictx->num_events < QV_INPUT_MAX_RECORDED_EVENTS)
        QV_TARRAY_APPEND(ictx, ictx->events, ictx->num_events, ev);
}

static struct qv_cmd *internal_ignore(struct qv_input_ctx *ictx)
{
    return qv_input_parse_cmd_str(ictx->log, bstr0("ignore"), "<internal>");
}

// Sends the release of the pending command when it is emitted at release,
// otherwise drops it.
static void release_down_cmd(struct qv_input_ctx *ictx, bool drop_current)
{
    struct qv_cmd *cmd = ictx->current_down_cmd;
    ictx->current_down_cmd = nullptr;
    if (cmd && (cmd->key_state & QV_CMD_KEY_EMIT_ON_UP) &&
        (!drop_current || (cmd->def && cmd->def->on_updown))) {
        cmd->key_state = (cmd->key_state & ~QV_CMD_KEY_UPDOWN) | QV_CMD_KEY_IS_UP;
        if (drop_current)
            cmd->key_state |= QV_CMD_KEY_CANCELED;
        memset(ictx->key_history, 0, sizeof(ictx->key_history));
        qv_input_queue_locked(ictx, cmd);
    } else {
        qv_cmd_free(cmd);
    }
}

static void reset_key_state(struct qv_input_ctx *ictx)
{
    ictx->current_down_key = 0;
    ictx->last_key_down_time = 0;
    ictx->ar_state = -1;
}

void qv_input_update_mouse_section(struct qv_input_ctx *ictx)
{
    struct qv_cmd_bind_section *s = qv_input_mouse_section(ictx);
    if (strcmp(s->section, ictx->mouse_section) == 0)
        return;
    QV_TRACE(ictx->log, "input: switch section %s -> %s\n", ictx->mouse_section, s->section);
    char *old = ictx->mouse_section;
    ictx->mouse_section = ta_xstrdup(ictx, s->section);
    struct qv_cmd *leave = qv_input_cmd_from_keys(ictx, bstr0(old), QV_KEY_MOUSE_LEAVE);
    if (leave)
        qv_input_queue_locked(ictx, leave);
    ta_free(old);
}

static void push_history(struct qv_input_ctx *ictx, int code)
{
    memmove(&ictx->key_history[1], &ictx->key_history[0], (QV_MAX_KEY_DOWN - 1) * sizeof(int));
    ictx->key_history[0] = code;
}

// The command of a key, pushed onto the history; null for none, "ignore"
// or a full queue.
static struct qv_cmd *resolve_key(struct qv_input_ctx *ictx, int code)
{
    struct qv_cmd *cmd = qv_input_cmd_from_keys(ictx, bstr0(nullptr), code);
    push_history(ictx, code);
    if (cmd && cmd->def && cmd->def->is_ignore) {
        qv_cmd_free(cmd);
        return nullptr;
    }
    if (cmd && qv_input_queue_count(ictx) >= ictx->opts.key_fifo_size) {
        qv_cmd_free(cmd);
        return nullptr;
    }
    return cmd;
}

static void queue_scaled(struct qv_input_ctx *ictx, struct qv_cmd *cmd, int units, double scale)
{
    memset(ictx->key_history, 0, sizeof(ictx->key_history));
    if (qv_input_is_scalable_cmd(cmd)) {
        cmd->scale = scale;
        cmd->scale_units = units;
        qv_input_queue_locked(ictx, cmd);
        return;
    }
    cmd->scale = 1;
    cmd->scale_units = 1;
    int count = units < 20 ? units : 20;
    for (int n = 1; n < count; n++)
        qv_input_queue_locked(ictx, qv_cmd_clone(nullptr, cmd));
    if (count > 0)
        qv_input_queue_locked(ictx, cmd);
    else
        qv_cmd_free(cmd);
}

static void interpret_key(struct qv_input_ctx *ictx, int code, double scale, int units)
{
    int state = code & (QV_KEY_STATE_DOWN | QV_KEY_STATE_UP);
    code &= ~(QV_KEY_STATE_DOWN | QV_KEY_STATE_UP);
    if (qv_msg_test(ictx->log, QV_MSGL_TRACE)) {
        char *name = qv_input_get_key_name(nullptr, code & ~QV_KEY_STATE_SET_ONLY);
        QV_TRACE(ictx->log, "key code=%#x '%s'%s%s\n", code, name,
                 state == QV_KEY_STATE_DOWN ? " down" : "", state == QV_KEY_STATE_UP ? " up" : "");
        ta_free(name);
    }
    int plain = code & ~(QV_KEY_MODIFIER_MASK | QV_KEY_STATE_SET_ONLY);
    if (QV_KEY_IS_MOUSE_BTN(plain) || QV_KEY_IS_MOUSE_BTN_DBL(plain) || plain == QV_KEY_MOUSE_MOVE) {
        ictx->mouse_event_counter++;
        qv_input_wakeup_locked(ictx);
    }
    bool set_only = code & QV_KEY_STATE_SET_ONLY;
    code &= ~QV_KEY_STATE_SET_ONLY;
    if (state == QV_KEY_STATE_UP) {
        release_down_cmd(ictx, false);
        reset_key_state(ictx);
        qv_input_update_mouse_section(ictx);
        return;
    }
    struct qv_cmd *cmd;
    if (state == QV_KEY_STATE_DOWN) {
        if (ictx->current_down_key == code)
            return;  // the system's own key repeat
        release_down_cmd(ictx, true);
        reset_key_state(ictx);
        cmd = resolve_key(ictx, code);
        ictx->current_down_key = code;
        ictx->last_key_down_time = ictx->now_ns();
        ictx->ar_state = 0;
        if (!cmd) {
            qv_input_wakeup_locked(ictx);
            return;
        }
        cmd->key_state |= QV_CMD_KEY_UPDOWN;
        if ((code & QV_KEY_EMIT_ON_UP) || (cmd->def && cmd->def->on_updown))
            cmd->key_state |= QV_CMD_KEY_EMIT_ON_UP;
        ictx->current_down_cmd = qv_cmd_clone(nullptr, cmd);
        qv_input_wakeup_locked(ictx);
    } else {
        if (ictx->current_down_key == code) {
            release_down_cmd(ictx, false);
            reset_key_state(ictx);
        }
        cmd = resolve_key(ictx, code);
        if (!cmd)
            return;
    }
    bool release_only = (cmd->key_state & QV_CMD_KEY_EMIT_ON_UP) && !(cmd->def && cmd->def->on_updown);
    if (set_only || release_only) {
        qv_cmd_free(cmd);
        return;
    }
    queue_scaled(ictx, cmd, units, scale);
}

// Whole wheel units of a step, or 0 when it is dropped.
static int filter_wheel(struct qv_input_ctx *ictx, int code, double amount)
{
    int axis = (code == QV_WHEEL_UP || code == QV_WHEEL_DOWN) ? 0 : 1;
    double sign = (code == QV_WHEEL_UP || code == QV_WHEEL_LEFT) ? -1 : 1;
    int64_t now = ictx->now_ns();
    if (now - ictx->last_wheel_time > 200000000LL) {
        ictx->wheel_locked = -1;
        ictx->wheel[0].lock_acc = ictx->wheel[1].lock_acc = 0;
    }
    if (now - ictx->last_wheel_time > 500000000LL)
        ictx->wheel[0].unit_acc = ictx->wheel[1].unit_acc = 0;
    ictx->last_wheel_time = now;
    struct qv_wheel_axis *a = &ictx->wheel[axis];
    if (ictx->wheel_locked < 0) {
        a->lock_acc += amount * sign;
        if (sign * a->lock_acc <= 0.125)
            return 0;
        ictx->wheel_locked = axis;
        amount = sign * a->lock_acc;
    } else if (ictx->wheel_locked != axis) {
        return 0;
    }
    a->unit_acc += amount * sign;
    int units = (int)trunc(sign * a->unit_acc);
    a->unit_acc -= units * sign;
    return units;
}

static bool is_mouse_event(int plain)
{
    return QV_KEY_IS_MOUSE_BTN(plain) || QV_KEY_IS_MOUSE_BTN_DBL(plain) || plain == QV_KEY_MOUSE_MOVE ||
           plain == QV_KEY_MOUSE_LEAVE || plain == QV_KEY_MOUSE_ENTER;
}

static void feed_hover(struct qv_input_ctx *ictx, int code)
{
    ictx->mouse_hover = code == QV_KEY_MOUSE_ENTER;
    qv_input_update_mouse_section(ictx);
    struct qv_cmd *cmd = qv_input_cmd_from_keys(ictx, bstr0(nullptr), code);
    if (!cmd)
        cmd = internal_ignore(ictx);
    if (cmd) {
        cmd->key_state |= QV_CMD_KEY_NOTIFY_EVENT;
        qv_input_queue_locked(ictx, cmd);
    }
}

static void handle_clicks(struct qv_input_ctx *ictx, int code)
{
    int state = code & QV_KEY_STATE_MASK;
    int plain = code & ~(QV_KEY_STATE_MASK | QV_KEY_MODIFIER_MASK);
    if (state == QV_KEY_STATE_UP && plain == QV_MBTN_LEFT)
        ictx->dragging_button_down = false;
    if (state != QV_KEY_STATE_DOWN || !(plain == QV_MBTN_LEFT || plain == QV_MBTN_MID || plain == QV_MBTN_RIGHT))
        return;
    int64_t now = ictx->now_ns();
    if (ictx->last_doubleclick_key_down == code &&
        now - ictx->last_doubleclick_time < (int64_t)ictx->opts.doubleclick_time * 1000000) {
        int dbl = QV_MBTN_LEFT_DBL + (plain - QV_MBTN_LEFT);
        interpret_key(ictx, dbl | (code & QV_KEY_MODIFIER_MASK), 1, 1);
        ictx->last_doubleclick_key_down = 0;
        ictx->last_doubleclick_time = 0;
        return;
    }
    if (plain == QV_MBTN_LEFT && ictx->opts.allow_win_drag) {
        bool blocked = false;
        for (int n = 0; n < ictx->num_active_sections; n++) {
            struct qv_active_section *as = &ictx->active_sections[n];
            struct qv_cmd_bind_section *s = qv_input_get_section(ictx, bstr0(as->name));
            if (!(as->flags & QV_INPUT_ALLOW_VO_DRAGGING) && qv_input_in_mouse_area(s, ictx->mouse_vo_x, ictx->mouse_vo_y))
                blocked = true;
        }
        if (!blocked) {
            ictx->dragging_button_down = true;
            ictx->mouse_drag_x = ictx->mouse_raw_x;
            ictx->mouse_drag_y = ictx->mouse_raw_y;
        }
    }
    ictx->last_doubleclick_key_down = code;
    ictx->last_doubleclick_time = now;
}

void qv_input_feed_key_locked(struct qv_input_ctx *ictx, int code, double scale, bool force_mouse)
{
    code = qv_normalize_keycode(code);
    record_event(ictx, (struct qv_input_event){.kind = QV_INPUT_EVENT_KEY, .code = code});
    // Key sources that read the event record rely on a wakeup per key, also
    // for the keys that stop below.
    qv_input_wakeup_locked(ictx);
    int plain = code & ~(QV_KEY_STATE_MASK | QV_KEY_MODIFIER_MASK | QV_KEY_STATE_SET_ONLY);
    if (code == QV_TOUCH_RELEASE_ALL) {
        QV_TRACE(ictx->log, "release all touch\n");
        qv_input_release_touch_locked(ictx);
        return;
    }
    if (code == QV_INPUT_RELEASE_ALL) {
        QV_TRACE(ictx->log, "release all\n");
        release_down_cmd(ictx, false);
        memset(ictx->key_history, 0, sizeof(ictx->key_history));
        reset_key_state(ictx);
        qv_input_update_mouse_section(ictx);
        return;
    }
    if (!ictx->opts.enable_mouse_movements && !force_mouse && is_mouse_event(plain))
        return;
    if (plain == QV_KEY_MOUSE_LEAVE || plain == QV_KEY_MOUSE_ENTER) {
        feed_hover(ictx, plain);
        return;
    }
    if (QV_KEY_IS_MOUSE_BTN_DBL(plain) && !force_mouse && ictx->opts.doubleclick_time)
        return;
    int units = 1;
    if (QV_KEY_IS_WHEEL(plain) && ictx->opts.preprocess_wheel) {
        units = filter_wheel(ictx, plain, scale);
        if (!units)
            return;
    }
    interpret_key(ictx, code, scale, units);
    handle_clicks(ictx, code);
}

static void feed_key(struct qv_input_ctx *ictx, int code, double scale, bool force_mouse)
{
    pthread_mutex_lock(&ictx->mutex);
    qv_input_feed_key_locked(ictx, code, scale, force_mouse);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_put_key(struct qv_input_ctx *ictx, int code)
{
    feed_key(ictx, code, 1, false);
}

void qv_input_put_key_artificial(struct qv_input_ctx *ictx, int code, double scale)
{
    if (scale != 0)
        feed_key(ictx, code, scale, true);
}

void qv_input_put_wheel(struct qv_input_ctx *ictx, int code, double amount)
{
    if (amount != 0)
        feed_key(ictx, code, amount, false);
}

void qv_input_put_key_utf8(struct qv_input_ctx *ictx, int mods, bstr t)
{
    pthread_mutex_lock(&ictx->mutex);
    while (t.len) {
        int code = bstr_decode_utf8(t, &t);
        if (code < 0)
            break;
        qv_input_feed_key_locked(ictx, code | mods, 1, false);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

static void start_dragging_if_moved(struct qv_input_ctx *ictx)
{
    if (!ictx->dragging_button_down || !ictx->opts.builtin_dragging)
        return;
    int dz = ictx->opts.dragging_deadzone;
    if (abs(ictx->mouse_raw_x - ictx->mouse_drag_x) < dz && abs(ictx->mouse_raw_y - ictx->mouse_drag_y) < dz)
        return;
    ictx->dragging_button_down = false;
    release_down_cmd(ictx, true);
    reset_key_state(ictx);
    qv_input_update_mouse_section(ictx);
    ictx->last_doubleclick_time = 0;
    qv_input_queue_locked(ictx, qv_input_parse_cmd_str(ictx->log, bstr0("begin-vo-dragging"), "<internal>"));
}

static void queue_mouse_move(struct qv_input_ctx *ictx)
{
    struct qv_cmd *cmd = qv_input_cmd_from_keys(ictx, bstr0(nullptr), QV_KEY_MOUSE_MOVE);
    if (!cmd)
        cmd = internal_ignore(ictx);
    if (!cmd)
        return;
    cmd->key_state |= QV_CMD_KEY_MOUSE_MOVE | QV_CMD_KEY_NOTIFY_EVENT;
    cmd->mouse_x = ictx->mouse_vo_x;
    cmd->mouse_y = ictx->mouse_vo_y;
    struct qv_cmd **last = &ictx->cmd_queue_first;
    while (*last && (*last)->queue_next)
        last = &(*last)->queue_next;
    if (*last && ((*last)->key_state & QV_CMD_KEY_MOUSE_MOVE)) {
        qv_cmd_free(*last);  // only the newest position counts
        *last = nullptr;
    } else if (qv_input_queue_count(ictx) >= ictx->opts.key_fifo_size) {
        qv_cmd_free(cmd);
        return;
    }
    qv_input_queue_locked(ictx, cmd);
}

static void set_mouse_pos_locked(struct qv_input_ctx *ictx, int x, int y, bool quiet)
{
    QV_TRACE(ictx->log, "mouse move %d/%d\n", x, y);
    record_event(ictx, (struct qv_input_event){.kind = QV_INPUT_EVENT_MOUSE_POS, .x = x, .y = y});
    if (x == ictx->mouse_raw_x && y == ictx->mouse_raw_y)
        return;
    ictx->mouse_raw_x = x;
    ictx->mouse_raw_y = y;
    if (ictx->mouse_mangle) {
        x = (x < ictx->dst_x0 ? ictx->dst_x0 : x > ictx->dst_x1 ? ictx->dst_x1 : x) - ictx->dst_x0;
        y = (y < ictx->dst_y0 ? ictx->dst_y0 : y > ictx->dst_y1 ? ictx->dst_y1 : y) - ictx->dst_y0;
        if (ictx->mouse_src_mangle && ictx->dst_x1 != ictx->dst_x0 && ictx->dst_y1 != ictx->dst_y0) {
            x = (int)(ictx->src_x0 + (double)x / (ictx->dst_x1 - ictx->dst_x0) * (ictx->src_x1 - ictx->src_x0));
            y = (int)(ictx->src_y0 + (double)y / (ictx->dst_y1 - ictx->dst_y0) * (ictx->src_y1 - ictx->src_y0));
        }
        QV_TRACE(ictx->log, "-> %d/%d\n", x, y);
    }
    if (!quiet)
        ictx->mouse_event_counter++;
    ictx->mouse_vo_x = x;
    ictx->mouse_vo_y = y;
    qv_input_update_mouse_section(ictx);
    queue_mouse_move(ictx);
    start_dragging_if_moved(ictx);
}

void qv_input_set_mouse_pos(struct qv_input_ctx *ictx, int x, int y, bool quiet)
{
    pthread_mutex_lock(&ictx->mutex);
    if (ictx->opts.enable_mouse_movements)
        set_mouse_pos_locked(ictx, x, y, quiet);
    qv_input_wakeup_locked(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_mouse_pos_artificial(struct qv_input_ctx *ictx, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    set_mouse_pos_locked(ictx, x, y, false);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_mouse_pos_locked(struct qv_input_ctx *ictx, int x, int y)
{
    if (ictx->opts.enable_mouse_movements)
        set_mouse_pos_locked(ictx, x, y, false);
}

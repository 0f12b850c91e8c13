// Touch points and tablet state of the input context. The first touch point
// and the tablet tool may act as the mouse; every change queues a notifying
// "ignore" so that the touch-pos and tablet-pos properties are re-read.
#include <string.h>

#include "common/msg.h"
#include "input/input_internal.h"
#include "input/key_names.h"
#include "ta/ta.h"

namespace {

void notify_change(qv_input_ctx *ictx)
{
    qv_cmd *cmd = qv_input_parse_cmd_str(ictx->log, bstr0("ignore"), "<internal>");
    if (cmd) {
        cmd->key_state |= QV_CMD_KEY_NOTIFY_EVENT;
        qv_input_queue_locked(ictx, cmd);
    }
}

int find_touch_point(qv_input_ctx *ictx, int id)
{
    for (int n = 0; n < ictx->num_touch_points; n++) {
        if (ictx->touch_points[n].id == id)
            return n;
    }
    return -1;
}

void update_touch_point_locked(qv_input_ctx *ictx, int index, int id, int x, int y)
{
    QV_TRACE(ictx->log, "Touch point %d update (id %d) %d/%d\n", index, id, x, y);
    qv_touch_point *p = &ictx->touch_points[index];
    if (p->x == x && p->y == y)
        return;
    p->x = x;
    p->y = y;
    if (index == 0 && ictx->opts.touch_emulate_mouse)
        qv_input_set_mouse_pos_locked(ictx, x, y);
    notify_change(ictx);
}

// The tablet tool acts as the mouse only while it is near the tablet.
bool tablet_emulates(qv_input_ctx *ictx)
{
    return ictx->opts.tablet_emulate_mouse && ictx->tablet.tool_in_proximity;
}

const char *pressed_text(int state)
{
    return state == QV_KEY_STATE_DOWN ? "pressed" : "released";
}

} // namespace

void qv_input_release_touch_locked(qv_input_ctx *ictx)
{
    ictx->num_touch_points = 0;
}

void qv_input_add_touch_point(qv_input_ctx *ictx, int id, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    int index = find_touch_point(ictx, id);
    if (index >= 0) {
        QV_WARN(ictx->log, "Touch point %d (id %d) already exists! Treat as update.\n", index, id);
        update_touch_point_locked(ictx, index, id, x, y);
    } else {
        QV_TRACE(ictx->log, "Touch point %d add (id %d) %d/%d\n", ictx->num_touch_points, id, x, y);
        qv_touch_point p = {.id = id, .x = x, .y = y};
        QV_TARRAY_APPEND(ictx, ictx->touch_points, ictx->num_touch_points, p);
        if (ictx->num_touch_points == 1 && ictx->opts.touch_emulate_mouse) {
            qv_input_set_mouse_pos_locked(ictx, x, y);
            qv_input_feed_key_locked(ictx, QV_MBTN_LEFT | QV_KEY_STATE_DOWN, 1, false);
        }
        notify_change(ictx);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_update_touch_point(qv_input_ctx *ictx, int id, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    int index = find_touch_point(ictx, id);
    if (index >= 0)
        update_touch_point_locked(ictx, index, id, x, y);
    else
        QV_WARN(ictx->log, "Touch point id %d does not exist!\n", id);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_remove_touch_point(qv_input_ctx *ictx, int id)
{
    pthread_mutex_lock(&ictx->mutex);
    int index = find_touch_point(ictx, id);
    if (index >= 0) {
        QV_TRACE(ictx->log, "Touch point %d remove (id %d)\n", index, id);
        memmove(&ictx->touch_points[index], &ictx->touch_points[index + 1],
                (ictx->num_touch_points - index - 1) * sizeof(ictx->touch_points[0]));
        ictx->num_touch_points--;
        if (ictx->num_touch_points == 0 && ictx->opts.touch_emulate_mouse)
            qv_input_feed_key_locked(ictx, QV_MBTN_LEFT | QV_KEY_STATE_UP, 1, false);
        notify_change(ictx);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

int qv_input_get_touch_pos(qv_input_ctx *ictx, int max, int *xs, int *ys, int *ids)
{
    pthread_mutex_lock(&ictx->mutex);
    int num = ictx->num_touch_points;
    for (int n = 0; n < num && n < max; n++) {
        xs[n] = ictx->touch_points[n].x;
        ys[n] = ictx->touch_points[n].y;
        ids[n] = ictx->touch_points[n].id;
    }
    pthread_mutex_unlock(&ictx->mutex);
    return num;
}

void qv_input_set_tablet_tool_in_proximity(qv_input_ctx *ictx, bool in)
{
    pthread_mutex_lock(&ictx->mutex);
    QV_TRACE(ictx->log, "tablet tool proximity %s\n", in ? "in" : "out");
    ictx->tablet.tool_in_proximity = in;
    if (!in) {
        ictx->tablet.tool_tip = false;
        memset(ictx->tablet.tool_stylus_btn, 0, sizeof(ictx->tablet.tool_stylus_btn));
    }
    notify_change(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

static void set_tool_tip(qv_input_ctx *ictx, bool down)
{
    pthread_mutex_lock(&ictx->mutex);
    QV_TRACE(ictx->log, "tablet tool %s\n", down ? "down" : "up");
    ictx->tablet.tool_tip = down;
    if (tablet_emulates(ictx))
        qv_input_feed_key_locked(ictx, QV_MBTN_LEFT | (down ? QV_KEY_STATE_DOWN : QV_KEY_STATE_UP), 1, false);
    notify_change(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_tablet_tool_down(qv_input_ctx *ictx)
{
    set_tool_tip(ictx, true);
}

void qv_input_tablet_tool_up(qv_input_ctx *ictx)
{
    set_tool_tip(ictx, false);
}

void qv_input_tablet_tool_button(qv_input_ctx *ictx, int key, int state)
{
    static const int mouse_keys[3] = {QV_MBTN_MID, QV_MBTN_RIGHT, QV_MBTN_BACK};
    int index = key - (QV_KEY_TABLET_TIP + 1);
    if (index < 0 || index > 2)
        return;
    pthread_mutex_lock(&ictx->mutex);
    char *name = qv_input_get_key_name(nullptr, key);
    QV_TRACE(ictx->log, "tablet tool button %s %s%s \n", name, pressed_text(state), "");
    ta_free(name);
    ictx->tablet.tool_stylus_btn[index] = state == QV_KEY_STATE_DOWN;
    if (tablet_emulates(ictx))
        qv_input_feed_key_locked(ictx, mouse_keys[index] | state, 1, false);
    notify_change(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_tablet_pad_focus(qv_input_ctx *ictx, bool focus, int num_buttons)
{
    pthread_mutex_lock(&ictx->mutex);
    QV_TRACE(ictx->log, "tablet pad focus %s\n", focus ? "enter" : "leave");
    ictx->tablet.pad_focus = focus;
    ictx->tablet.pad_btns_count = num_buttons;
    if (!focus)
        memset(ictx->tablet.pad_btns, 0, sizeof(ictx->tablet.pad_btns));
    notify_change(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_tablet_pad_button(qv_input_ctx *ictx, int index, int state)
{
    pthread_mutex_lock(&ictx->mutex);
    QV_TRACE(ictx->log, "tablet pad button %d %s%s \n", index, pressed_text(state), "");
    if (index < 0 || index >= QV_INPUT_MAX_PAD_BUTTONS) {
        QV_WARN(ictx->log, "Tablet pad button %d outside of range!\n", index);
    } else {
        ictx->tablet.pad_btns[index] = state == QV_KEY_STATE_DOWN;
        notify_change(ictx);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_tablet_pos(qv_input_ctx *ictx, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    QV_TRACE(ictx->log, "tablet tool position %d/%d \n", x, y);
    ictx->tablet.x = x;
    ictx->tablet.y = y;
    if (tablet_emulates(ictx))
        qv_input_set_mouse_pos_locked(ictx, x, y);
    notify_change(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

qv_tablet_state qv_input_get_tablet_pos(qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    qv_tablet_state s = ictx->tablet;
    pthread_mutex_unlock(&ictx->mutex);
    return s;
}

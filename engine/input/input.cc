// The input context: keys and mouse state fed by key sources, and the queue
// of commands they issue.
#include "input/input.h"

#include <pthread.h>
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "ta/ta.h"

#define MAX_KEYS_DOWN 16

struct qv_input_ctx {
    pthread_mutex_t mutex;
    struct qv_log *log;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
    bool mouse_buttons;
    bool mouse_movements;

    int key_down[MAX_KEYS_DOWN];
    int num_key_down;
    int mouse_x, mouse_y;

    struct qv_cmd **cmds;
    int num_cmds;

    struct qv_input_event *events;
    int num_events;
};

static void destroy_input(void *ptr)
{
    struct qv_input_ctx *ictx = (struct qv_input_ctx *)ptr;
    pthread_mutex_destroy(&ictx->mutex);
}

struct qv_input_ctx *qv_input_init(void *talloc_ctx, struct qv_log *log)
{
    struct qv_input_ctx *ictx = ta_xnew(talloc_ctx, struct qv_input_ctx);
    qv_mutex_init(&ictx->mutex);
    ta_set_destructor(ictx, destroy_input);
    ictx->log = log ? log : qv_null_log;
    ictx->mouse_buttons = true;
    ictx->mouse_movements = true;
    return ictx;
}

void qv_input_set_wakeup_cb(struct qv_input_ctx *ictx, void (*wakeup_cb)(void *ctx), void *ctx)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->wakeup_cb = wakeup_cb;
    ictx->wakeup_ctx = ctx;
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_mouse_options(struct qv_input_ctx *ictx, bool buttons, bool movements)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->mouse_buttons = buttons;
    ictx->mouse_movements = movements;
    pthread_mutex_unlock(&ictx->mutex);
}

static void record_event(struct qv_input_ctx *ictx, struct qv_input_event ev)
{
    QV_TARRAY_APPEND(ictx, ictx->events, ictx->num_events, ev);
}

static void wakeup(struct qv_input_ctx *ictx)
{
    if (ictx->wakeup_cb)
        ictx->wakeup_cb(ictx->wakeup_ctx);
}

static void release_key(struct qv_input_ctx *ictx, int code)
{
    for (int n = 0; n < ictx->num_key_down; n++) {
        if (ictx->key_down[n] == code) {
            memmove(&ictx->key_down[n], &ictx->key_down[n + 1],
                    (ictx->num_key_down - n - 1) * sizeof(ictx->key_down[0]));
            ictx->num_key_down--;
            return;
        }
    }
}

// Feeds one key (lock held).
static void feed_key(struct qv_input_ctx *ictx, int code)
{
    int unmod = code & ~(QV_KEY_MODIFIER_MASK | QV_KEY_STATE_MASK);
    if (QV_KEY_IS_MOUSE_BTN(unmod) && !ictx->mouse_buttons)
        return;
    record_event(ictx, (struct qv_input_event){.kind = QV_INPUT_EVENT_KEY, .code = code});
    if (code == QV_INPUT_RELEASE_ALL) {
        qv_msg(ictx->log, QV_MSGL_TRACE, "release all\n");
        ictx->num_key_down = 0;
    } else if (code & QV_KEY_STATE_DOWN) {
        int key = code & ~QV_KEY_STATE_DOWN;
        release_key(ictx, key);
        if (ictx->num_key_down < MAX_KEYS_DOWN)
            ictx->key_down[ictx->num_key_down++] = key;
    } else if (code & QV_KEY_STATE_UP) {
        release_key(ictx, code & ~QV_KEY_STATE_UP);
    }
    wakeup(ictx);
}

void qv_input_put_key(struct qv_input_ctx *ictx, int code)
{
    pthread_mutex_lock(&ictx->mutex);
    feed_key(ictx, code);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_put_key_utf8(struct qv_input_ctx *ictx, int mods, bstr t)
{
    if (!t.len)
        return;
    pthread_mutex_lock(&ictx->mutex);
    while (t.len) {
        int code = bstr_decode_utf8(t, &t);
        if (code < 0)
            break;
        feed_key(ictx, code | mods);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_mouse_pos(struct qv_input_ctx *ictx, int x, int y, bool quiet)
{
    (void)quiet;
    pthread_mutex_lock(&ictx->mutex);
    if (ictx->mouse_movements) {
        ictx->mouse_x = x;
        ictx->mouse_y = y;
        record_event(ictx, (struct qv_input_event){.kind = QV_INPUT_EVENT_MOUSE_POS, .x = x, .y = y});
        wakeup(ictx);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_get_mouse_pos(struct qv_input_ctx *ictx, int *x, int *y)
{
    pthread_mutex_lock(&ictx->mutex);
    *x = ictx->mouse_x;
    *y = ictx->mouse_y;
    pthread_mutex_unlock(&ictx->mutex);
}

int qv_input_num_keys_down(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    int n = ictx->num_key_down;
    pthread_mutex_unlock(&ictx->mutex);
    return n;
}

struct qv_cmd *qv_input_parse_cmd(struct qv_input_ctx *ictx, bstr str, const char *location)
{
    return qv_input_parse_cmd_str(ictx->log, str, location);
}

bool qv_input_queue_cmd(struct qv_input_ctx *ictx, struct qv_cmd *cmd)
{
    if (!cmd)
        return false;
    pthread_mutex_lock(&ictx->mutex);
    ta_set_parent(cmd, ictx);
    QV_TARRAY_APPEND(ictx, ictx->cmds, ictx->num_cmds, cmd);
    wakeup(ictx);
    pthread_mutex_unlock(&ictx->mutex);
    return true;
}

struct qv_cmd *qv_input_read_cmd(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    struct qv_cmd *cmd = nullptr;
    if (ictx->num_cmds) {
        cmd = ictx->cmds[0];
        memmove(&ictx->cmds[0], &ictx->cmds[1], (ictx->num_cmds - 1) * sizeof(ictx->cmds[0]));
        ictx->num_cmds--;
        ta_set_parent(cmd, nullptr);
    }
    pthread_mutex_unlock(&ictx->mutex);
    return cmd;
}

struct qv_input_event *qv_input_take_events(struct qv_input_ctx *ictx, void *talloc_ctx, int *num)
{
    pthread_mutex_lock(&ictx->mutex);
    struct qv_input_event *events = ictx->events;
    *num = ictx->num_events;
    if (events)
        ta_set_parent(events, talloc_ctx);
    ictx->events = nullptr;
    ictx->num_events = 0;
    pthread_mutex_unlock(&ictx->mutex);
    return events;
}

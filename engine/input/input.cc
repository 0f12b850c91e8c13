// The input context: its lifetime, options, the command queue with
// auto-repeat, and the mouse state.
#include "input/input.h"

#include <math.h>
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "input/input_internal.h"
#include "input/input_options.h"
#include "options/m_config_core.h"
#include "osdep/mac/app_bridge.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

static void destroy_input(void *ptr)
{
    struct qv_input_ctx *ictx = (struct qv_input_ctx *)ptr;
    qv_input_remove_all_sources(ictx);
    while (struct qv_cmd *cmd = ictx->cmd_queue_first) {
        ictx->cmd_queue_first = cmd->queue_next;
        qv_cmd_free(cmd);
    }
    qv_cmd_free(ictx->current_down_cmd);
    if (ictx->media_keys)
        cocoa_uninit_media_keys();
    pthread_mutex_destroy(&ictx->mutex);
}

struct qv_input_ctx *qv_input_init(void *talloc_ctx, struct qv_log *log)
{
    struct qv_input_ctx *ictx = ta_xnew(talloc_ctx, struct qv_input_ctx);
    qv_mutex_init(&ictx->mutex);
    ta_set_destructor(ictx, destroy_input);
    ictx->log = log ? log : qv_null_log;
    ictx->opts = qv_input_opts_defaults;
    ictx->now_ns = qv_time_ns;
    ictx->ar_state = -1;
    ictx->wheel_locked = -1;
    ictx->mouse_section = ta_xstrdup(ictx, "default");
    qv_input_enable_section(ictx, (char *)"default", QV_INPUT_ALLOW_VO_DRAGGING | QV_INPUT_ALLOW_HIDE_CURSOR);
    return ictx;
}

static void apply_repeat_info(struct qv_input_ctx *ictx)
{
    if (!ictx->has_repeat_info)
        return;
    ictx->opts.ar_rate = ictx->repeat_info_rate;
    ictx->opts.ar_delay = ictx->repeat_info_delay;
}

void qv_input_attach_options(struct qv_input_ctx *ictx, struct qov_global *global)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->global = global;
    ictx->opts_cache = m_config_cache_alloc(ictx, global, &input_config);
    ictx->opts = *(struct qv_input_opts *)ictx->opts_cache->opts;
    apply_repeat_info(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_update_opts(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    if (ictx->opts_cache && m_config_cache_update(ictx->opts_cache)) {
        ictx->opts = *(struct qv_input_opts *)ictx->opts_cache->opts;
        apply_repeat_info(ictx);
    }
    // The system media keys follow the option of a player's context (one
    // attached to options); a bare context never takes them.
    if (ictx->opts_cache && ictx->opts.use_media_keys != ictx->media_keys) {
        ictx->media_keys = ictx->opts.use_media_keys;
        if (ictx->media_keys)
            cocoa_init_media_keys();
        else
            cocoa_uninit_media_keys();
    }
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_repeat_info(struct qv_input_ctx *ictx, int rate, int delay)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->has_repeat_info = true;
    ictx->repeat_info_rate = rate;
    ictx->repeat_info_delay = delay;
    apply_repeat_info(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_wakeup_cb(struct qv_input_ctx *ictx, void (*wakeup_cb)(void *ctx), void *ctx)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->wakeup_cb = wakeup_cb;
    ictx->wakeup_ctx = ctx;
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_wakeup_locked(struct qv_input_ctx *ictx)
{
    if (ictx->wakeup_cb)
        ictx->wakeup_cb(ictx->wakeup_ctx);
}

void qv_input_wakeup(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    qv_input_wakeup_locked(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

int qv_input_queue_count(struct qv_input_ctx *ictx)
{
    int n = 0;
    for (struct qv_cmd *c = ictx->cmd_queue_first; c; c = c->queue_next)
        n++;
    return n;
}

void qv_input_queue_locked(struct qv_input_ctx *ictx, struct qv_cmd *cmd)
{
    struct qv_cmd **p = &ictx->cmd_queue_first;
    while (*p)
        p = &(*p)->queue_next;
    cmd->queue_next = nullptr;
    *p = cmd;
    qv_input_wakeup_locked(ictx);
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
    qv_input_queue_locked(ictx, cmd);
    pthread_mutex_unlock(&ictx->mutex);
    return true;
}

void qv_input_run_cmd(struct qv_input_ctx *ictx, const char **cmd)
{
    qv_input_queue_cmd(ictx, qv_input_parse_cmd_strv(ictx->log, cmd));
}

// A due auto-repeat of the command of the key held down, or null.
static struct qv_cmd *check_autorepeat(struct qv_input_ctx *ictx)
{
    const struct qv_input_opts *o = &ictx->opts;
    if (o->ar_rate <= 0 || !ictx->current_down_cmd || !ictx->current_down_key ||
        (ictx->current_down_key & QV_NO_REPEAT_KEY) || !qv_input_is_repeatable_cmd(ictx->current_down_cmd))
        ictx->ar_state = -1;
    if (ictx->ar_state < 0)
        return nullptr;
    int64_t now = ictx->now_ns();
    int64_t period = 1000000000LL / o->ar_rate;
    if (now - ictx->last_ar > 2000000000LL)
        ictx->last_ar = now;
    int64_t due;
    if (ictx->ar_state == 0) {
        due = ictx->last_key_down_time + (int64_t)o->ar_delay * 1000000;
        if (now < due)
            return nullptr;
        ictx->ar_state = 1;
    } else {
        due = ictx->last_ar + period;
        if (now < due)
            return nullptr;
    }
    ictx->last_ar = due;
    struct qv_cmd *ret = qv_cmd_clone(nullptr, ictx->current_down_cmd);
    ret->key_state |= QV_CMD_KEY_REPEATED;
    return ret;
}

struct qv_cmd *qv_input_read_cmd(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    struct qv_cmd *cmd = ictx->cmd_queue_first;
    if (cmd) {
        ictx->cmd_queue_first = cmd->queue_next;
        cmd->queue_next = nullptr;
        if (cmd->key_state & QV_CMD_KEY_MOUSE_MOVE) {
            ictx->mouse_x = cmd->mouse_x;
            ictx->mouse_y = cmd->mouse_y;
        }
    } else {
        cmd = check_autorepeat(ictx);
    }
    pthread_mutex_unlock(&ictx->mutex);
    return cmd;
}

double qv_input_get_delay(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    double delay = INFINITY;
    const struct qv_input_opts *o = &ictx->opts;
    if (ictx->current_down_key && ictx->ar_state >= 0 && o->ar_rate > 0)
        delay = fmin(1.0 / o->ar_rate, o->ar_delay / 1000.0);
    pthread_mutex_unlock(&ictx->mutex);
    return delay;
}

void qv_input_get_mouse_pos(struct qv_input_ctx *ictx, int *x, int *y)
{
    pthread_mutex_lock(&ictx->mutex);
    *x = ictx->mouse_x;
    *y = ictx->mouse_y;
    pthread_mutex_unlock(&ictx->mutex);
}

bool qv_input_get_mouse_hover(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    bool hover = ictx->mouse_hover;
    pthread_mutex_unlock(&ictx->mutex);
    return hover;
}

void qv_input_set_mouse_transform(struct qv_input_ctx *ictx, const int *dst, const int *src)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->mouse_mangle = dst || src;
    if (dst)
        ictx->dst_x0 = dst[0], ictx->dst_y0 = dst[1], ictx->dst_x1 = dst[2], ictx->dst_y1 = dst[3];
    ictx->mouse_src_mangle = !!src;
    if (src)
        ictx->src_x0 = src[0], ictx->src_y0 = src[1], ictx->src_x1 = src[2], ictx->src_y1 = src[3];
    pthread_mutex_unlock(&ictx->mutex);
}

// Whether (x, y) lies in the area of an active section that lacks flag.
static bool in_area_without_flag(struct qv_input_ctx *ictx, int x, int y, int flag)
{
    for (int n = 0; n < ictx->num_active_sections; n++) {
        struct qv_active_section *as = &ictx->active_sections[n];
        struct qv_cmd_bind_section *s = qv_input_get_section(ictx, bstr0(as->name));
        if (!(as->flags & flag) && qv_input_in_mouse_area(s, x, y))
            return true;
    }
    return false;
}

bool qv_input_test_dragging(struct qv_input_ctx *ictx, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    bool r = !ictx->opts.allow_win_drag || in_area_without_flag(ictx, x, y, QV_INPUT_ALLOW_VO_DRAGGING);
    pthread_mutex_unlock(&ictx->mutex);
    return r;
}

bool qv_input_test_mouse_active(struct qv_input_ctx *ictx, int x, int y)
{
    pthread_mutex_lock(&ictx->mutex);
    bool r = in_area_without_flag(ictx, x, y, QV_INPUT_ALLOW_HIDE_CURSOR);
    pthread_mutex_unlock(&ictx->mutex);
    return r;
}

unsigned int qv_input_get_mouse_event_counter(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    if (in_area_without_flag(ictx, ictx->mouse_x, ictx->mouse_y, QV_INPUT_ALLOW_HIDE_CURSOR))
        ictx->mouse_event_counter++;
    unsigned int r = ictx->mouse_event_counter;
    pthread_mutex_unlock(&ictx->mutex);
    return r;
}

void qv_input_record_events(struct qv_input_ctx *ictx, bool on)
{
    pthread_mutex_lock(&ictx->mutex);
    ictx->record_events = on;
    pthread_mutex_unlock(&ictx->mutex);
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

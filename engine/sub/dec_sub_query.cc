// The subtitle decoder wrapper's queries from renderers and properties, and
// its control requests.
#include <string.h>

#include "common/common.h"
#include "filters/f_decoder_wrapper.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "sub/dec_sub_priv.h"
#include "ta/ta.h"

// Converts a video time, remembers it and switches segments; under the lock.
static double query_time(struct dec_sub *sub, double video_pts)
{
    double t = sub_pts_to_subtitle(sub, video_pts);
    sub->last_vo_pts = t;
    sub_update_segment(sub);
    return t;
}

struct sub_bitmaps *sub_get_bitmaps(struct dec_sub *sub, struct osd_res dim, int format, double video_pts)
{
    pthread_mutex_lock(&sub->lock);
    double t = query_time(sub, video_pts);
    struct sub_bitmaps *res = nullptr;
    if ((sub->end == QV_NOPTS_VALUE || t < sub->end) && sub->sd->driver->get_bitmaps)
        res = sub->sd->driver->get_bitmaps(sub->sd, dim, format, t);
    pthread_mutex_unlock(&sub->lock);
    return res;
}

char *sub_get_text(struct dec_sub *sub, double video_pts, enum sd_text_type type)
{
    pthread_mutex_lock(&sub->lock);
    double t = query_time(sub, video_pts);
    char *text = sub->sd->driver->get_text ? sub->sd->driver->get_text(sub->sd, t, type) : nullptr;
    pthread_mutex_unlock(&sub->lock);
    return text;
}

void sub_get_times(struct dec_sub *sub, double video_pts, double *start, double *end)
{
    pthread_mutex_lock(&sub->lock);
    double t = query_time(sub, video_pts);
    struct sub_times res = {QV_NOPTS_VALUE, QV_NOPTS_VALUE};
    if (sub->sd->driver->get_times)
        res = sub->sd->driver->get_times(sub->sd, t);
    *start = res.start;
    *end = res.end;
    pthread_mutex_unlock(&sub->lock);
}

char *sub_ass_get_extradata(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    char *data = nullptr;
    if (sub->codec->codec && strcmp(sub->codec->codec, "ass") == 0 && sub->codec->extradata)
        data = ta_xstrndup(nullptr, (char *)sub->codec->extradata, sub->codec->extradata_size);
    pthread_mutex_unlock(&sub->lock);
    return data;
}

static int driver_control(struct dec_sub *sub, enum sd_ctrl cmd, void *arg)
{
    if (!sub->sd->driver->control)
        return CONTROL_UNKNOWN;
    return sub->sd->driver->control(sub->sd, cmd, arg);
}

int sub_control(struct dec_sub *sub, enum sd_ctrl cmd, void *arg)
{
    int r = CONTROL_UNKNOWN;
    pthread_mutex_lock(&sub->lock);
    switch (cmd) {
    case SD_CTRL_SUB_STEP: {
        double *in = (double *)arg;
        double step[2] = {sub_pts_to_subtitle(sub, in[0]), in[1]};
        r = driver_control(sub, cmd, step);
        if (r == CONTROL_OK)
            in[0] = sub_pts_from_subtitle(sub, step[0]);
        break;
    }
    case SD_CTRL_SET_VIDEO_DEF_FPS:
        sub->video_fps = *(double *)arg;
        sub_update_speed(sub);
        break;
    case SD_CTRL_UPDATE_OPTS: {
        uint64_t flags = *(uint64_t *)arg;
        if (m_config_cache_update(sub->opts_cache))
            sub_update_speed(sub);
        m_config_cache_update(sub->shared_opts_cache);
        if (flags & UPDATE_SUB_HARD)
            sub->preload_attempted = false;
        r = driver_control(sub, cmd, arg);
        break;
    }
    default:
        r = driver_control(sub, cmd, arg);
    }
    pthread_mutex_unlock(&sub->lock);
    return r;
}

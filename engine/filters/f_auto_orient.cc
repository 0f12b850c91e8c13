// "autorotate" and "autovflip": insert a "rotate" or "vflip" filter for video
// whose parameters ask for a rotation or a vertical flip that the video
// output cannot do by itself. Both follow one rule, with their own property,
// filter and messages.
#include <math.h>
#include <stdio.h>

#include "common/msg.h"
#include "filters/f_auto_common.h"
#include "filters/f_auto_filters.h"
#include "filters/f_swscale.h"
#include "filters/filter_internal.h"
#include "filters/user_filters.h"
#include "misc/qv_assert.h"
#include "video/image.h"

namespace {

struct orient_priv {
    qv_subfilter sub;
    int prev_value;  // the property of the last frame, -1 at creation
    int prev_imgfmt;
    int target_value;  // what frames leave with
};

struct orient_kind {
    qv_filter_info info;
    int (*get)(const qv_image *img);
    void (*set)(qv_image *img, int value);
    // Whether the video output does this itself.
    bool (*output_does)(const qv_stream_info *info, int value);
    qv_filter *(*create)(qv_filter *parent, int value);
    const char *unsupported, *inserting, *failed;
};

orient_priv *P(qv_filter *f)
{
    return (orient_priv *)f->priv;
}

const orient_kind *kind_of(qv_filter *f)
{
    return (const orient_kind *)qv_filter_get_info(f);
}

void orient_process(qv_filter *f)
{
    orient_priv *p = P(f);
    const orient_kind *k = kind_of(f);
    bool wrong_type;
    qv_image *img = qv_auto_filter_read_video(f, &wrong_type);
    if (!img)
        return;
    if (k->get(img) == p->prev_value && img->imgfmt == p->prev_imgfmt) {
        k->set(img, p->target_value);
        qv_subfilter_continue(&p->sub);
        return;
    }
    if (!qv_subfilter_drain_destroy(&p->sub))
        return;
    qv_assert(!p->sub.filter);
    int value = p->prev_value = p->target_value = k->get(img);
    p->prev_imgfmt = img->imgfmt;
    qv_stream_info *info = qv_filter_find_stream_info(f);
    if (value && !(info && k->output_does(info, value))) {
        if (!qv_sws_supports_input(img->imgfmt)) {
            QV_ERR(f->log, "%s\n", k->unsupported);
        } else if ((p->sub.filter = k->create(f, value))) {
            QV_INFO(f->log, "%s\n", k->inserting);
            p->target_value = 0;
        } else {
            QV_ERR(f->log, "%s\n", k->failed);
        }
    }
    qv_subfilter_continue(&p->sub);
}

qv_filter *create_rotate(qv_filter *parent, int rotate)
{
    double angle = rotate / 360.0 * 2 * M_PI;
    char a[30], ow[30], oh[30];
    snprintf(a, sizeof(a), "%f", angle);
    snprintf(ow, sizeof(ow), "rotw(%f)", angle);
    snprintf(oh, sizeof(oh), "roth(%f)", angle);
    char *args[] = {(char *)"angle", a, (char *)"ow", ow, (char *)"oh", oh, nullptr};
    return qv_create_user_filter(parent, QV_FRAME_VIDEO, "rotate", args);
}

const orient_kind rotate_kind = {
    .info =
        {
            .name = "autorotate",
            .priv_size = sizeof(orient_priv),
            .destroy = qv_auto_filter_destroy,
            .process = orient_process,
            .reset = qv_auto_filter_reset,
            .command = qv_auto_filter_is_active,
        },
    .get = [](const qv_image *img) { return img->params.rotate; },
    .set = [](qv_image *img, int value) { img->params.rotate = value; },
    .output_does = [](const qv_stream_info *info, int rotate) { return info->rotate90 && rotate % 90 == 0; },
    .create = create_rotate,
    .unsupported = "Video rotation with this format not supported",
    .inserting = "Inserting rotation filter.",
    .failed = "could not create rotation filter",
};

const orient_kind vflip_kind = {
    .info =
        {
            .name = "autovflip",
            .priv_size = sizeof(orient_priv),
            .destroy = qv_auto_filter_destroy,
            .process = orient_process,
            .reset = qv_auto_filter_reset,
            .command = qv_auto_filter_is_active,
        },
    .get = [](const qv_image *img) { return (int)img->params.vflip; },
    .set = [](qv_image *img, int value) { img->params.vflip = value; },
    .output_does = [](const qv_stream_info *info, int) { return info->vflip; },
    .create = [](qv_filter *parent, int) { return qv_create_user_filter(parent, QV_FRAME_VIDEO, "vflip", nullptr); },
    .unsupported = "Video vflip with this format not supported",
    .inserting = "Inserting vflip filter.",
    .failed = "could not create vflip filter",
};

qv_filter *create(qv_filter *parent, const orient_kind *kind)
{
    qv_filter *f = qv_filter_create(parent, &kind->info);
    if (!f)
        return nullptr;
    qv_auto_filter_init(f);
    P(f)->prev_value = -1;
    return f;
}

}  // namespace

qv_filter *qv_autorotate_create(qv_filter *parent)
{
    return create(parent, &rotate_kind);
}

qv_filter *qv_autovflip_create(qv_filter *parent)
{
    return create(parent, &vflip_kind);
}

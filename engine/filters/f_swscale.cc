// The software scaler filter.
#include "filters/f_swscale.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "common/global.h"
#include "common/msg.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/sws_utils.h"

namespace {

void sws_process(qv_filter *f)
{
    qv_sws_filter *s = (qv_sws_filter *)f->priv;
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    s->sws->force_scaler = s->force_scaler;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (qv_frame_is_signaling(frame)) {
        qv_pin_in_write(f->ppins[1], frame);
        return;
    }
    if (frame.type != QV_FRAME_VIDEO) {
        QV_ERR(f->log, "video frame expected\n");
        qv_frame_unref(&frame);
        qv_filter_internal_mark_failed(f);
        return;
    }
    qv_image *src = (qv_image *)frame.data;
    int out_fmt = s->out_format ? s->out_format : src->imgfmt;
    int w = src->w, h = src->h;
    if (s->use_out_params) {
        out_fmt = s->out_params.imgfmt;
        w = s->out_params.w;
        h = s->out_params.h;
    }
    qv_image *dst = qv_image_pool_get(s->pool, out_fmt, w, h);
    if (!dst) {
        qv_frame_unref(&frame);
        qv_filter_internal_mark_failed(f);
        return;
    }
    qv_image_copy_attributes(dst, src);
    qv_image_setfmt(dst, out_fmt);
    if (s->use_out_params)
        dst->params = s->out_params;
    qv_image_params_guess_csp(&dst->params);
    bool ok = qv_sws_scale(s->sws, dst, src) >= 0;
    qv_frame_unref(&frame);
    if (!ok) {
        ta_free(dst);
        qv_filter_internal_mark_failed(f);
        return;
    }
    qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_VIDEO, dst));
}

const qv_filter_info sws_filter_info = {
    .name = "swscale",
    .priv_size = sizeof(qv_sws_filter),
    .process = sws_process,
};

}  // namespace

qv_sws_filter *qv_sws_filter_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &sws_filter_info);
    if (!f)
        return nullptr;
    qv_sws_filter *s = (qv_sws_filter *)f->priv;
    s->f = f;
    s->sws = qv_sws_alloc(f);
    s->sws->log = f->log;
    // A graph without an option tree (tests, tools) keeps the built-in settings.
    if (f->global && f->global->config)
        qv_sws_enable_cmdline_opts(s->sws, f->global);
    s->pool = qv_image_pool_new(f);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return s;
}

int qv_sws_find_best_out_format(qv_sws_filter *s, int in_format, const int *out_formats, int num_out_formats)
{
    s->sws->force_scaler = s->force_scaler;
    int best = 0;
    for (int n = 0; n < num_out_formats; n++) {
        int out = out_formats[n];
        if (!qv_sws_supports_formats(s->sws, out, in_format))
            continue;
        if (!best) {
            best = out;
        } else if (int better = qv_imgfmt_select_best(best, out, in_format)) {
            best = better;
        }
    }
    return best;
}

bool qv_sws_supports_input(int imgfmt)
{
    int pixfmt = imgfmt2pixfmt(imgfmt);
    return pixfmt >= 0 && sws_isSupportedInput((AVPixelFormat)pixfmt);
}

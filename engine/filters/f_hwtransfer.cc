// The hardware upload and download filters.
#include "filters/f_hwtransfer.h"

#include <string.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
}

#include "common/msg.h"
#include "filters/filter_internal.h"
#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/img_format.h"
#include "video/vt_frames.h"

namespace {

struct priv {
    qv_hwdec_ctx *ctx;
    AVBufferRef *hw_device_ctx;
    AVBufferRef *hw_pool;
    int last_source_fmt;
    int last_pool_fmt;
    int last_input_fmt;
    int hw_imgfmt;
    int *upload_fmts;
    int num_upload_fmts;
    int *fmts;
    int num_fmts;
    int *fmt_upload_index;
    int *fmt_upload_num;
    int *map_fmts;
    int num_map_fmts;
    hwdec_conversion_filter *(*conversion_filter)(int imgfmt);
};

// Frame constraints in image formats: the hardware formats and the software
// formats frames of the device can have.
struct constraints {
    std::vector<int> hw, sw;
};

bool is_hw(int imgfmt)
{
    return imgfmt && (qv_imgfmt_get_desc(imgfmt).flags & QV_FMTFLAG_HW);
}

bool list_has(const int *list, int num, int fmt)
{
    for (int n = 0; n < num; n++) {
        if (list[n] == fmt)
            return true;
    }
    return false;
}

void append_pix_fmts(std::vector<int> &out, const AVPixelFormat *fmts)
{
    for (int n = 0; fmts && fmts[n] != AV_PIX_FMT_NONE; n++)
        out.push_back(pixfmt2imgfmt(fmts[n]));
}

// The device's frame constraints; libavutil's, the engine's VideoToolbox
// device's, or the static metadata of the device context.
constraints get_constraints(qv_filter *f, qv_hwdec_ctx *ctx, void *config)
{
    constraints c;
    if (qv_vt_device_is_vt(ctx->av_device_ref)) {
        c.hw.push_back(IMGFMT_VIDEOTOOLBOX);
        int sw[8];
        int n = qv_vt_device_sw_formats(sw, 8);
        c.sw.assign(sw, sw + n);
        return c;
    }
    AVHWFramesConstraints *cstr = av_hwdevice_get_hwframe_constraints(ctx->av_device_ref, config);
    if (cstr) {
        append_pix_fmts(c.hw, cstr->valid_hw_formats);
        append_pix_fmts(c.sw, cstr->valid_sw_formats);
        av_hwframe_constraints_free(&cstr);
        return c;
    }
    QV_VERBOSE(f->log, "hwdec '%s' does not report hwframe constraints. Using static metadata.\n",
               ctx->driver_name);
    c.hw.push_back(ctx->hw_imgfmt);
    for (int n = 0; ctx->supported_formats && ctx->supported_formats[n]; n++)
        c.sw.push_back(ctx->supported_formats[n]);
    return c;
}

// Input formats that can be transferred into frames of the probe context.
std::vector<int> transfer_formats(AVBufferRef *frames)
{
    std::vector<int> res;
    if (qv_vt_frames_ctx_is_vt(frames)) {
        int fmts[2];
        int n = qv_vt_download_formats(frames, fmts);
        res.assign(fmts, fmts + n);
        return res;
    }
    AVPixelFormat *fmts = nullptr;
    if (av_hwframe_transfer_get_formats(frames, AV_HWFRAME_TRANSFER_DIRECTION_TO, &fmts, 0) < 0)
        return res;
    for (int n = 0; fmts[n] != AV_PIX_FMT_NONE; n++) {
        if (int imgfmt = pixfmt2imgfmt(fmts[n]))
            res.push_back(imgfmt);
    }
    av_free(fmts);
    return res;
}

void begin_run(priv *p, int fmt)
{
    QV_TARRAY_APPEND(p, p->upload_fmts, p->num_upload_fmts, fmt);
    int index = p->num_upload_fmts - 1;
    QV_TARRAY_GROW(p, p->fmt_upload_index, index);
    QV_TARRAY_GROW(p, p->fmt_upload_num, index);
    p->fmt_upload_index[index] = p->num_fmts;
    p->fmt_upload_num[index] = 0;
}

void add_to_run(qv_filter *f, priv *p, int fmt)
{
    char name[32];
    QV_TRACE(f->log, " %s", qv_imgfmt_to_name_buf(name, sizeof(name), fmt));
    QV_TARRAY_APPEND(p, p->fmts, p->num_fmts, fmt);
    p->fmt_upload_num[p->num_upload_fmts - 1]++;
}

// Collects the pool formats and the input formats per pool format.
void probe_formats(qv_filter *f, priv *p, qv_hwdec_ctx *ctx, const constraints &cstr, bool same_hw)
{
    constraints conv;
    if (same_hw)
        conv = get_constraints(f, ctx, ctx->conversion_config);
    char a[32], b[32];
    for (int imgfmt : cstr.sw) {
        if (!imgfmt)
            continue;
        QV_TRACE(f->log, "looking at format %s/%s\n", qv_imgfmt_to_name_buf(a, sizeof(a), p->hw_imgfmt),
                 qv_imgfmt_to_name_buf(b, sizeof(b), imgfmt));
        if (is_hw(imgfmt)) {
            QV_TRACE(f->log, "  supports %s (a hardware format)\n", b);
            continue;
        }
        bool listed = !ctx->supported_formats;
        for (int n = 0; ctx->supported_formats && ctx->supported_formats[n]; n++)
            listed |= ctx->supported_formats[n] == imgfmt;
        if ((ctx->hw_imgfmt && ctx->hw_imgfmt != p->hw_imgfmt) || !listed) {
            QV_TRACE(f->log, "  not supported by VO\n");
            continue;
        }
        if (same_hw) {
            begin_run(p, imgfmt);
            int reps = 0;
            for (int n = 0; ctx->supported_formats && ctx->supported_formats[n]; n++)
                reps += ctx->supported_formats[n] == imgfmt;
            for (int n = 0; n < (ctx->supported_formats ? reps : 1); n++) {
                QV_TARRAY_APPEND(p, p->fmts, p->num_fmts, imgfmt);
                p->fmt_upload_num[p->num_upload_fmts - 1]++;
            }
            QV_TRACE(f->log, "  supports:");
            for (int c : conv.sw) {
                if (c)
                    add_to_run(f, p, c);
            }
            QV_TRACE(f->log, "\n");
            continue;
        }
        AVBufferRef *frames = nullptr;
        if (!qv_update_av_hw_frames_pool(&frames, ctx->av_device_ref, p->hw_imgfmt, imgfmt, 128, 128, false)) {
            QV_WARN(f->log, "failed to allocate pool\n");
            continue;
        }
        std::vector<int> in = transfer_formats(frames);
        av_buffer_unref(&frames);
        if (in.empty())
            continue;
        begin_run(p, imgfmt);
        QV_TRACE(f->log, "  supports:");
        for (int c : in)
            add_to_run(f, p, c);
        QV_TRACE(f->log, "\n");
    }
}

bool select_format(priv *p, int input_fmt, int *out_hw_input_fmt, int *out_hw_conversion_fmt)
{
    if (!input_fmt)
        return false;
    if (is_hw(input_fmt) || (!p->num_upload_fmts && !p->num_fmts)) {
        *out_hw_input_fmt = *out_hw_conversion_fmt = input_fmt;
        return true;
    }
    int pool_fmt = qv_imgfmt_select_best_list(p->upload_fmts, p->num_upload_fmts, input_fmt);
    if (!pool_fmt)
        return false;
    int index = -1;
    for (int n = 0; n < p->num_upload_fmts; n++) {
        if (p->upload_fmts[n] == pool_fmt)
            index = n;
    }
    std::vector<int> list(p->fmts + p->fmt_upload_index[index],
                          p->fmts + p->fmt_upload_index[index] + p->fmt_upload_num[index]);
    while (!list.empty()) {
        int best = qv_imgfmt_select_best_list(list.data(), (int)list.size(), input_fmt);
        int candidate;
        if (best == input_fmt)
            candidate = input_fmt;
        else if (qv_imgfmt_select_best_list(list.data(), (int)list.size(), pool_fmt) == pool_fmt)
            candidate = pool_fmt;
        else
            candidate = best;
        if (!candidate)
            return false;
        if (!p->ctx->check_format || p->ctx->check_format(p->ctx->check_format_ctx, candidate, pool_fmt)) {
            *out_hw_input_fmt = candidate;
            *out_hw_conversion_fmt = pool_fmt;
            return true;
        }
        auto it = std::find(list.begin(), list.end(), candidate);
        qv_assert(it != list.end());
        list.erase(it);
    }
    return false;
}

void upload_failed(qv_filter *f, qv_image *src, const char *msg)
{
    if (msg)
        QV_ERR(f->log, "%s\n", msg);
    ta_free(src);
    QV_ERR(f->log, "failed to upload frame\n");
    qv_filter_internal_mark_failed(f);
}

void hwupload_process(qv_filter *f)
{
    priv *p = (priv *)f->priv;
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (qv_frame_is_signaling(frame)) {
        qv_pin_in_write(f->ppins[1], frame);
        return;
    }
    if (frame.type != QV_FRAME_VIDEO) {
        QV_ERR(f->log, "unsupported frame type\n");
        qv_frame_unref(&frame);
        QV_ERR(f->log, "failed to upload frame\n");
        qv_filter_internal_mark_failed(f);
        return;
    }
    qv_image *src = (qv_image *)frame.data;
    if (src->imgfmt == p->hw_imgfmt) {
        qv_pin_in_write(f->ppins[1], frame);
        return;
    }
    if (src->imgfmt != p->last_source_fmt) {
        if (is_hw(src->imgfmt)) {
            p->last_pool_fmt = p->last_input_fmt = src->params.hw_subfmt;
        } else {
            if (!select_format(p, src->imgfmt, &p->last_input_fmt, &p->last_pool_fmt))
                return upload_failed(f, src, "no hw upload format found");
            if (src->imgfmt != p->last_input_fmt)
                return upload_failed(f, src, "input format is not an upload format");
        }
        p->last_source_fmt = src->imgfmt;
        char a[32], b[32], c[32];
        QV_INFO(f->log, "upload %s -> %s[%s]\n", qv_imgfmt_to_name_buf(a, sizeof(a), p->last_input_fmt),
                qv_imgfmt_to_name_buf(b, sizeof(b), p->hw_imgfmt), qv_imgfmt_to_name_buf(c, sizeof(c), p->last_pool_fmt));
    }
    if (!qv_update_av_hw_frames_pool(&p->hw_pool, p->hw_device_ctx, p->hw_imgfmt, p->last_pool_fmt, src->w, src->h,
                                     src->imgfmt == IMGFMT_CUDA))
        return upload_failed(f, src, "failed to create frame pool");
    qv_image *dst = list_has(p->map_fmts, p->num_map_fmts, src->imgfmt) ? qv_av_pool_image_hw_map(p->hw_pool, src)
                                                                        : qv_av_pool_image_hw_upload(p->hw_pool, src);
    if (!dst)
        return upload_failed(f, src, nullptr);
    ta_free(src);
    qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_VIDEO, dst));
}

void hwupload_destroy(qv_filter *f)
{
    priv *p = (priv *)f->priv;
    av_buffer_unref(&p->hw_pool);
    av_buffer_unref(&p->hw_device_ctx);
}

const qv_filter_info hwupload_filter = {
    .name = "hwupload",
    .priv_size = sizeof(priv),
    .destroy = hwupload_destroy,
    .process = hwupload_process,
};

// The first registry device for the target format; null (logged) when none.
qv_hwdec_ctx *find_device(qv_filter *f, priv *p, constraints *out)
{
    qv_stream_info *info = qv_filter_find_stream_info(f);
    if (!info || !info->hwdec_devs) {
        QV_ERR(f->log, "no hw context\n");
        return nullptr;
    }
    hwdec_imgfmt_request params = {.imgfmt = p->hw_imgfmt, .probing = true};
    hwdec_devices_request_for_img_fmt(info->hwdec_devs, &params);
    for (int n = 0;; n++) {
        qv_hwdec_ctx *ctx = hwdec_devices_get_n(info->hwdec_devs, n);
        if (!ctx) {
            QV_INFO(f->log, "no support for this hw format\n");
            return nullptr;
        }
        if (!ctx->av_device_ref)
            continue;
        constraints c = get_constraints(f, ctx, nullptr);
        bool has = std::find(c.hw.begin(), c.hw.end(), p->hw_imgfmt) != c.hw.end();
        if (!has || (ctx->hw_imgfmt && ctx->hw_imgfmt != p->hw_imgfmt))
            continue;
        *out = c;
        return ctx;
    }
}

bool init_uploader(qv_filter *f, priv *p, int sw_imgfmt, bool same_hw, int *selected_pool_fmt)
{
    constraints cstr;
    qv_hwdec_ctx *ctx = find_device(f, p, &cstr);
    if (!ctx)
        return false;
    if (p->hw_imgfmt == IMGFMT_VAAPI) {
        QV_TARRAY_APPEND(p, p->map_fmts, p->num_map_fmts, IMGFMT_VULKAN);
        QV_TARRAY_APPEND(p, p->map_fmts, p->num_map_fmts, IMGFMT_DRMPRIME);
    } else if (p->hw_imgfmt == IMGFMT_VULKAN || p->hw_imgfmt == IMGFMT_DRMPRIME) {
        QV_TARRAY_APPEND(p, p->map_fmts, p->num_map_fmts, IMGFMT_VAAPI);
    }
    p->ctx = ctx;
    probe_formats(f, p, ctx, cstr, same_hw);
    p->hw_device_ctx = av_buffer_ref(ctx->av_device_ref);
    if (!p->hw_device_ctx)
        return false;
    p->conversion_filter = ctx->get_conversion_filter;
    if (!p->num_fmts && !(same_hw && !p->conversion_filter))
        return false;
    int input_fmt = 0;
    if (!select_format(p, sw_imgfmt, &input_fmt, selected_pool_fmt)) {
        char name[32];
        QV_ERR(f->log, "Unable to find a compatible upload format for %s\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), sw_imgfmt));
        *selected_pool_fmt = -1;
        return false;
    }
    if (!same_hw)
        *selected_pool_fmt = input_fmt;
    return true;
}

// Sub-format conversion mode: the device's conversion filter for the
// selected sub-format, when one is needed.
qv_hwupload conversion_result(qv_filter *parent, qv_filter *f, priv *p, int sw_imgfmt, int pool_fmt)
{
    qv_hwupload res = {.successful_init = true};
    auto factory = p->conversion_filter;
    qv_log *log = f->log;
    if (!factory) {
        ta_free(f);
        return res;
    }
    res.selected_sw_imgfmt = pool_fmt;
    if (pool_fmt == sw_imgfmt) {
        ta_free(f);
        return res;
    }
    hwdec_conversion_filter *conv = factory(pool_fmt);
    if (!conv) {
        ta_free(f);
        return {};
    }
    char a[32], b[32];
    QV_VERBOSE(log, "Hardware conversion: %s (%s -> %s)\n", conv->filter_name,
               qv_imgfmt_to_name_buf(a, sizeof(a), sw_imgfmt), qv_imgfmt_to_name_buf(b, sizeof(b), pool_fmt));
    ta_free(f);
    res.f = qv_create_user_filter ? qv_create_user_filter(parent, QV_FRAME_VIDEO, conv->filter_name, conv->filter_args)
                                  : nullptr;
    ta_free(conv);
    return res;
}

void hwdownload_process(qv_filter *f)
{
    qv_hwdownload *d = (qv_hwdownload *)f->priv;
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (frame.type == QV_FRAME_VIDEO && ((qv_image *)frame.data)->hwctx) {
        qv_image *src = (qv_image *)frame.data;
        qv_image *sw = qv_image_hw_download(src, d->pool);
        if (!sw) {
            // Passing the hardware frame on would hand the next stage a
            // format it was not planned for.
            QV_ERR(f->log, "Could not copy hardware frame to CPU memory.\n");
            qv_frame_unref(&frame);
            qv_filter_internal_mark_failed(f);
            return;
        }
        ta_free(src);
        frame = qv_make_frame(QV_FRAME_VIDEO, sw);
    }
    qv_pin_in_write(f->ppins[1], frame);
}

const qv_filter_info hwdownload_filter = {
    .name = "hwdownload",
    .priv_size = sizeof(qv_hwdownload),
    .process = hwdownload_process,
};

}  // namespace

qv_hwupload qv_hwupload_create(qv_filter *parent, int hw_imgfmt, int sw_imgfmt, bool src_is_same_hw)
{
    qv_filter *f = qv_filter_create(parent, &hwupload_filter);
    if (!f)
        return {};
    priv *p = (priv *)f->priv;
    p->hw_imgfmt = hw_imgfmt;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    int pool_fmt = 0;
    if (!init_uploader(f, p, sw_imgfmt, src_is_same_hw, &pool_fmt)) {
        if (pool_fmt != -1)
            QV_INFO(f->log, "hardware format not supported\n");
        ta_free(f);
        return {};
    }
    if (src_is_same_hw)
        return conversion_result(parent, f, p, sw_imgfmt, pool_fmt);
    return {.successful_init = true, .f = f, .selected_sw_imgfmt = pool_fmt};
}

qv_hwdownload *qv_hwdownload_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &hwdownload_filter);
    if (!f)
        return nullptr;
    qv_hwdownload *d = (qv_hwdownload *)f->priv;
    d->f = f;
    d->pool = qv_image_pool_new(f);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return d;
}

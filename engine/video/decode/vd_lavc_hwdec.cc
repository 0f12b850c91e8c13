// Hardware decoding methods of the video decoder: the method list from
// libavcodec's hardware configurations plus this platform's VideoToolbox
// path, the probing order, method selection, the get_format callback, and
// the methods of the VideoToolbox path.
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <CoreVideo/CoreVideo.h>

#include "common/av_common.h"
#include "common/msg.h"
#include "demux/stheader.h"
#include "filters/filter_internal.h"
#include "filters/hwdec_devices.h"
#include "misc/bstr.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "ta/ta.h"
#include "video/decode/vd_lavc.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/vt_frames.h"

namespace {

struct autoprobe_info {
    const char *method_name;
    unsigned flags;
};

const autoprobe_info hwdec_autoprobe_info[] = {
    {"d3d11va", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vulkan", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"dxva2", HWDEC_PROBE_AUTO},
    {"nvdec", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vaapi", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vdpau", HWDEC_PROBE_AUTO},
    {"drm", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"mediacodec", HWDEC_PROBE_AUTO},
    {"videotoolbox", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"d3d11va-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vulkan-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"dxva2-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"nvdec-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vaapi-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"vdpau-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"drm-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"mediacodec-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
    {"videotoolbox-copy", HWDEC_PROBE_AUTO | HWDEC_PROBE_SAFE},
};

constexpr int NOT_LISTED = 2147483647;

// Codecs this platform's VideoToolbox decompression session takes.
const AVCodecID platform_vt_codecs[] = {
    AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1,
};

vd_lavc_state *state_of(qv_filter *vd)
{
    return (vd_lavc_state *)vd->priv;
}

void add_hwdec_item(hwdec_method **list, int *count, hwdec_method info)
{
    if (info.copying)
        snprintf(info.method_name + strlen(info.method_name), sizeof(info.method_name) - strlen(info.method_name),
                 "-copy");
    snprintf(info.full_name, sizeof(info.full_name), "%s-%s", info.codec->name, info.method_name);
    info.probe_position = NOT_LISTED;
    info.insertion_rank = *count;
    for (int n = 0; n < (int)QV_ARRAY_SIZE(hwdec_autoprobe_info); n++) {
        if (strcmp(hwdec_autoprobe_info[n].method_name, info.method_name) == 0) {
            info.flags |= hwdec_autoprobe_info[n].flags;
            if (info.flags & HWDEC_PROBE_AUTO)
                info.probe_position = n;
        }
    }
    hwdec_method *items = *list;
    QV_TARRAY_APPEND(nullptr, items, *count, info);
    *list = items;
}

bool is_platform_vt_codec(const AVCodec *codec)
{
    if (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
        return false;
    for (AVCodecID id : platform_vt_codecs) {
        if (codec->id == id)
            return true;
    }
    return false;
}

void add_platform_vt_methods(hwdec_method **list, int *count, const AVCodec *codec)
{
    hwdec_method info = {};
    info.codec = codec;
    info.device_type = AV_HWDEVICE_TYPE_VIDEOTOOLBOX;
    info.pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
    info.use_frames_ctx = true;
    info.platform_vt = true;
    snprintf(info.method_name, sizeof(info.method_name), "%s", av_hwdevice_get_type_name(info.device_type));
    add_hwdec_item(list, count, info);
    info.copying = true;
    info.use_frames_ctx = false;
    info.use_device_ctx = true;
    add_hwdec_item(list, count, info);
}

void add_codec_methods(hwdec_method **list, int *count, const AVCodec *codec)
{
    const char *wrapper = nullptr;
    if (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
        wrapper = codec->wrapper_name;
    bool found_any = false, found_vt = false;
    for (int n = 0;; n++) {
        const AVCodecHWConfig *cfg = avcodec_get_hw_config(codec, n);
        if (!cfg)
            break;
        hwdec_method info = {};
        info.codec = codec;
        if ((cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) ||
            (cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX)) {
            info.device_type = cfg->device_type;
            info.pix_fmt = cfg->pix_fmt;
            const char *name = av_hwdevice_get_type_name(cfg->device_type);
            qv_assert(name);
            if (!strcmp(name, "cuda") && !wrapper)
                name = "nvdec";
            snprintf(info.method_name, sizeof(info.method_name), "%s", name);
            found_vt |= cfg->device_type == AV_HWDEVICE_TYPE_VIDEOTOOLBOX;
            if (cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX)
                info.use_frames_ctx = true;
            else
                info.use_device_ctx = true;
            add_hwdec_item(list, count, info);
            info.copying = true;
            if (cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) {
                info.use_frames_ctx = false;
                info.use_device_ctx = true;
            }
            add_hwdec_item(list, count, info);
            found_any = true;
        } else if (cfg->methods & AV_CODEC_HW_CONFIG_METHOD_INTERNAL) {
            info.pix_fmt = cfg->pix_fmt;
            const char *name = wrapper ? wrapper : av_get_pix_fmt_name(info.pix_fmt);
            qv_assert(name);
            snprintf(info.method_name, sizeof(info.method_name), "%s", name);
            add_hwdec_item(list, count, info);
            info.copying = true;
            info.pix_fmt = AV_PIX_FMT_NONE;
            add_hwdec_item(list, count, info);
            found_any = true;
        }
    }
    if (!found_any && wrapper) {
        hwdec_method info = {};
        info.codec = codec;
        info.copying = true;
        info.pix_fmt = AV_PIX_FMT_NONE;
        snprintf(info.method_name, sizeof(info.method_name), "%s", wrapper);
        add_hwdec_item(list, count, info);
    }
    // libavcodec has no VideoToolbox hardware acceleration here; the
    // platform's decoding path stands in for it.
    if (!found_vt && is_platform_vt_codec(codec))
        add_platform_vt_methods(list, count, codec);
}

int hwdec_compare(const void *p1, const void *p2)
{
    const hwdec_method *a = (const hwdec_method *)p1, *b = (const hwdec_method *)p2;
    if (a == b)
        return 0;
    bool a_listed = a->probe_position != NOT_LISTED, b_listed = b->probe_position != NOT_LISTED;
    if (a_listed != b_listed)
        return a_listed ? -1 : 1;
    if (a->copying != b->copying)
        return a->copying ? 1 : -1;
    if (a->probe_position != b->probe_position)
        return a->probe_position < b->probe_position ? -1 : 1;
    bool a_dev = a->device_type != AV_HWDEVICE_TYPE_NONE, b_dev = b->device_type != AV_HWDEVICE_TYPE_NONE;
    if (a_dev != b_dev)
        return a_dev ? -1 : 1;
    return a->insertion_rank < b->insertion_rank ? -1 : 1;
}

bool hwdec_codec_allowed(const char *codecs, const char *codec)
{
    bstr rest = bstr0(codecs);
    while (rest.len) {
        bstr item;
        bstr_split_tok(rest, ",", &item, &rest);
        if (bstr_equals0(item, "all") || bstr_equals0(item, codec))
            return true;
    }
    return false;
}

// A new reference to the device the method decodes on, or null.
AVBufferRef *method_device(vd_lavc_state *ctx, const hwdec_method *m, bool autoprobe)
{
    if (m->copying) {
        if (m->platform_vt)
            return qv_vt_device_new();
        AVBufferRef *ref = nullptr;
        av_hwdevice_ctx_create(&ref, m->device_type, nullptr, nullptr, 0);
        return ref;
    }
    if (!ctx->hwdec_devs)
        return nullptr;
    int imgfmt = pixfmt2imgfmt(m->pix_fmt);
    hwdec_imgfmt_request params = {.imgfmt = imgfmt, .probing = autoprobe};
    hwdec_devices_request_for_img_fmt(ctx->hwdec_devs, &params);
    qv_hwdec_ctx *hwctx = hwdec_devices_get_by_imgfmt_and_type(ctx->hwdec_devs, imgfmt, m->device_type);
    if (!hwctx || !hwctx->av_device_ref)
        return nullptr;
    return av_buffer_ref(hwctx->av_device_ref);
}

// Looks through the methods for one entry of the hwdec list; true when a
// method was taken (or the search must stop).
bool try_entry(qv_filter *vd, bstr entry, hwdec_method *methods, int num, const char *codec, bool *stop)
{
    vd_lavc_state *ctx = state_of(vd);
    bool is_auto = !entry.len || bstr_equals0(entry, "yes") || bstr_equals0(entry, "auto") ||
                   bstr_equals0(entry, "auto-safe") || bstr_equals0(entry, "auto-copy") ||
                   bstr_equals0(entry, "auto-copy-safe") || bstr_equals0(entry, "auto-unsafe") ||
                   bstr_equals0(entry, "auto-copy-unsafe");
    bool is_safe = is_auto && !bstr_equals0(entry, "auto-unsafe") && !bstr_equals0(entry, "auto-copy-unsafe");
    bool is_copy = bstr_startswith0(entry, "auto-copy");
    bool matched = false;
    for (int n = 0; n < num; n++) {
        hwdec_method *m = &methods[n];
        if (!is_auto && !bstr_equals0(entry, m->method_name) && !bstr_equals0(entry, m->full_name))
            continue;
        matched = true;
        bool tried = false;
        for (int i = 0; i < ctx->num_tried_methods; i++)
            tried |= !strcmp(ctx->tried_methods[i], m->full_name);
        if (tried) {
            QV_DBG(vd->log, "Skipping previously attempted hwdec: %s\n", m->full_name);
            continue;
        }
        const char *impl = qv_codec_from_av_codec_id(m->codec->id);
        if (!impl || strcmp(impl, codec) != 0)
            continue;
        if (is_safe && !(m->flags & HWDEC_PROBE_SAFE))
            continue;
        QV_VERBOSE(vd->log, "Looking at hwdec %s...\n", m->full_name);
        QV_TARRAY_APPEND(ctx, ctx->tried_methods, ctx->num_tried_methods, ta_xstrdup(ctx, m->full_name));
        if (is_copy && !m->copying) {
            QV_VERBOSE(vd->log, "Not using this for auto-copy.\n");
            continue;
        }
        if (m->device_type != AV_HWDEVICE_TYPE_NONE) {
            ctx->device_ref = method_device(ctx, m, is_auto);
            if (!ctx->device_ref) {
                QV_VERBOSE(vd->log, "Could not create device.\n");
                continue;
            }
        } else if (!m->copying && ctx->hwdec_devs) {
            hwdec_imgfmt_request params = {.imgfmt = pixfmt2imgfmt(m->pix_fmt), .probing = is_auto};
            hwdec_devices_request_for_img_fmt(ctx->hwdec_devs, &params);
        }
        ctx->use_hwdec = true;
        ctx->hwdec = *m;
        *stop = true;
        return true;
    }
    if (!is_auto && !matched)
        QV_WARN(vd->log, "Unsupported hwdec: %.*s\n", BSTR_P(entry));
    return false;
}

}  // namespace

hwdec_method *add_all_hwdec_methods(void *ta_parent, int *num)
{
    hwdec_method *list = nullptr;
    int count = 0;
    void *iter = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&iter)) {
        if (codec->type == AVMEDIA_TYPE_VIDEO && av_codec_is_decoder(codec))
            add_codec_methods(&list, &count, codec);
    }
    if (count)
        qsort(list, count, sizeof(list[0]), hwdec_compare);
    if (list)
        ta_set_parent(list, ta_parent);
    *num = count;
    return list;
}

void select_and_set_hwdec(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    m_config_cache_update(ctx->hwdec_opts_cache);
    hwdec_opts *opts = ctx->hwdec_opts;
    const char *codec = qv_codec_name_load(&ctx->codec->codec);
    if (!codec)
        codec = "";
    int num = 0;
    hwdec_method *methods = add_all_hwdec_methods(nullptr, &num);
    bool stop = false;
    for (int i = 0; opts->hwdec_api && opts->hwdec_api[i] && !stop; i++) {
        bstr entry = bstr0(opts->hwdec_api[i]);
        if (bstr_equals0(entry, "no")) {
            QV_VERBOSE(vd->log, "No hardware decoding requested.\n");
            break;
        }
        if (!opts->hwdec_codecs || !hwdec_codec_allowed(opts->hwdec_codecs, codec)) {
            QV_VERBOSE(vd->log, "Not trying to use hardware decoding: codec %s is not on whitelist.\n", codec);
            break;
        }
        try_entry(vd, entry, methods, num, codec, &stop);
    }
    ta_free(methods);

    if (ctx->use_hwdec) {
        QV_VERBOSE(vd->log, "Trying hardware decoding via %s.\n", ctx->hwdec.full_name);
        if (strcmp(ctx->decoder, ctx->hwdec.codec->name) != 0)
            QV_VERBOSE(vd->log, "Using underlying hw-decoder '%s'\n", ctx->hwdec.codec->name);
    } else if (opts->software_fallback == INT_MAX) {
        QV_WARN(vd->log, "Software decoding fallback is disabled.\n");
        ctx->forced_eof = true;
    } else {
        QV_VERBOSE(vd->log, "Using software decoding.\n");
    }
}

enum AVPixelFormat get_format_hwdec(AVCodecContext *avctx, const enum AVPixelFormat *fmt)
{
    qv_filter *vd = (qv_filter *)avctx->opaque;
    vd_lavc_state *ctx = state_of(vd);
    QV_VERBOSE(vd->log, "Pixel formats supported by decoder:");
    for (int i = 0; fmt[i] != AV_PIX_FMT_NONE; i++)
        QV_VERBOSE(vd->log, " %s", av_get_pix_fmt_name(fmt[i]));
    QV_VERBOSE(vd->log, "\n");
    const char *profile = avcodec_profile_name(avctx->codec_id, avctx->profile);
    QV_VERBOSE(vd->log, "Codec profile: %s (0x%x)\n", profile ? profile : "unknown", avctx->profile);
    qv_assert(ctx->use_hwdec);
    ctx->flush_request |= ctx->hw_failed;
    ctx->hw_failed = false;

    enum AVPixelFormat select = AV_PIX_FMT_NONE;
    for (int i = 0; fmt[i] != AV_PIX_FMT_NONE; i++) {
        if (fmt[i] == ctx->hwdec.pix_fmt) {
            select = fmt[i];
            break;
        }
    }
    if (select != AV_PIX_FMT_NONE && ctx->hwdec.use_frames_ctx) {
        AVBufferRef *new_ref = nullptr;
        if (!ctx->device_ref) {
            QV_ERR(vd->log, "Missing device context.\n");
            select = AV_PIX_FMT_NONE;
        } else if (avcodec_get_hw_frames_parameters(avctx, ctx->device_ref, select, &new_ref) < 0) {
            QV_VERBOSE(vd->log, "Hardware decoding of this stream is unsupported?\n");
            select = AV_PIX_FMT_NONE;
        } else {
            AVHWFramesContext *nf = (AVHWFramesContext *)new_ref->data;
            if (ctx->hwdec_opts->hwdec_image_format)
                nf->sw_format = (AVPixelFormat)imgfmt2pixfmt(ctx->hwdec_opts->hwdec_image_format);
            if (nf->initial_pool_size)
                nf->initial_pool_size += ctx->hwdec_opts->hwdec_extra_frames - 1;
            AVHWFramesContext *old =
                ctx->cached_frames_ctx ? (AVHWFramesContext *)ctx->cached_frames_ctx->data : nullptr;
            if (old && (old->format != nf->format || old->sw_format != nf->sw_format || old->width != nf->width ||
                        old->height != nf->height || old->initial_pool_size != nf->initial_pool_size))
                av_buffer_unref(&ctx->cached_frames_ctx);
            if (!ctx->cached_frames_ctx) {
                if (av_hwframe_ctx_init(new_ref) < 0) {
                    QV_ERR(vd->log, "Failed to allocate hw frames.\n");
                    select = AV_PIX_FMT_NONE;
                } else {
                    ctx->cached_frames_ctx = av_buffer_ref(new_ref);
                }
            }
            if (select != AV_PIX_FMT_NONE) {
                avctx->hw_frames_ctx = ctx->cached_frames_ctx ? av_buffer_ref(ctx->cached_frames_ctx) : nullptr;
                if (!avctx->hw_frames_ctx)
                    select = AV_PIX_FMT_NONE;
            }
            av_buffer_unref(&new_ref);
            if (select == AV_PIX_FMT_NONE)
                av_buffer_unref(&ctx->cached_frames_ctx);
        }
    }
    if (select == AV_PIX_FMT_NONE)
        ctx->hw_failed = true;
    const char *name = av_get_pix_fmt_name(select);
    QV_VERBOSE(vd->log, "Requesting pixfmt '%s' from decoder.\n", name ? name : "-");
    return select;
}

int hwdec_opt_help(qv_log *log, const m_option *opt, bstr name)
{
    (void)opt;
    (void)name;
    int num = 0;
    hwdec_method *methods = add_all_hwdec_methods(nullptr, &num);
    QV_INFO(log, "Valid values (with alternative full names):\n");
    for (int n = 0; n < num; n++)
        QV_INFO(log, "  %s (%s)\n", methods[n].method_name, methods[n].full_name);
    ta_free(methods);
    QV_INFO(log, "  auto (yes '')\n");
    QV_INFO(log, "  no\n");
    QV_INFO(log, "  auto-safe\n");
    QV_INFO(log, "  auto-copy\n");
    QV_INFO(log, "  auto-unsafe\n");
    QV_INFO(log, "  auto-copy-safe\n");
    QV_INFO(log, "  auto-copy-unsafe\n");
    return OPT_EXIT;
}

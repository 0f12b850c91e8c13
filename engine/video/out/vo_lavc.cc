// The "lavc" output: feeds each new frame, with the subtitles drawn onto it,
// to the video encoder of encoding mode. The stream's size and format are
// fixed by the first configuration; any failure stops encoding for good.
#include <math.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "common/common.h"
#include "common/compat/libavcodec_compat.h"
#include "common/encode.h"
#include "common/msg.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/vo_drivers.h"

namespace {

struct priv {
    encoder_context *enc;
    bool shutdown;
};

int preinit(vo *v)
{
    priv *p = (priv *)v->priv;
    p->enc = encoder_context_alloc(v->encode_lavc_ctx, SH_VIDEO, v->log);
    if (!p->enc)
        return -1;
    ta_xsteal(p, p->enc);
    return 0;
}

void uninit(vo *v)
{
    priv *p = (priv *)v->priv;
    if (!p->shutdown && p->enc->encoder && avcodec_is_open(p->enc->encoder))
        encoder_encode(p->enc, nullptr);
}

bool query_format(vo *v, int imgfmt)
{
    priv *p = (priv *)v->priv;
    const enum AVPixelFormat *list = p->enc->codec->pix_fmts;
    if (!list)
        return true;
    enum AVPixelFormat pix = (enum AVPixelFormat)imgfmt2pixfmt(imgfmt);
    for (; *list != AV_PIX_FMT_NONE; list++) {
        if (*list == pix)
            return true;
    }
    return false;
}

AVColorSpace colorspace_to_av(qv_csp sys)
{
    switch (sys) {
    case QV_CSP_BT_601: return AVCOL_SPC_SMPTE170M;
    case QV_CSP_BT_709: return AVCOL_SPC_BT709;
    case QV_CSP_SMPTE_240M: return AVCOL_SPC_SMPTE240M;
    case QV_CSP_BT_2020_NC: return AVCOL_SPC_BT2020_NCL;
    case QV_CSP_BT_2020_C: return AVCOL_SPC_BT2020_CL;
    case QV_CSP_BT_2100_PQ:
    case QV_CSP_BT_2100_HLG: return AVCOL_SPC_ICTCP;
    case QV_CSP_YCGCO: return AVCOL_SPC_YCGCO;
    case QV_CSP_RGB: return AVCOL_SPC_RGB;
    // Dolby Vision and the reversible YCgCo variants (libavutil 57 has no
    // value for those) stay unspecified.
    default: return AVCOL_SPC_UNSPECIFIED;
    }
}

AVRational nearest_rate_timebase(const AVCodec *codec)
{
    if (!codec->supported_framerates)
        return AVRational{1, 1500};
    int index = av_find_nearest_q_idx(AVRational{24000, 1}, codec->supported_framerates);
    return av_inv_q(codec->supported_framerates[index]);
}

AVRational frame_rate_of(double fps)
{
    if (fps <= 0)
        return AVRational{240, 1};
    return av_d2q(fps, (int)(fps * 1001 + 2));
}

int reconfig2(vo *v, qv_image *img)
{
    priv *p = (priv *)v->priv;
    AVCodecContext *avctx = p->enc->encoder;
    const qv_image_params *params = &img->params;
    if (p->shutdown)
        return -1;
    if (avcodec_is_open(avctx)) {
        if (params->w == avctx->width && params->h == avctx->height &&
            imgfmt2pixfmt(params->imgfmt) == avctx->pix_fmt) {
            QV_ERR(v->log, "Ignoring mid-stream parameter changes!\n");
            return 0;
        }
        QV_ERR(v->log, "resolution changes not supported.\n");
        p->shutdown = true;
        return -1;
    }
    enum AVPixelFormat pix_fmt = (enum AVPixelFormat)imgfmt2pixfmt(params->imgfmt);
    if (pix_fmt == AV_PIX_FMT_NONE) {
        char name[32];
        QV_FATAL(v->log, "Format %s not supported by lavc.\n", qv_imgfmt_to_name_buf(name, sizeof(name), params->imgfmt));
        p->shutdown = true;
        return -1;
    }
    int p_w = params->p_w > 0 ? params->p_w : 1, p_h = params->p_h > 0 ? params->p_h : 1;
    avctx->sample_aspect_ratio = AVRational{p_w, p_h};
    avctx->width = params->w;
    avctx->height = params->h;
    avctx->pix_fmt = pix_fmt;
    avctx->colorspace = colorspace_to_av(params->repr.sys);
    avctx->color_range = params->repr.levels == QV_CSP_LEVELS_PC   ? AVCOL_RANGE_JPEG
                         : params->repr.levels == QV_CSP_LEVELS_TV ? AVCOL_RANGE_MPEG
                                                                   : AVCOL_RANGE_UNSPECIFIED;
    avctx->time_base = nearest_rate_timebase(p->enc->codec);
    avctx->framerate = frame_rate_of(img->nominal_fps);
    qv_avcodec_set_encoder_frame_rate(avctx);
    if (!encoder_init_codec_and_muxer(p->enc)) {
        p->shutdown = true;
        return -1;
    }
    return 0;
}

bool draw_frame(vo *v, vo_frame *frame)
{
    priv *p = (priv *)v->priv;
    if (frame->redraw || frame->repeat || frame->num_frames < 1 || !frame->frames[0])
        return false;
    qv_image *img = frame->frames[0];
    if (v->osd) {
        osd_res dim = osd_res_from_image_params(v->params);
        osd_draw_on_image(v->osd, dim, img->pts, OSD_DRAW_SUB_ONLY, img);
    }
    if (p->shutdown || !p->enc->encoder)
        return false;
    AVCodecContext *avctx = p->enc->encoder;
    double outpts = encode_lavc_join_pts(v->encode_lavc_ctx, v->log, img->pts, av_q2d(avctx->time_base));
    AVFrame *avframe = qv_image_to_av_frame(img);
    if (!avframe)
        return false;
    avframe->pts = llrint(outpts / av_q2d(avctx->time_base));
    avframe->pict_type = AV_PICTURE_TYPE_NONE;
    avframe->quality = avctx->global_quality;
    encoder_encode(p->enc, avframe);
    av_frame_free(&avframe);
    return true;
}

void flip_page(vo *) {}

int control(vo *, int, void *)
{
    return VO_RES_NOT_IMPLEMENTED;
}

} // namespace

const vo_driver video_out_lavc = {
    .encode = true,
    .caps = VO_CAPS_UNTIMED,
    .name = "lavc",
    .description = "video encoding using libavcodec",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig2 = reconfig2,
    .control = control,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .uninit = uninit,
    .priv_size = sizeof(priv),
};

#include "video/image_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "options/tables/rows.h"
#include "stream/lavf_dict.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/sws_utils.h"

#define OPT_BASE_STRUCT image_writer_opts

OPT_CHOICES(format_choices, {"jpg", AV_CODEC_ID_MJPEG}, {"jpeg", AV_CODEC_ID_MJPEG}, {"png", AV_CODEC_ID_PNG},
            {"webp", AV_CODEC_ID_WEBP}, {"jxl", AV_CODEC_ID_JPEGXL}, {"avif", AV_CODEC_ID_AV1});

static const struct m_option image_writer_rows[] = {
    {OPT("format", choice, 0, format), .priv = format_choices},
    {OPT("high-bit-depth", bool, 0, high_bit_depth)},
    {OPT("png-compression", int, 0, png_compression), OPT_RANGE(0, 9)},
    {OPT("png-filter", int, 0, png_filter), OPT_RANGE(0, 5)},
    {OPT("jpeg-quality", int, 0, jpeg_quality), OPT_RANGE(0, 100)},
    {OPT("jpeg-source-chroma", bool, 0, jpeg_source_chroma)},
    {OPT("webp-lossless", bool, 0, webp_lossless)},
    {OPT("webp-quality", int, 0, webp_quality), OPT_RANGE(0, 100)},
    {OPT("webp-compression", int, 0, webp_compression), OPT_RANGE(0, 6)},
    {OPT("jxl-distance", double, 0, jxl_distance), OPT_RANGE(0, 15)},
    {OPT("jxl-effort", int, 0, jxl_effort), OPT_RANGE(1, 9)},
    {OPT("avif-encoder", string, 0, avif_encoder)},
    {OPT("avif-pixfmt", string, 0, avif_pixfmt)},
    {OPT("avif-opts", keyvalue_list, 0, avif_opts)},
    {OPT("tag-colorspace", bool, 0, tag_csp)},
    {},
};

OPT_STRINGS(avif_opts_default, "usage", "allintra", "crf", "0", "cpu-used", "8");

static const image_writer_opts image_writer_defaults = {
    .format = AV_CODEC_ID_MJPEG,
    .high_bit_depth = true,
    .png_compression = 7,
    .png_filter = 5,
    .jpeg_quality = 90,
    .jpeg_source_chroma = true,
    .webp_lossless = false,
    .webp_quality = 75,
    .webp_compression = 4,
    .jxl_distance = 1.0,
    .jxl_effort = 4,
    .avif_encoder = (char *)"libaom-av1",
    .avif_pixfmt = nullptr,
    .avif_opts = OPT_STRINGS_VALUE(avif_opts_default),
    .tag_csp = true,
};

const struct m_sub_options image_writer_conf = {
    .opts = image_writer_rows,
    .size = sizeof(image_writer_opts),
    .defaults = &image_writer_defaults,
};

const struct m_sub_options screenshot_conf = {
    .opts = image_writer_rows,
    .size = sizeof(image_writer_opts),
    .defaults = &image_writer_defaults,
};

namespace {

struct writer_ctx {
    qv_log *log;
    const image_writer_opts *opts;
    qv_imgfmt_desc original_format;
};

using writer_fn = bool (*)(writer_ctx *ctx, qv_image *image, FILE *fp);

bool is_flexible_format(int format)
{
    return format == AV_CODEC_ID_PNG || format == AV_CODEC_ID_AV1 || format == AV_CODEC_ID_JPEGXL;
}

void set_private_int(AVCodecContext *avctx, const char *name, int64_t value)
{
    av_opt_set_int(avctx, name, value, AV_OPT_SEARCH_CHILDREN);
}

// Points the frame at the image's planes and tags colours and HDR data.
bool prepare_avframe(AVFrame *pic, AVCodecContext *avctx, qv_image *image, bool tag_csp, qv_log *log)
{
    for (int n = 0; n < 4; n++) {
        pic->data[n] = image->planes[n];
        pic->linesize[n] = image->stride[n];
    }
    pic->format = avctx->pix_fmt;
    pic->width = avctx->width;
    pic->height = avctx->height;
    avctx->colorspace = pic->colorspace = qv_csp_to_av(image->params.repr.sys);
    avctx->color_range = pic->color_range = qv_csp_levels_to_av(image->params.repr.levels);
    if (!tag_csp)
        return true;
    const qv_color_space &color = image->params.color;
    pic->color_primaries = qv_csp_prim_to_av(color.primaries);
    pic->color_trc = qv_csp_trc_to_av(color.transfer);
    const qv_hdr_metadata &hdr = color.hdr;
    if (hdr.max_cll) {
        AVFrameSideData *sd = av_frame_get_side_data(pic, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        if (!sd)
            sd = av_frame_new_side_data(pic, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata));
        if (!sd)
            return false;
        AVContentLightMetadata *clm = (AVContentLightMetadata *)sd->data;
        clm->MaxCLL = (unsigned)hdr.max_cll;
        clm->MaxFALL = (unsigned)hdr.max_fall;
    }
    if (hdr.max_luma || hdr.prim.red.x) {
        AVFrameSideData *sd = av_frame_get_side_data(pic, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
        if (!sd)
            sd = av_frame_new_side_data(pic, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA,
                                        sizeof(AVMasteringDisplayMetadata));
        if (!sd)
            return false;
        AVMasteringDisplayMetadata *mdm = (AVMasteringDisplayMetadata *)sd->data;
        const qv_cie_xy xy[4] = {hdr.prim.red, hdr.prim.green, hdr.prim.blue, hdr.prim.white};
        for (int n = 0; n < 3; n++) {
            mdm->display_primaries[n][0] = av_d2q(xy[n].x, 1000000);
            mdm->display_primaries[n][1] = av_d2q(xy[n].y, 1000000);
        }
        mdm->white_point[0] = av_d2q(xy[3].x, 1000000);
        mdm->white_point[1] = av_d2q(xy[3].y, 1000000);
        mdm->min_luminance = av_d2q(hdr.min_luma, 1000000);
        mdm->max_luminance = av_d2q(hdr.max_luma, 1000000);
        mdm->has_primaries = hdr.prim.red.x != 0;
        mdm->has_luminance = hdr.max_luma != 0;
    }
    avctx->chroma_sample_location = pic->chroma_location = qv_chroma_location_to_av(image->params.chroma_location);
    avctx->color_primaries = pic->color_primaries;
    avctx->color_trc = pic->color_trc;
    QV_DBG(log,
           "mapped color params:\n  trc = %s\n  primaries = %s\n  range = %s\n  colorspace = %s\n"
           "  chroma_location = %s\n",
           av_color_transfer_name(pic->color_trc), av_color_primaries_name(pic->color_primaries),
           av_color_range_name(pic->color_range), av_color_space_name(pic->colorspace),
           av_chroma_location_name(pic->chroma_location));
    return true;
}

int full_range_jpeg_pixfmt(int pix_fmt)
{
    switch (pix_fmt) {
    case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
    default: return pix_fmt;
    }
}

void set_codec_options(AVCodecContext *avctx, const image_writer_opts *opts)
{
    switch (avctx->codec_id) {
    case AV_CODEC_ID_MJPEG:
        avctx->flags |= AV_CODEC_FLAG_QSCALE;
        break;
    case AV_CODEC_ID_PNG:
        avctx->compression_level = opts->png_compression;
        set_private_int(avctx, "pred", opts->png_filter);
        break;
    case AV_CODEC_ID_WEBP:
        avctx->compression_level = opts->webp_compression;
        set_private_int(avctx, "lossless", opts->webp_lossless);
        set_private_int(avctx, "quality", opts->webp_quality);
        break;
    case AV_CODEC_ID_JPEGXL:
        av_opt_set_double(avctx, "distance", opts->jxl_distance, AV_OPT_SEARCH_CHILDREN);
        set_private_int(avctx, "effort", opts->jxl_effort);
        break;
    default:
        break;
    }
}

bool encode_lavc(writer_ctx *ctx, AVCodecContext *avctx, qv_image *image, FILE *fp)
{
    bool ok = false;
    AVFrame *pic = nullptr;
    AVPacket *pkt = av_packet_alloc();
    if (avcodec_open2(avctx, avctx->codec, nullptr) < 0) {
        QV_ERR(ctx->log, "Could not open libavcodec encoder for saving images\n");
        goto done;
    }
    pic = av_frame_alloc();
    if (!pic || !pkt || !prepare_avframe(pic, avctx, image, ctx->opts->tag_csp, ctx->log))
        goto done;
    if (avctx->codec_id == AV_CODEC_ID_MJPEG)
        pic->quality = (1 + (100 - ctx->opts->jpeg_quality) * 30 / 100) * FF_QP2LAMBDA;
    if (avcodec_send_frame(avctx, pic) < 0 || avcodec_send_frame(avctx, nullptr) < 0)
        goto done;
    if (avcodec_receive_packet(avctx, pkt) < 0)
        goto done;
    ok = fwrite(pkt->data, pkt->size, 1, fp) == 1;
done:
    av_frame_free(&pic);
    av_packet_free(&pkt);
    return ok;
}

bool write_lavc(writer_ctx *ctx, qv_image *image, FILE *fp)
{
    const AVCodec *codec = ctx->opts->format == AV_CODEC_ID_WEBP ? avcodec_find_encoder_by_name("libwebp")
                                                                  : avcodec_find_encoder((AVCodecID)ctx->opts->format);
    AVCodecContext *avctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!avctx) {
        QV_ERR(ctx->log, "Could not open libavcodec encoder for saving images\n");
        return false;
    }
    QV_VERBOSE(ctx->log, "Using encoder %s\n", codec->name);
    avctx->time_base = AVRational{1, 1000000};
    avctx->width = image->w;
    avctx->height = image->h;
    int pix_fmt = imgfmt2pixfmt(image->imgfmt);
    const qv_bit_encoding &bits = image->params.repr.bits;
    if (bits.color_depth && bits.sample_depth != bits.color_depth) {
        QV_DBG(ctx->log, "tagging bits_per_raw_sample=%d\n", bits.color_depth);
        avctx->bits_per_raw_sample = bits.color_depth;
    }
    if (codec->id == AV_CODEC_ID_MJPEG && image->params.repr.levels == QV_CSP_LEVELS_PC)
        pix_fmt = full_range_jpeg_pixfmt(pix_fmt);
    bool ok = false;
    if (pix_fmt == AV_PIX_FMT_NONE) {
        char name[32];
        QV_ERR(ctx->log, "Image format %s not supported by lavc.\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), image->imgfmt));
    } else {
        avctx->pix_fmt = (AVPixelFormat)pix_fmt;
        set_codec_options(avctx, ctx->opts);
        ok = encode_lavc(ctx, avctx, image, fp);
    }
    avcodec_free_context(&avctx);
    return ok;
}

void log_side_data(writer_ctx *ctx, const AVPacketSideData *data, int num)
{
    if (!qv_msg_test(ctx->log, QV_MSGL_DEBUG) || num <= 0)
        return;
    QV_DBG(ctx->log, "write_avif() packet side data:\n");
    for (int n = 0; n < num; n++) {
        char hex[64 * 2 + 1] = "";
        for (size_t i = 0; i < data[n].size && i < 64; i++)
            snprintf(hex + i * 2, 3, "%02x", data[n].data[i]);
        QV_DBG(ctx->log, "  [%d] = {[%s], '%s'}\n", n, av_packet_side_data_name(data[n].type), hex);
    }
}

struct avif_state {
    AVCodecContext *avctx = nullptr;
    AVFrame *pic = nullptr;
    AVFormatContext *fmtctx = nullptr;
    AVIOContext *avio = nullptr;
    AVPacket *pkt = nullptr;

    ~avif_state()
    {
        if (avio) {
            uint8_t *buf = nullptr;
            avio_close_dyn_buf(avio, &buf);
            av_free(buf);
        }
        avformat_free_context(fmtctx);
        av_packet_free(&pkt);
        av_frame_free(&pic);
        avcodec_free_context(&avctx);
    }
};

// Sets up the encoder context of an AVIF write; false after logging.
bool open_avif_encoder(writer_ctx *ctx, avif_state *s, const AVCodec *codec, qv_image *image)
{
    s->avctx->width = image->w;
    s->avctx->height = image->h;
    s->avctx->time_base = AVRational{1, 30};
    s->avctx->pkt_timebase = AVRational{1, 30};
    s->avctx->codec_type = AVMEDIA_TYPE_VIDEO;
    int pix_fmt = imgfmt2pixfmt(image->imgfmt);
    if (pix_fmt == AV_PIX_FMT_NONE) {
        char name[32];
        QV_ERR(ctx->log, "Image format %s not supported by lavc.\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), image->imgfmt));
        return false;
    }
    s->avctx->pix_fmt = (AVPixelFormat)pix_fmt;
    av_opt_set_int(s->avctx, "still-picture", 1, AV_OPT_SEARCH_CHILDREN);
    AVDictionary *avd = nullptr;
    qv_set_avdict(&avd, ctx->opts->avif_opts);
    av_opt_set_dict2(s->avctx, &avd, AV_OPT_SEARCH_CHILDREN);
    av_dict_free(&avd);
    s->pic = av_frame_alloc();
    if (!s->pic) {
        QV_ERR(ctx->log, "Could not allocate AVFrame\n");
        return false;
    }
    if (!prepare_avframe(s->pic, s->avctx, image, ctx->opts->tag_csp, ctx->log))
        return false;
    s->avctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(s->avctx, codec, nullptr) < 0) {
        QV_ERR(ctx->log, "Could not open libavcodec encoder for saving images\n");
        return false;
    }
    return true;
}

// Sets up the in-memory AVIF muxer and writes its header; false after logging.
bool open_avif_muxer(writer_ctx *ctx, avif_state *s, const AVOutputFormat *ofmt)
{
    if (avio_open_dyn_buf(&s->avio) < 0)
        abort();
    s->fmtctx = avformat_alloc_context();
    if (!s->fmtctx) {
        QV_ERR(ctx->log, "Could not allocate format context\n");
        return false;
    }
    s->fmtctx->pb = s->avio;
    s->fmtctx->oformat = ofmt;
    AVStream *stream = avformat_new_stream(s->fmtctx, s->avctx->codec);
    if (!stream) {
        QV_ERR(ctx->log, "Could not allocate stream\n");
        return false;
    }
    if (avcodec_parameters_from_context(stream->codecpar, s->avctx) < 0) {
        QV_ERR(ctx->log, "Could not copy parameters from context\n");
        return false;
    }
    if (avformat_init_output(s->fmtctx, nullptr) < 0) {
        QV_ERR(ctx->log, "Could not initialize output\n");
        return false;
    }
    if (avformat_write_header(s->fmtctx, nullptr) < 0) {
        QV_ERR(ctx->log, "Could not write format header\n");
        return false;
    }
    s->pkt = av_packet_alloc();
    if (!s->pkt) {
        QV_ERR(ctx->log, "Could not allocate packet\n");
        return false;
    }
    return true;
}

bool encode_avif(writer_ctx *ctx, avif_state *s)
{
    if (avcodec_send_frame(s->avctx, s->pic) < 0) {
        QV_ERR(ctx->log, "Error sending frame\n");
        return false;
    }
    avcodec_send_frame(s->avctx, nullptr);
    log_side_data(ctx, s->avctx->coded_side_data, s->avctx->nb_coded_side_data);
    for (int64_t pts = 1;; pts++) {
        int ret = avcodec_receive_packet(s->avctx, s->pkt);
        if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN))
            break;
        if (ret < 0) {
            QV_ERR(ctx->log, "Error receiving packet\n");
            return false;
        }
        s->pkt->pts = s->pkt->dts = pts;
        s->pkt->stream_index = s->fmtctx->streams[0]->index;
        log_side_data(ctx, s->pkt->side_data, s->pkt->side_data_elems);
        ret = av_write_frame(s->fmtctx, s->pkt);
        av_packet_unref(s->pkt);
        if (ret < 0) {
            QV_ERR(ctx->log, "Error writing frame\n");
            return false;
        }
    }
    if (av_write_trailer(s->fmtctx) < 0) {
        QV_ERR(ctx->log, "Could not write trailer\n");
        return false;
    }
    return true;
}

bool write_avif(writer_ctx *ctx, qv_image *image, FILE *fp)
{
    const char *enc_name = ctx->opts->avif_encoder ? ctx->opts->avif_encoder : "";
    const AVCodec *codec = avcodec_find_encoder_by_name(enc_name);
    if (!codec) {
        QV_ERR(ctx->log, "Could not find encoder '%s', for saving images\n", enc_name);
        return false;
    }
    const AVOutputFormat *ofmt = av_guess_format("avif", nullptr, nullptr);
    if (!ofmt) {
        QV_ERR(ctx->log, "Could not guess output format 'avif'\n");
        return false;
    }
    avif_state s;
    s.avctx = avcodec_alloc_context3(codec);
    if (!s.avctx) {
        QV_ERR(ctx->log, "Failed to allocate AVContext.\n");
        return false;
    }
    if (!open_avif_encoder(ctx, &s, codec, image) || !open_avif_muxer(ctx, &s, ofmt) || !encode_avif(ctx, &s))
        return false;
    QV_DBG(ctx->log, "write_avif(): avio_size() = %lli\n", (long long)avio_size(s.avio));
    uint8_t *buf = nullptr;
    int size = avio_close_dyn_buf(s.avio, &buf);
    s.avio = nullptr;
    bool ok = size > 0 && fwrite(buf, size, 1, fp) == 1;
    av_free(buf);
    return ok;
}

// The best encoder format for the source, or 0.
int pick_encoder_format(const image_writer_opts *opts, int src_fmt, bool high_depth_only)
{
    const AVCodec *codec = avcodec_find_encoder((AVCodecID)opts->format);
    if (!codec)
        return 0;
    int best = 0;
    for (const AVPixelFormat *p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; p++) {
        int fmt = pixfmt2imgfmt(*p);
        if (!fmt)
            continue;
        if (!opts->high_bit_depth && !high_depth_only) {
            qv_regular_imgfmt rdesc;
            if (!qv_get_regular_imgfmt(&rdesc, fmt) &&
                !qv_get_regular_imgfmt(&rdesc, qv_find_other_endian(fmt)))
                continue;
            if (rdesc.component_size != 1)
                continue;
        }
        best = best ? qv_imgfmt_select_best(best, fmt, src_fmt) : fmt;
    }
    return best;
}

int choose_target(writer_ctx *ctx, qv_image *image, writer_fn *writer)
{
    const image_writer_opts *opts = ctx->opts;
    *writer = write_lavc;
    int destfmt = 0;
    if (opts->format == AV_CODEC_ID_WEBP && !opts->webp_lossless) {
        destfmt = ctx->original_format.flags & QV_FMTFLAG_ALPHA ? pixfmt2imgfmt(AV_PIX_FMT_YUVA420P) : IMGFMT_420P;
    } else if (opts->format == AV_CODEC_ID_AV1) {
        *writer = write_avif;
        if (opts->avif_pixfmt && opts->avif_pixfmt[0])
            destfmt = qv_imgfmt_from_name(bstr0(opts->avif_pixfmt));
    }
    if (!destfmt && avcodec_find_encoder((AVCodecID)opts->format)) {
        destfmt = pick_encoder_format(opts, image->imgfmt, false);
        if (!destfmt) {
            QV_DBG(ctx->log, "Falling back to high-depth format.\n");
            destfmt = pick_encoder_format(opts, image->imgfmt, true);
        }
    }
    return destfmt ? destfmt : IMGFMT_RGB0;
}

qv_image *convert_image(qv_image *image, int destfmt, qv_csp_levels yuv_levels, const image_writer_opts *opts,
                        qov_global *global, qv_log *log)
{
    int d_w, d_h;
    qv_image_params_get_dsize(&image->params, &d_w, &d_h);
    qv_image_params p = {};
    p.imgfmt = destfmt;
    p.w = d_w;
    p.h = d_h;
    p.p_w = p.p_h = 1;
    p.color = image->params.color;
    p.repr = image->params.repr;
    // The scaler writes whole samples of the new format.
    if (destfmt != image->imgfmt)
        p.repr.bits = {};
    p.chroma_location = image->params.chroma_location;
    p.crop = qv_rect{0, 0, d_w, d_h};
    qv_image_params_guess_csp(&p);
    if (!image_writer_flexible_csp(opts)) {
        p.color.primaries = QV_CSP_PRIM_BT_709;
        p.color.transfer = QV_CSP_TRC_AUTO;
        p.color.hdr = qv_hdr_metadata_empty;
        p.light = QV_CSP_LIGHT_DISPLAY;
        if (p.repr.sys != QV_CSP_RGB) {
            p.repr.sys = QV_CSP_BT_601;
            p.repr.levels = yuv_levels;
            p.chroma_location = QV_CHROMA_CENTER;
        }
        qv_image_params_guess_csp(&p);
    }
    if (qv_image_params_equal(&p, &image->params))
        return qv_image_new_ref(image);
    char buf[256];
    QV_VERBOSE(log, "converted: %s\n", qv_image_params_to_str_buf(buf, sizeof(buf), &p));
    qv_image *src = image;
    if (qv_image_crop_valid(&image->params) &&
        !(image->params.crop.x0 == 0 && image->params.crop.y0 == 0 && image->params.crop.x1 == image->w &&
          image->params.crop.y1 == image->h)) {
        src = qv_image_new_ref(image);
        if (!src) {
            QV_ERR(log, "qv_image_new_ref failed!\n");
            return nullptr;
        }
        qv_image_crop_rc(src, image->params.crop);
    }
    qv_image *dst = qv_image_alloc(p.imgfmt, p.w, p.h);
    if (!dst) {
        QV_ERR(log, "Out of memory.\n");
        if (src != image)
            ta_free(src);
        return nullptr;
    }
    qv_image_copy_attributes(dst, src);
    qv_image_set_params(dst, &p);
    bool ok = qv_sws_scale_once(dst, src, global, log) >= 0;
    if (src != image)
        ta_free(src);
    if (!ok) {
        QV_ERR(log, "Error when converting image.\n");
        ta_free(dst);
        return nullptr;
    }
    return dst;
}

// A new file name beside the target that does not exist yet, opened for
// writing with the usual permissions (0666 less the umask).
int create_temp_beside(const std::string &target, std::string *tmp_name)
{
    static std::atomic<unsigned> counter{0};
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char suffix[64];
        snprintf(suffix, sizeof(suffix), ".%d-%u-%lx.tmp", (int)getpid(), counter++, (unsigned long)ts.tv_nsec);
        *tmp_name = dir + "." + base + suffix;
        int fd = open(tmp_name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void log_create_error(qv_log *log, const char *filename, int err)
{
    char buf[80];
    QV_ERR(log, "Error creating '%s' for writing: %s!\n", filename, qv_strerror_buf(buf, sizeof(buf), err));
}

// Moves the finished temporary file to its name. Without overwriting the
// link fails when the target appeared meanwhile, so nothing is replaced.
bool publish_file(const std::string &tmp, const char *filename, bool overwrite, qv_log *log)
{
    if (overwrite) {
        struct stat st;
        if (stat(filename, &st) == 0)
            chmod(tmp.c_str(), st.st_mode & 07777);
        if (rename(tmp.c_str(), filename) == 0)
            return true;
    } else if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, filename, RENAME_NOREPLACE) == 0) {
        return true;
    } else if (errno != EEXIST && link(tmp.c_str(), filename) == 0) {
        // File systems without the no-replace rename: a hard link fails
        // just as well when the name exists.
        unlink(tmp.c_str());
        return true;
    }
    log_create_error(log, filename, errno);
    unlink(tmp.c_str());
    return false;
}

bool write_to_file(writer_ctx *ctx, writer_fn writer, qv_image *dst, const char *filename, bool overwrite)
{
    if (!overwrite && access(filename, F_OK) == 0) {
        log_create_error(ctx->log, filename, EEXIST);
        return false;
    }
    std::string tmp;
    int fd = create_temp_beside(filename, &tmp);
    FILE *fp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!fp) {
        log_create_error(ctx->log, filename, errno);
        if (fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        return false;
    }
    bool ok = writer(ctx, dst, fp);
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        QV_ERR(ctx->log, "Error writing file '%s'!\n", filename);
        unlink(tmp.c_str());
        return false;
    }
    return publish_file(tmp, filename, overwrite, ctx->log);
}

} // namespace

const char *image_writer_file_ext(const image_writer_opts *opts)
{
    return m_opt_choice_str(format_choices, (opts ? opts : &image_writer_defaults)->format);
}

bool image_writer_high_depth(const image_writer_opts *opts)
{
    return is_flexible_format(opts->format);
}

bool image_writer_flexible_csp(const image_writer_opts *opts)
{
    return opts->tag_csp && is_flexible_format(opts->format);
}

int image_writer_format_from_ext(const char *ext)
{
    if (!ext)
        return 0;
    for (const m_choice_entry *c = format_choices; c->name; c++) {
        if (strcmp(c->name, ext) == 0)
            return c->value;
    }
    return 0;
}

bool write_image(qv_image *image, const image_writer_opts *opts, const char *filename, qov_global *global,
                 qv_log *log, bool overwrite)
{
    if (!opts)
        opts = &image_writer_defaults;
    char buf[256];
    QV_VERBOSE(log, "input: %s\n", qv_image_params_to_str_buf(buf, sizeof(buf), &image->params));
    writer_ctx ctx = {.log = log, .opts = opts, .original_format = image->fmt};
    writer_fn writer;
    int destfmt = choose_target(&ctx, image, &writer);
    qv_csp_levels levels = opts->format == AV_CODEC_ID_WEBP ? QV_CSP_LEVELS_TV : QV_CSP_LEVELS_PC;
    qv_image *dst = convert_image(image, destfmt, levels, opts, global, log);
    if (!dst)
        return false;
    bool ok = write_to_file(&ctx, writer, dst, filename, overwrite);
    ta_free(dst);
    return ok;
}

void dump_png(qv_image *image, const char *filename, qv_log *log)
{
    image_writer_opts opts = image_writer_defaults;
    opts.format = AV_CODEC_ID_PNG;
    write_image(image, &opts, filename, nullptr, log, true);
}

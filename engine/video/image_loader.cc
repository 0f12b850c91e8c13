#include "video/image_loader.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ta/ta.h"
#include "video/image.h"
#include "video/sws_utils.h"

namespace {

AVFrame *decode_png(const void *buffer, size_t buffer_size)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (!codec || buffer_size > INT32_MAX)
        return nullptr;
    AVCodecContext *avctx = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool ok = avctx && pkt && frame && avcodec_open2(avctx, codec, nullptr) >= 0 &&
              av_new_packet(pkt, (int)buffer_size) >= 0;
    if (ok) {
        memcpy(pkt->data, buffer, buffer_size);
        ok = avcodec_send_packet(avctx, pkt) >= 0 && avcodec_send_packet(avctx, nullptr) >= 0 &&
             avcodec_receive_frame(avctx, frame) >= 0;
    }
    avcodec_free_context(&avctx);
    av_packet_free(&pkt);
    if (!ok)
        av_frame_free(&frame);
    return frame;
}

// The decoded picture scaled into a new image of the requested format, at
// its display size.
qv_image *convert_to(qv_image *src, int imgfmt)
{
    int d_w, d_h;
    qv_image_params_get_dsize(&src->params, &d_w, &d_h);
    qv_image *dst = qv_image_alloc(imgfmt, d_w, d_h);
    if (!dst)
        return nullptr;
    qv_image_copy_attributes(dst, src);
    qv_sws_context *sws = qv_sws_alloc(nullptr);
    bool ok = qv_sws_scale(sws, dst, src) >= 0;
    ta_free(sws);
    if (!ok)
        ta_free(dst);
    return ok ? dst : nullptr;
}

} // namespace

qv_image *load_image_png_buf(const void *buffer, size_t buffer_size, int imgfmt)
{
    AVFrame *frame = decode_png(buffer, buffer_size);
    if (!frame)
        return nullptr;
    qv_image *decoded = qv_image_from_av_frame(frame);
    av_frame_free(&frame);
    if (!decoded)
        return nullptr;
    qv_image *res = convert_to(decoded, imgfmt);
    ta_free(decoded);
    return res;
}

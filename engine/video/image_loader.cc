#include "video/image_loader.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/msg.h"
#include "player/screenshot.h"
#include "ta/ta.h"
#include "video/image.h"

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
    qv_image *res = convert_image(decoded, imgfmt, nullptr, qv_null_log);
    ta_free(decoded);
    return res;
}

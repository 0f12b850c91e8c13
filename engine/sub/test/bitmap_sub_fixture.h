// Bitmap subtitle files for tests: synthetic palette rectangles encoded by
// libavcodec's DVD or DVB subtitle encoder and muxed into Matroska.
#pragma once

#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qov_test {

struct BitmapEvent {
    double start;         // seconds
    double duration;      // seconds; negative: no end
    int x, y, w, h;       // rectangle on the 720x576 canvas
    uint32_t color;       // ARGB of palette entry 1 (entry 0 is transparent)
};

// Writes the events with the encoder ("dvdsub" or "dvbsub") into an MKV
// file; false on any failure.
inline bool write_bitmap_subs(const std::string &file, const char *encoder, const std::vector<BitmapEvent> &events)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoder);
    AVCodecContext *enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFormatContext *mux = nullptr;
    bool ok = false;
    if (!enc)
        return false;
    enc->width = 720;
    enc->height = 576;
    enc->time_base = AVRational{1, 1000};
    if (avcodec_open2(enc, codec, nullptr) < 0 ||
        avformat_alloc_output_context2(&mux, nullptr, "matroska", file.c_str()) < 0)
        goto done;
    {
        AVStream *st = avformat_new_stream(mux, nullptr);
        avcodec_parameters_from_context(st->codecpar, enc);
        st->time_base = AVRational{1, 1000};
        if (avio_open(&mux->pb, file.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(mux, nullptr) < 0)
            goto done;
        std::vector<uint8_t> buf(1 << 20);
        for (const BitmapEvent &e : events) {
            std::vector<uint8_t> idx((size_t)e.w * e.h, 1);
            uint32_t pal[4] = {0x00000000, e.color, 0xFF000000, 0xFFFFFFFF};
            AVSubtitleRect rect = {};
            rect.x = e.x;
            rect.y = e.y;
            rect.w = e.w;
            rect.h = e.h;
            rect.nb_colors = 4;
            rect.type = SUBTITLE_BITMAP;
            rect.data[0] = idx.data();
            rect.linesize[0] = e.w;
            rect.data[1] = (uint8_t *)pal;
            AVSubtitleRect *rects[1] = {&rect};
            AVSubtitle sub = {};
            sub.num_rects = 1;
            sub.rects = rects;
            sub.end_display_time = e.duration < 0 ? UINT32_MAX : (uint32_t)(e.duration * 1000);
            sub.pts = (int64_t)(e.start * AV_TIME_BASE);
            int size = avcodec_encode_subtitle(enc, buf.data(), (int)buf.size(), &sub);
            if (size <= 0)
                goto done;
            AVPacket *pkt = av_packet_alloc();
            av_new_packet(pkt, size);
            memcpy(pkt->data, buf.data(), size);
            pkt->pts = pkt->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, st->time_base);
            pkt->duration = e.duration < 0 ? 0 : (int64_t)(e.duration * 1000);
            pkt->flags |= AV_PKT_FLAG_KEY;
            int r = av_interleaved_write_frame(mux, pkt);
            av_packet_free(&pkt);
            if (r < 0)
                goto done;
        }
        ok = av_write_trailer(mux) >= 0;
    }
done:
    if (mux && mux->pb)
        avio_closep(&mux->pb);
    avformat_free_context(mux);
    avcodec_free_context(&enc);
    return ok;
}

}  // namespace qov_test

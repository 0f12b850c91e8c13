// Bitmap subtitle files for tests: synthetic palette rectangles encoded by
// libavcodec's DVD or DVB subtitle encoder and muxed into Matroska.
#pragma once

#include <string.h>

#include <string>
#include <utility>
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

// Writes ready packets of a subtitle codec into an MKV file, each {pts in
// seconds, payload}; false on any failure.
inline bool write_sub_packets(const std::string &file, AVCodecID codec,
                              const std::vector<std::pair<double, std::vector<uint8_t>>> &packets)
{
    AVFormatContext *mux = nullptr;
    if (avformat_alloc_output_context2(&mux, nullptr, "matroska", file.c_str()) < 0)
        return false;
    AVStream *st = avformat_new_stream(mux, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    st->codecpar->codec_id = codec;
    st->time_base = AVRational{1, 1000};
    bool ok = avio_open(&mux->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(mux, nullptr) >= 0;
    for (size_t i = 0; ok && i < packets.size(); i++) {
        AVPacket *pkt = av_packet_alloc();
        av_new_packet(pkt, (int)packets[i].second.size());
        memcpy(pkt->data, packets[i].second.data(), packets[i].second.size());
        pkt->pts = pkt->dts = av_rescale_q((int64_t)(packets[i].first * 1000), AVRational{1, 1000}, st->time_base);
        pkt->flags |= AV_PKT_FLAG_KEY;
        ok = av_interleaved_write_frame(mux, pkt) >= 0;
        av_packet_free(&pkt);
    }
    ok = ok && av_write_trailer(mux) >= 0;
    if (mux->pb)
        avio_closep(&mux->pb);
    avformat_free_context(mux);
    return ok;
}

// One PGS display set (composition, window, palette, object, end segments)
// showing a w x h rectangle of one opaque colour (Y, Cr, Cb) at (x, y) on a
// 1920x1080 canvas; w below 64. A forced object is shown even with forced
// events only.
inline std::vector<uint8_t> pgs_display_set(int x, int y, int w, int h, uint8_t luma, uint8_t cr, uint8_t cb,
                                            bool forced = false)
{
    std::vector<uint8_t> out;
    auto u8 = [&](int v) { out.push_back((uint8_t)v); };
    auto u16 = [&](int v) { u8(v >> 8); u8(v & 0xff); };
    auto segment = [&](int type, const std::vector<uint8_t> &body) {
        u8(type);
        u16((int)body.size());
        out.insert(out.end(), body.begin(), body.end());
    };
    auto be16 = [](std::vector<uint8_t> &b, int v) { b.push_back((uint8_t)(v >> 8)); b.push_back((uint8_t)v); };
    std::vector<uint8_t> pcs;
    be16(pcs, 1920);
    be16(pcs, 1080);
    pcs.push_back(0x10);         // frame rate
    be16(pcs, 0);                // composition number
    pcs.push_back(0x80);         // epoch start
    pcs.push_back(0);            // no palette update
    pcs.push_back(0);            // palette id
    pcs.push_back(1);            // one object
    be16(pcs, 0);                // object id
    pcs.push_back(0);            // window id
    pcs.push_back(forced ? 0x40 : 0);  // not cropped; forced
    be16(pcs, x);
    be16(pcs, y);
    segment(0x16, pcs);
    std::vector<uint8_t> wds = {1, 0};
    be16(wds, x);
    be16(wds, y);
    be16(wds, w);
    be16(wds, h);
    segment(0x17, wds);
    segment(0x14, {0, 0, 1, luma, cr, cb, 0xff});
    std::vector<uint8_t> rle;
    for (int row = 0; row < h; row++) {
        rle.insert(rle.end(), {0x00, (uint8_t)(0x80 | w), 0x01});  // w pixels of colour 1
        rle.insert(rle.end(), {0x00, 0x00});                         // end of line
    }
    std::vector<uint8_t> ods;
    be16(ods, 0);                // object id
    ods.push_back(0);            // version
    ods.push_back(0xc0);         // first and last fragment
    int len = (int)rle.size() + 4;
    ods.insert(ods.end(), {(uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len});
    be16(ods, w);
    be16(ods, h);
    ods.insert(ods.end(), rle.begin(), rle.end());
    segment(0x15, ods);
    segment(0x80, {});
    return out;
}

}  // namespace qov_test

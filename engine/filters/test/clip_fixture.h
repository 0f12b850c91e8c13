// Test clips made with the ffmpeg tool, decoded with libavcodec, and the
// ffmpeg tool's own filtered frames to compare with.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "video/image.h"

namespace qov_test::clip {

inline bool run_ffmpeg(const std::vector<std::string> &args)
{
    qov_test::ProcessResult r = qrb_test::ffmpeg(args);
    if (r.status != 0)
        ADD_FAILURE() << "ffmpeg: " << r.status << " " << r.err;
    return r.status == 0;
}

// A short test clip, lossless so that the decoded frames are exact, made
// once for the run and placed in the folder under its name.
inline std::string make_clip(const qov_test::TempDir &dir, const char *name, int w, int h, int frames)
{
    char src[128];
    snprintf(src, sizeof(src), "testsrc2=size=%dx%d:rate=25", w, h);
    std::string made = qrb_test::ffmpeg_clip(
        {"-f", "lavfi", "-i", src, "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "ffv1"},
        qrb_test::extension_of(name));
    EXPECT_FALSE(made.empty()) << "ffmpeg could not make " << name;
    return qrb_test::place_clip(made, dir / name);
}

// Every frame of the file, decoded with libavcodec.
inline std::vector<qv_image *> decode_all(const std::string &path)
{
    std::vector<qv_image *> res;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return res;
    avformat_find_stream_info(fmt, nullptr);
    AVStream *st = fmt->streams[0];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *avctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(avctx, st->codecpar);
    avcodec_open2(avctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(avctx, frame) >= 0) {
            qv_image *img = qv_image_from_av_frame(frame);
            img->pts = frame->pts * av_q2d(st->time_base);
            img->nominal_fps = av_q2d(st->avg_frame_rate);
            res.push_back(img);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        avcodec_send_packet(avctx, pkt);
        av_packet_unref(pkt);
        drain();
    }
    avcodec_send_packet(avctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&avctx);
    avformat_close_input(&fmt);
    return res;
}

// Raw yuv420p frames of `ffmpeg` applying the filter graph to the inputs.
inline std::vector<std::string> ffmpeg_frames(const qov_test::TempDir &dir, const std::vector<std::string> &inputs,
                                       const std::string &graph, int w, int h)
{
    std::string out = dir / "reference.yuv";
    std::vector<std::string> args;
    for (const std::string &in : inputs) {
        args.push_back("-i");
        args.push_back(in);
    }
    args.insert(args.end(), {inputs.size() > 1 ? "-filter_complex" : "-vf", graph, "-f", "rawvideo", "-pix_fmt",
                             "yuv420p", out});
    EXPECT_TRUE(run_ffmpeg(args));
    std::string data = qrb_test::read_file(out);
    size_t frame_size = (size_t)w * h * 3 / 2;
    std::vector<std::string> frames;
    for (size_t off = 0; frame_size && off + frame_size <= data.size(); off += frame_size)
        frames.push_back(data.substr(off, frame_size));
    return frames;
}

// The image's planes packed as yuv420p bytes.
inline std::string packed(qv_image *img)
{
    std::string res;
    for (int pl = 0; pl < 3; pl++) {
        for (int y = 0; y < qv_image_plane_h(img, pl); y++)
            res.append((const char *)img->planes[pl] + y * img->stride[pl], qv_image_plane_w(img, pl));
    }
    return res;
}

}  // namespace qov_test::clip

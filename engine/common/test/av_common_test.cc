// Codec glue: time bases, timestamp conversion, codec descriptions handed
// to libavcodec, AVOption setting and the library version check.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "common/av_common.h"
#include "common/common.h"
#include "demux/packet.h"
#include "test/support/log_capture.h"

using qov_test::LogCapture;

TEST(AvCommon, CodecTimebaseIsRefinedToAtMostOneMillisecond)
{
    struct Case {
        int num, den, want_num, want_den;
    } cases[] = {
        {1, 25, 1, 1000}, {1, 24, 1, 1008}, {1, 90000, 1, 90000}, {1, 1000, 1, 1000},
        {1001, 30000, 1001, 1020000}, {0, 0, 1, 1000000}, {-1, 25, 1, 1000000}, {2, 1, 1, 1000},
    };
    for (const Case &c : cases) {
        qv_codec_params p = {};
        p.native_tb.num = c.num;
        p.native_tb.den = c.den;
        AVRational tb = qv_get_codec_timebase(&p);
        EXPECT_EQ(tb.num, c.want_num) << c.num << "/" << c.den;
        EXPECT_EQ(tb.den, c.want_den) << c.num << "/" << c.den;
        // The new unit divides the old one.
        if (c.num > 0 && c.den > 0) {
            EXPECT_EQ((int64_t)c.num * tb.den % ((int64_t)c.den * tb.num), 0) << c.num << "/" << c.den;
        }
    }
}

TEST(AvCommon, FrameBasedSubtitlesWithoutTimeBaseCountInFrames)
{
    struct Case {
        stream_type type;
        double fps;
        int num, den;  // native time base
        int want_num, want_den;
    } cases[] = {
        {SH_SUB, 25, 0, 0, 1, 1000},            // 1/25, refined
        {SH_SUB, 23.976, 0, 0, 125, 125874},    // 125/2997, refined
        {SH_SUB, 25, 1, 90000, 1, 90000},       // a valid time base wins
        {SH_SUB, 0, 0, 0, 1, 1000000},          // no rate
        {SH_VIDEO, 25, 0, 0, 1, 1000000},       // never a video stream's rate
        {SH_AUDIO, 25, 0, 0, 1, 1000000},
    };
    for (const Case &c : cases) {
        qv_codec_params p = {};
        p.type = c.type;
        p.fps = c.fps;
        p.native_tb.num = c.num;
        p.native_tb.den = c.den;
        AVRational tb = qv_get_codec_timebase(&p);
        EXPECT_EQ(tb.num, c.want_num) << c.type << " " << c.fps;
        EXPECT_EQ(tb.den, c.want_den) << c.type << " " << c.fps;
    }
}

TEST(AvCommon, TimestampsConvertBothWaysAndKeepTheMissingValue)
{
    AVRational tb = {1, 90000};
    EXPECT_EQ(qv_pts_to_av(1.5, &tb), 135000);
    EXPECT_DOUBLE_EQ(qv_pts_from_av(135000, &tb), 1.5);
    EXPECT_EQ(qv_pts_to_av(QV_NOPTS_VALUE, &tb), AV_NOPTS_VALUE);
    EXPECT_EQ(qv_pts_from_av(AV_NOPTS_VALUE, &tb), QV_NOPTS_VALUE);
    // Rounded to the nearest unit, ties to even.
    AVRational ms = {1, 1000};
    EXPECT_EQ(qv_pts_to_av(0.0025, &ms), 2);
    EXPECT_EQ(qv_pts_to_av(0.0026, &ms), 3);
    EXPECT_EQ(qv_pts_to_av(-0.0026, &ms), -3);
    // No time base, or an invalid one, counts in microseconds.
    AVRational bad = {0, 1};
    EXPECT_EQ(qv_pts_to_av(2.0, nullptr), 2000000);
    EXPECT_EQ(qv_pts_to_av(2.0, &bad), 2000000);
    EXPECT_DOUBLE_EQ(qv_pts_from_av(500000, nullptr), 0.5);
}

TEST(AvCommon, CodecNamesAndIds)
{
    EXPECT_EQ(qv_codec_to_av_codec_id("h264"), AV_CODEC_ID_H264);
    EXPECT_EQ(qv_codec_to_av_codec_id("aac_fixed"), AV_CODEC_ID_AAC); // a decoder name
    EXPECT_EQ(qv_codec_to_av_codec_id("no-such-codec"), AV_CODEC_ID_NONE);
    EXPECT_EQ(qv_codec_to_av_codec_id(nullptr), AV_CODEC_ID_NONE);
    EXPECT_STREQ(qv_codec_from_av_codec_id(AV_CODEC_ID_HEVC), "hevc");
    EXPECT_EQ(qv_codec_from_av_codec_id(AV_CODEC_ID_NONE + 0x7fffff), nullptr);
    EXPECT_TRUE(qv_codec_is_lossless("flac"));
    EXPECT_FALSE(qv_codec_is_lossless("mp3"));
    EXPECT_EQ(qv_to_av_stream_type(SH_VIDEO), AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(qv_to_av_stream_type(SH_AUDIO), AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(qv_to_av_stream_type(SH_SUB), AVMEDIA_TYPE_SUBTITLE);
    EXPECT_EQ(qv_to_av_stream_type(7), AVMEDIA_TYPE_UNKNOWN);
}

TEST(AvCommon, FlacHeaderIsCutToTheStreamInfoBlock)
{
    struct Case {
        int size, want;
    } cases[] = {{42, 34}, {50, 34}, {20, 12}, {8, 0}};
    for (const Case &c : cases) {
        unsigned char data[64] = {'f', 'L', 'a', 'C'};
        for (int i = 4; i < 64; i++)
            data[i] = (unsigned char)i;
        qv_codec_params p = {};
        p.type = SH_AUDIO;
        p.codec = "flac";
        p.extradata = data;
        p.extradata_size = c.size;
        p.samplerate = 44100;
        qv_chmap_from_channels(&p.channels, 2);
        AVCodecParameters *avp = qv_codec_params_to_av(&p);
        ASSERT_NE(avp, nullptr);
        EXPECT_EQ(avp->codec_id, AV_CODEC_ID_FLAC);
        EXPECT_EQ(avp->extradata_size, c.want) << c.size;
        if (c.want > 0) {
            EXPECT_EQ(avp->extradata[0], 8);
        }
        EXPECT_EQ(avp->ch_layout.nb_channels, 2);
        EXPECT_EQ(avp->sample_rate, 44100);
        avcodec_parameters_free(&avp);
    }
}

TEST(AvCommon, PacketsAreBorrowedAndFreedWithoutDoubleFree)
{
    demux_packet *dp = new_demux_packet_from(nullptr, "abcdef", 6);
    ASSERT_NE(dp, nullptr);
    dp->pts = 1.0;
    dp->dts = 0.96;
    dp->duration = 0.04;
    dp->keyframe = true;
    AVRational tb = {1, 1000};
    AVPacket *pkt = av_packet_alloc();
    qv_set_av_packet(pkt, dp, &tb);
    EXPECT_EQ(pkt->data, dp->buffer);
    EXPECT_EQ(pkt->size, 6);
    EXPECT_EQ(pkt->buf, dp->avpacket->buf);
    EXPECT_EQ(pkt->pts, 1000);
    EXPECT_EQ(pkt->dts, 960);
    EXPECT_EQ(pkt->duration, 40);
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    // Refilling with nothing makes a flush packet and leaves dp intact.
    qv_set_av_packet(pkt, nullptr, &tb);
    EXPECT_EQ(pkt->data, nullptr);
    EXPECT_EQ(pkt->pts, AV_NOPTS_VALUE);
    qv_set_av_packet(pkt, dp, &tb);
    qv_free_av_packet(&pkt);
    EXPECT_EQ(pkt, nullptr);
    EXPECT_EQ(memcmp(dp->buffer, "abcdef", 6), 0);
    free_demux_packet(dp);
}

TEST(AvCommon, AvOptionsByNameAndPositionWithSecretsRedacted)
{
    LogCapture cap(QV_MSGL_V);
    SwsContext *sws = sws_alloc_context();
    char k0[] = "@1", v0[] = "320", k1[] = "dsth", v1[] = "200", k2[] = "nonexistent", v2[] = "1";
    char *good[] = {k0, v0, k1, v1, nullptr};
    EXPECT_EQ(qv_set_avopts(cap.log, sws, good), 0);
    int64_t w = 0, h = 0;
    av_opt_get_int(sws, "srcw", 0, &w);
    av_opt_get_int(sws, "dsth", 0, &h);
    EXPECT_EQ(w, 320); // "@1": the scaler's second option
    EXPECT_EQ(h, 200);
    char kb[] = "srcw", vb[] = "wide";
    char *bad[] = {k2, v2, kb, vb, k1, v0, nullptr};
    EXPECT_EQ(qv_set_avopts(cap.log, sws, bad), -1);
    av_opt_get_int(sws, "dsth", 0, &h);
    EXPECT_EQ(h, 320); // pairs after a failure are still applied
    std::string text = cap.text();
    EXPECT_NE(text.find("error: AVOption 'nonexistent' not found.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("error: Could not set AVOption srcw='wide' ("), std::string::npos) << text;
    sws_freeContext(sws);

}

TEST(AvCommon, LibraryVersionCheck)
{
    LogCapture cap(QV_MSGL_V);
    // The installed libraries are the ones built against.
    EXPECT_TRUE(check_library_versions(cap.log, QV_MSGL_INFO));
    std::string text = cap.text();
    EXPECT_NE(text.find("FFmpeg library versions:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   libavformat     "), std::string::npos) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;

    struct Case {
        unsigned build, runtime;
        bool ok;
    } cases[] = {
        {AV_VERSION_INT(62, 11, 100), AV_VERSION_INT(62, 12, 100), true},
        {AV_VERSION_INT(62, 11, 100), AV_VERSION_INT(62, 11, 100), true},
        {AV_VERSION_INT(62, 11, 100), AV_VERSION_INT(62, 10, 100), false},
        {AV_VERSION_INT(62, 11, 100), AV_VERSION_INT(63, 0, 100), false},
    };
    for (const Case &c : cases) {
        qv_av_library libs[2] = {{"libavcodec", c.build, c.runtime}, {"libavutil", 1, 1}};
        EXPECT_EQ(qv_check_av_libraries(cap.log, QV_MSGL_INFO, libs, 2), c.ok);
        text = cap.text();
        if (!c.ok) {
            EXPECT_NE(text.find("error: libavcodec: build version 62.11.100 incompatible with runtime version"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("libavutil"), std::string::npos) << text; // later ones are not printed
        } else if (c.build != c.runtime) {
            EXPECT_NE(text.find("libavcodec      62.11.100 (runtime 62.12.100)\n"), std::string::npos) << text;
        }
    }
}

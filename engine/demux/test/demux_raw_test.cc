// The raw audio and raw video demuxers on headerless files made with the
// ffmpeg tool: stream fields from their option groups, frame and packet
// sizes, timestamps, durations, seeks and the refused configurations.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "demux/test/lavf_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

struct RawMedia {
    TempDir tmp{"qov-raw"};
    std::string make(const std::string &name, const std::string &args)
    {
        return qrb_test::ffmpeg_file(args, tmp.path + "/" + name);
    }
};

int64_t file_size(const std::string &file)
{
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

struct RawPkt {
    double pts;
    int64_t pos;
    size_t len;
};

std::vector<RawPkt> read_packets(demuxer *d, size_t max = SIZE_MAX)
{
    std::vector<RawPkt> res;
    while (res.size() < max) {
        demux_packet *dp = demux_read_any_packet(d);
        if (!dp)
            break;
        EXPECT_TRUE(dp->keyframe);
        res.push_back({dp->pts, dp->pos, dp->len});
        free_demux_packet(dp);
    }
    return res;
}

} // namespace

TEST(DemuxRaw, ProbingNeverPicksRawAudio)
{
    RawMedia m;
    std::string file = m.make("tone.pcm", "-f lavfi -i sine=duration=1 -ac 2 -f s16le");
    LavfEnv env;
    demuxer *d = env.open_file(file);
    if (d) {
        EXPECT_STRNE(d->desc->name, "rawaudio");
    }
}

TEST(DemuxRaw, RawAudioDefaultsGiveFourByteFramesInEighthSecondPackets)
{
    RawMedia m;
    std::string file = m.make("tone.pcm", "-f lavfi -i sine=duration=1 -ac 2 -f s16le");
    int64_t size = file_size(file);
    ASSERT_EQ(size, 44100 * 4);
    LavfEnv env;
    ASSERT_NE(env.open_file(file, "rawaudio"), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->desc->name, "rawaudio");
    ASSERT_EQ(demux_get_num_stream(env.d), 1);
    qv_codec_params *c = env.sh(0)->codec;
    EXPECT_EQ(env.sh(0)->type, SH_AUDIO);
    EXPECT_STREQ(c->codec, "pcm_s16le");
    EXPECT_EQ(c->samplerate, 44100);
    EXPECT_EQ(c->channels.num, 2);
    EXPECT_TRUE(c->channels_forced);
    EXPECT_EQ(c->native_tb.num, 1);
    EXPECT_EQ(c->native_tb.den, 44100);
    EXPECT_DOUBLE_EQ(env.d->duration, (double)(size / 4) / 44100);

    std::vector<RawPkt> pkts = read_packets(env.d);
    const size_t packet_bytes = 5512 * 4;
    ASSERT_EQ(pkts.size(), (size_t)(size / packet_bytes + 1));
    for (size_t n = 0; n + 1 < pkts.size(); n++) {
        EXPECT_EQ(pkts[n].len, packet_bytes) << n;
        EXPECT_EQ(pkts[n].pos, (int64_t)(n * packet_bytes)) << n;
        EXPECT_DOUBLE_EQ(pkts[n].pts, (double)(n * 5512) / 44100) << n;
    }
    // The file ends inside a packet: the last one is short.
    EXPECT_EQ(pkts.back().len, (size_t)(size % packet_bytes));
}

TEST(DemuxRaw, RawAudioFormatsNameThePcmCodecAndFrameSize)
{
    RawMedia m;
    std::string file = m.make("tone.pcm", "-f lavfi -i sine=duration=1 -ac 2 -f s16le");
    struct Case {
        const char *format, *channels, *codec;
        int frame_bytes;
    } cases[] = {
        {"u8", "mono", "pcm_u8", 1},          {"s8", "stereo", "pcm_s8", 2},
        {"s16be", "stereo", "pcm_s16be", 4},  {"u16", "mono", "pcm_u16le", 2},
        {"s24le", "stereo", "pcm_s24le", 6},  {"u24be", "5.1", "pcm_u24be", 18},
        {"s32", "stereo", "pcm_s32le", 8},    {"floatbe", "stereo", "pcm_f32be", 8},
        {"float", "mono", "pcm_f32le", 4},    {"doublele", "stereo", "pcm_f64le", 16},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        env.set("demuxer-rawaudio-format", c.format);
        env.set("demuxer-rawaudio-channels", c.channels);
        env.set("demuxer-rawaudio-rate", "8000");
        ASSERT_NE(env.open_file(file, "rawaudio"), nullptr) << c.format << env.log_text();
        EXPECT_STREQ(env.sh(0)->codec->codec, c.codec) << c.format;
        EXPECT_EQ(env.sh(0)->codec->samplerate, 8000);
        std::vector<RawPkt> pkts = read_packets(env.d, 2);
        ASSERT_EQ(pkts.size(), 2u) << c.format;
        EXPECT_EQ(pkts[0].len, (size_t)(1000 * c.frame_bytes)) << c.format;
        EXPECT_DOUBLE_EQ(pkts[1].pts, 1000.0 / 8000) << c.format;
    }
}

TEST(DemuxRaw, TwentyFourBitAudioEndsWithAShortPacket)
{
    RawMedia m;
    std::string file = m.make("tone24.pcm", "-f lavfi -i sine=duration=0.5 -ac 2 -f s24le");
    run("printf 'abcd' >> '" + file + "'");
    int64_t size = file_size(file);
    ASSERT_NE(size % 6, 0);
    LavfEnv env;
    env.set("demuxer-rawaudio-format", "s24le");
    ASSERT_NE(env.open_file(file, "rawaudio"), nullptr);
    std::vector<RawPkt> pkts = read_packets(env.d);
    ASSERT_FALSE(pkts.empty());
    size_t total = 0;
    for (const RawPkt &p : pkts)
        total += p.len;
    EXPECT_EQ(total, (size_t)size);
    EXPECT_EQ(pkts[0].len, 5512u * 6);
    EXPECT_EQ(pkts.back().len, (size_t)(size % (5512 * 6)));
    EXPECT_DOUBLE_EQ(env.d->duration, (double)(size / 6) / 44100);
}

TEST(DemuxRaw, RefusedConfigurationsSayWhy)
{
    RawMedia m;
    std::string file = m.make("tone.pcm", "-f lavfi -i sine=duration=0.1 -ac 2 -f s16le");
    struct Case {
        const char *demuxer, *option, *value, *message;
    } cases[] = {
        {"rawaudio", "demuxer-rawaudio-channels", "stereo,mono", "Invalid channels option given.\n"},
        {"rawvideo", "demuxer-rawvideo-format", "NV12", "rawvideo: img size not specified and unknown format!\n"},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        env.set(c.option, c.value);
        EXPECT_EQ(env.open_file(file, c.demuxer), nullptr) << c.demuxer;
        EXPECT_NE(env.log_text().find(c.message), std::string::npos) << c.demuxer;
    }
}

TEST(DemuxRaw, RawVideoDefaultsAreI420At720pAnd25Fps)
{
    RawMedia m;
    std::string file = m.make("clip.yuv", "-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 3 -pix_fmt yuv420p -f rawvideo");
    LavfEnv env;
    ASSERT_NE(env.open_file(file, "rawvideo"), nullptr) << env.log_text();
    sh_stream *sh = env.sh(0);
    EXPECT_EQ(sh->type, SH_VIDEO);
    EXPECT_STREQ(sh->codec->codec, "rawvideo");
    EXPECT_EQ(sh->codec->codec_tag, (uint32_t)MKTAG('I', '4', '2', '0'));
    EXPECT_EQ(sh->codec->disp_w, 1280);
    EXPECT_EQ(sh->codec->disp_h, 720);
    EXPECT_DOUBLE_EQ(sh->codec->fps, 25);
    EXPECT_TRUE(sh->codec->reliable_fps);
    EXPECT_DOUBLE_EQ(env.d->duration, 3 / 25.0);
    std::vector<RawPkt> pkts = read_packets(env.d);
    ASSERT_EQ(pkts.size(), 3u);
    for (size_t n = 0; n < 3; n++) {
        EXPECT_EQ(pkts[n].len, 1382400u);
        EXPECT_DOUBLE_EQ(pkts[n].pts, n / 25.0);
    }
}

TEST(DemuxRaw, RawVideoSizesFromFormatsAndCodecs)
{
    RawMedia m;
    std::string file = m.make("small.yuv", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 4 -pix_fmt nv12 -f rawvideo");
    struct Case {
        const char *qv_format, *fourcc, *codec, *size;
        size_t frame;
        const char *want_codec;
        enum AVPixelFormat pixfmt; // AV_PIX_FMT_NONE: no libavcodec parameters
    } cases[] = {
        {"nv12", nullptr, nullptr, nullptr, 64 * 48 * 3 / 2, "rawvideo", AV_PIX_FMT_NV12},
        {"rgb24", nullptr, nullptr, nullptr, 64 * 48 * 3, "rawvideo", AV_PIX_FMT_RGB24},
        {"yuv422p", nullptr, "mjpeg", nullptr, 64 * 48 * 2, "rawvideo", AV_PIX_FMT_YUV422P},
        {nullptr, "YUY2", nullptr, nullptr, 64 * 48 * 2, "rawvideo", AV_PIX_FMT_NONE},
        {nullptr, "NV12", nullptr, "1000", 1000, "rawvideo", AV_PIX_FMT_NONE},
        {nullptr, "YV12", "mjpeg", nullptr, 64 * 48 * 3 / 2, "mjpeg", AV_PIX_FMT_NONE},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        env.set("demuxer-rawvideo-w", "64");
        env.set("demuxer-rawvideo-h", "48");
        if (c.qv_format)
            env.set("demuxer-rawvideo-qv-format", c.qv_format);
        if (c.fourcc)
            env.set("demuxer-rawvideo-format", c.fourcc);
        if (c.codec)
            env.set("demuxer-rawvideo-codec", c.codec);
        if (c.size)
            env.set("demuxer-rawvideo-size", c.size);
        std::string what = std::string(c.qv_format ? c.qv_format : c.fourcc);
        ASSERT_NE(env.open_file(file, "rawvideo"), nullptr) << what << env.log_text();
        qv_codec_params *codec = env.sh(0)->codec;
        EXPECT_STREQ(codec->codec, c.want_codec) << what;
        if (c.pixfmt == AV_PIX_FMT_NONE) {
            EXPECT_EQ(codec->lav_codecpar, nullptr) << what;
        } else {
            ASSERT_NE(codec->lav_codecpar, nullptr) << what;
            EXPECT_EQ(codec->lav_codecpar->format, c.pixfmt) << what;
            EXPECT_EQ(codec->lav_codecpar->codec_id, AV_CODEC_ID_RAWVIDEO) << what;
            EXPECT_EQ(codec->lav_codecpar->width, 64) << what;
        }
        std::vector<RawPkt> pkts = read_packets(env.d, 1);
        ASSERT_EQ(pkts.size(), 1u) << what;
        EXPECT_EQ(pkts[0].len, c.frame) << what;
    }
}

TEST(DemuxRaw, SeeksLandOnFrameBoundaries)
{
    RawMedia m;
    std::string file = m.make("long.yuv", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 300 -pix_fmt yuv420p -f rawvideo");
    const int64_t frame = 64 * 48 * 3 / 2;
    int64_t size = file_size(file);
    ASSERT_EQ(size, 300 * frame);
    struct Case {
        double target;
        int flags;
        int64_t pos;
    } cases[] = {
        {10.0, 0, 250 * frame},
        {10.03, 0, 250 * frame},
        {0.5, DEMUX_SEEK_FRACTION, (size / 2) / frame * frame},
        {-3.0, 0, 0},
        {100.0, 0, size},
    };
    LavfEnv env;
    env.set("demuxer-rawvideo-w", "64");
    env.set("demuxer-rawvideo-h", "48");
    ASSERT_NE(env.open_file(file, "rawvideo"), nullptr);
    for (const Case &c : cases) {
        demux_flush(env.d);
        env.d->desc->seek(env.d, c.target, c.flags);
        std::vector<RawPkt> pkts = read_packets(env.d, 1);
        if (c.pos == size) {
            EXPECT_TRUE(pkts.empty() || pkts[0].len == 0) << c.target;
            continue;
        }
        ASSERT_EQ(pkts.size(), 1u) << c.target;
        EXPECT_EQ(pkts[0].pos, c.pos) << c.target;
        EXPECT_DOUBLE_EQ(pkts[0].pts, (double)(c.pos / frame) / 25) << c.target;
        EXPECT_EQ(pkts[0].len, (size_t)frame) << c.target;
    }
}

TEST(DemuxRaw, AudioSeeksSnapToWholePackets)
{
    RawMedia m;
    std::string file = m.make("tone.pcm", "-f lavfi -i sine=duration=2 -ac 2 -f s16le");
    LavfEnv env;
    ASSERT_NE(env.open_file(file, "rawaudio"), nullptr);
    env.d->desc->seek(env.d, 1.0, 0);
    std::vector<RawPkt> pkts = read_packets(env.d, 1);
    ASSERT_EQ(pkts.size(), 1u);
    // 44100 frames, cut to a multiple of 5512 frames per packet.
    EXPECT_EQ(pkts[0].pos, 44096 * 4);
    EXPECT_DOUBLE_EQ(pkts[0].pts, 44096 / 44100.0);
}

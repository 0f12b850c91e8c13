// The libavformat demuxer on files made with the ffmpeg tool: packet lists
// against ffprobe's, stream fields, PCM seek snapping, playlists whose
// nested opens are counted or refused, and the options nested opens get.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "common/common.h"
#include "demux/demux_lavf.h"
#include "demux/test/demux_env.h"
#include "demux/test/lavf_env.h"
#include "misc/json.h"
#include "misc/node.h"
#include "test/support/process.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

using qov_test::DemuxEnv;

using namespace qov_test;

namespace {

// A scratch folder with the test media, each file made when first asked for.
struct Media {
    qov_test::TempDir tmp{"qov-lavf"};
    std::string dir = tmp.path;
    std::map<std::string, std::string> recipes;
    Media()
    {
        std::string src = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 ";
        recipes["cover.png"] = "-f lavfi -i color=red:size=64x64 -frames:v 1 ";
        recipes["av.mp4"] = src + "-i " + dir + "/cover.png -map 0 -map 1 -map 2 -c:v:0 libx264 -preset ultrafast " +
                            "-g 10 -c:a aac -c:v:1 png -disposition:v:1 attached_pic " + dir + "/plain.mp4 && " +
                            qrb_test::kFfmpeg + "-i " + dir + "/plain.mp4 -map 0 -c copy " +
                            "-disposition:v:1 attached_pic -metadata:s:v:0 rotate=90 ";
        recipes["av.mkv"] = src + "-c:v mpeg4 -g 10 -c:a flac ";
        recipes["tone.wav"] = "-f lavfi -i sine=duration=2:sample_rate=48000 -c:a pcm_s16le ";
        recipes["list.m3u8"] = src + "-c:v mpeg4 -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 ";
    }
    std::string path(const char *name)
    {
        std::string file = dir + "/" + name;
        if (!strcmp(name, "av.mp4"))
            path("cover.png");
        if (access(file.c_str(), F_OK) != 0)
            qrb_test::ffmpeg_line(recipes[name] + file);
        return file;
    }
};

Media &media()
{
    static Media m;
    return m;
}

} // namespace

TEST(DemuxLavf, Mp4WithRotationAndCoverMatchesFfprobe)
{
    LavfEnv env;
    ASSERT_NE(env.open_file(media().path("av.mp4")), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->desc->name, "lavf");
    EXPECT_NE(std::string(env.d->filetype).find("mp4"), std::string::npos);
    ASSERT_EQ(demux_get_num_stream(env.d), 3);
    sh_stream *video = env.sh(0), *audio = env.sh(1), *cover = env.sh(2);
    EXPECT_STREQ(video->codec->codec, "h264");
    EXPECT_EQ(video->codec->disp_w, 160);
    // ffprobe shows the display matrix as rotation=90 (counter-clockwise);
    // the engine counts clockwise.
    EXPECT_EQ(video->codec->rotate, 270);
    EXPECT_FALSE(video->is_image);
    EXPECT_STREQ(audio->codec->codec, "aac");
    EXPECT_EQ(audio->codec->samplerate, 44100);
    EXPECT_EQ(audio->demuxer_id, 2); // mp4 exports the container's track ids
    ASSERT_NE(cover->attached_picture, nullptr);
    EXPECT_TRUE(cover->is_image);
    EXPECT_NEAR(env.d->duration, 2.0, 0.1);

    auto got = env.read_all();
    auto want = ffprobe_packets(media().path("av.mp4"));
    // The cover comes once, as the stream's picture, never from libavformat.
    ASSERT_EQ(got[2].size(), 1u);
    EXPECT_EQ(got[2][0].size, cover->attached_picture->len);
    got.erase(2);
    want.erase(2);
    expect_same_packets(got, want, "mp4");
}

TEST(DemuxLavf, MkvAndWavMatchFfprobe)
{
    struct Case {
        const char *file, *format, *codec0;
        int streams;
    } cases[] = {{"av.mkv", "matroska", "mpeg4", 2}, {"tone.wav", "wav", "pcm_s16le", 1}};
    for (const Case &c : cases) {
        LavfEnv env;
        ASSERT_NE(env.open_file(media().path(c.file)), nullptr) << c.file << env.log_text();
        EXPECT_NE(std::string(env.d->filetype).find(c.format), std::string::npos) << c.file;
        ASSERT_EQ(demux_get_num_stream(env.d), c.streams) << c.file;
        EXPECT_STREQ(env.sh(0)->codec->codec, c.codec0) << c.file;
        EXPECT_TRUE(env.d->seekable) << c.file;
        expect_same_packets(env.read_all(), ffprobe_packets(media().path(c.file)), c.file);
    }
}

// MP4 skips the stream probe, except for a file named .avif, whether the
// format was probed or forced.
TEST(DemuxLavf, AvifNamesGetTheStreamProbe)
{
    qov_test::TempDir tmp{"qov-avif"};
    for (const char *name : {"pic.avif", "pic.mp4"}) {
        std::string file = tmp.path + "/" + name;
        ASSERT_EQ(link(media().path("av.mp4").c_str(), file.c_str()), 0);
        for (const char *format : {"", "mp4"}) {
            SCOPED_TRACE(std::string(name) + " format=" + format);
            LavfEnv env;
            env.set("demuxer-lavf-format", format);
            ASSERT_NE(env.open_file(file), nullptr) << env.log_text();
            bool probed = env.log_text().find("avformat_find_stream_info() finished after") != std::string::npos;
            EXPECT_EQ(probed, !strcmp(name, "pic.avif")) << env.log_text();
        }
    }
}

TEST(DemuxLavf, PcmSeeksLandOnWholePackets)
{
    for (bool hacks : {true, false}) {
        LavfEnv env;
        env.set("demuxer-lavf-hacks", hacks ? "yes" : "no");
        ASSERT_NE(env.open_file(media().path("tone.wav")), nullptr);
        demux_packet *first = demux_read_any_packet(env.d);
        ASSERT_NE(first, nullptr);
        double packet_secs = first->len / 2 / 48000.0;
        free_demux_packet(first);
        env.cap.entries();
        // Low level seeks straight on the descriptor.
        env.d->desc->seek(env.d, 0.7003, 0);
        demux_packet *dp = demux_read_any_packet(env.d);
        ASSERT_NE(dp, nullptr);
        double packets = dp->pts / packet_secs;
        std::string log = env.log_text();
        if (hacks) {
            EXPECT_NEAR(packets, std::round(packets), 1e-6) << dp->pts;
            EXPECT_NE(log.find("using bullshit libavformat PCM seek hack\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("PCM seek hack"), std::string::npos) << log;
        }
        EXPECT_LE(dp->pts, 0.7003);
        EXPECT_GT(dp->pts, 0.6);
        free_demux_packet(dp);
    }
}

TEST(DemuxLavf, PlaylistSegmentsAreOpenedNestedOrRefused)
{
    {
        LavfEnv env;
        ASSERT_NE(env.open_file(media().path("list.m3u8")), nullptr) << env.log_text();
        EXPECT_STREQ(env.d->filetype, "hls");
        auto got = env.read_all();
        ASSERT_FALSE(got.empty());
        size_t total = 0;
        for (auto &[i, l] : got)
            total += l.size();
        EXPECT_GT(total, 40u); // both segments' packets arrived
        // Positions are not byte positions of one file.
        lavf_state *priv = (lavf_state *)env.d->priv;
        EXPECT_TRUE(priv->hack.no_byte_positions);
    }
    {
        LavfEnv env;
        env.set("access-references", "no");
        demuxer *d = env.open_file(media().path("list.m3u8"));
        std::string log = env.log_text();
        if (d) {
            EXPECT_TRUE(env.read_all().empty());
        }
        EXPECT_NE(log.find("Not opening '"), std::string::npos) << log;
        EXPECT_NE(log.find("' due to --access-references=no.\n"), std::string::npos) << log;
    }
}

namespace {

AVDictionary *captured;
int capture_open(AVFormatContext *, AVIOContext **pb, const char *, int, AVDictionary **opts)
{
    av_dict_copy(&captured, *opts, 0);
    *pb = (AVIOContext *)&captured; // a stand-in the close below never touches
    return 0;
}

} // namespace

TEST(DemuxLavf, NestedOpensKeepCredentialsWithTheirHost)
{
    qov_test::LogCapture cap(QV_MSGL_TRACE);
    demux_lavf_opts opts = {};
    opts.propagate_opts = true;
    lavf_state &priv = *ta_xnew(nullptr, lavf_state);
    priv.opts = &opts;
    priv.lavf_url = (char *)"https://media.example.com/live/list.m3u8";
    priv.saved_io_open = capture_open;
    av_dict_set(&priv.open_options, "cookies", "session=abc123", 0);
    av_dict_set(&priv.open_options, "headers", "Authorization: Bearer t0ken\r\n", 0);
    av_dict_set(&priv.open_options, "user_agent", "qov", 0);
    demuxer d = {};
    d.priv = &priv;
    d.log = cap.log;
    AVFormatContext fc = {};
    fc.opaque = &d;

    struct Case {
        const char *url;
        bool credentials;
    } cases[] = {
        {"https://media.example.com/live/seg1.ts", true},
        {"https://MEDIA.example.com:443/key.bin", true},
        {"https://cdn.elsewhere.net/seg2.ts", false},
    };
    for (const Case &c : cases) {
        AVDictionary *opts_in = nullptr;
        // libavformat's playlist reader hands its own copies along too.
        av_dict_set(&opts_in, "cookies", "session=abc123", 0);
        AVIOContext *pb = nullptr;
        ASSERT_EQ(lavf_nested_io_open(&fc, &pb, c.url, AVIO_FLAG_READ, &opts_in), 0);
        EXPECT_EQ(av_dict_get(captured, "cookies", nullptr, 0) != nullptr, c.credentials) << c.url;
        EXPECT_EQ(av_dict_get(captured, "headers", nullptr, 0) != nullptr, c.credentials) << c.url;
        EXPECT_NE(av_dict_get(captured, "user_agent", nullptr, 0), nullptr) << c.url;
        av_dict_free(&captured);
        av_dict_free(&opts_in);
    }
    EXPECT_EQ(priv.num_nested, 3);
    std::string log;
    for (const qov_test::LogEntry &e : cap.entries())
        log += e.text;
    EXPECT_NE(log.find("Nested option: 'headers'='<redacted>'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Nested option: 'user_agent'='qov'\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("t0ken"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc123"), std::string::npos) << log;
    av_dict_free(&priv.open_options);
    ta_free(&priv);
}

// A device URL names its input format before the first ":"; that format is
// forced and the device gets the rest. Without the ":" nothing is opened.
TEST(DemuxLavf, DeviceUrlsForceTheDevicesFormat)
{
    avdevice_register_all(); // as the player does at start
    for (const char *url : {"av://lavfi:testsrc=size=64x48:rate=5:duration=1",
                            "avdevice://lavfi:testsrc=size=64x48:rate=5:duration=1"}) {
        SCOPED_TRACE(url);
        LavfEnv env;
        ASSERT_NE(env.open_file(url), nullptr) << env.log_text();
        EXPECT_STREQ(env.d->filetype, "lavfi");
        EXPECT_TRUE(env.logged("Found 'lavfi' at score=100 size=0 (forced).\n"));
        ASSERT_EQ(demux_get_num_stream(env.d), 1);
        EXPECT_EQ(env.sh(0)->type, SH_VIDEO);
        EXPECT_EQ(env.sh(0)->codec->disp_w, 64);
        EXPECT_EQ(env.read_all()[0].size(), 5u);
    }
    LavfEnv env;
    EXPECT_EQ(env.open_file("av://lavfi"), nullptr);
    EXPECT_TRUE(env.logged("Must specify filename in 'format:filename' form\n"));
}

// The subtitle file of a vobsub index is found by the index's name, also
// where libavformat's own rule (an ".idx" name) finds nothing.
TEST(DemuxLavf, VobsubIndexFindsItsSubtitleFile)
{
    qov_test::TempDir tmp{"qov-vobsub"};
    std::string palette = "palette:";
    for (int n = 0; n < 16; n++)
        palette += std::string(n ? "," : "") + " 000000";
    std::string index = "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n" + palette +
                        "\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    // An MPEG program stream pack header: the subtitle file is opened as one.
    const unsigned char pack[] = {0x00, 0x00, 0x01, 0xba, 0x44, 0x00, 0x04, 0x00,
                                  0x04, 0x01, 0x01, 0x89, 0xc3, 0xf8};
    // A URL's query stays after the subtitle file's extension.
    struct Case {
        const char *index_name, *sub_name, *prefix, *query;
    } cases[] = {{"subs.index", "subs.index.sub", "", ""},
                 {"movie.IDX", "movie.SUB", "", ""},
                 {"url.idx", "url.sub", "file://", "?a=1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index_name);
        tmp.write(std::string(c.index_name) + c.query, index);
        tmp.write(std::string(c.sub_name) + c.query, std::string((const char *)pack, sizeof(pack)));
        LavfEnv env;
        std::string dir = c.prefix + tmp.path + "/";
        ASSERT_NE(env.open_file(dir + c.index_name + c.query), nullptr) << env.log_text();
        EXPECT_STREQ(env.d->filetype, "vobsub");
        EXPECT_TRUE(env.logged("Assuming associated .sub file: " + dir + c.sub_name + c.query + "\n"));
        ASSERT_EQ(demux_get_num_stream(env.d), 1);
        EXPECT_EQ(env.sh(0)->type, SH_SUB);
        EXPECT_STREQ(env.sh(0)->codec->codec, "dvd_subtitle");
        EXPECT_STREQ(env.sh(0)->lang, "en");
    }
}

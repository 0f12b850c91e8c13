// The Matroska demuxer on files made with ffmpeg and mkvmerge: the packet
// sequence of every track equals the libavformat demuxer's on the same
// file; stream fields; seeks with the file's cues; truncated and damaged
// copies still open and give their packets.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "common/tags.h"
#include "demux/test/mkv_env.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

bool sh(const std::string &cmd)
{
    ProcessResult r = run_process({"/bin/sh", "-c", cmd});
    if (r.status != 0)
        fprintf(stderr, "failed: %s\n%s%s\n", cmd.c_str(), r.out.c_str(), r.err.c_str());
    return r.status == 0;
}

struct Media {
    TempDir tmp{"qov-mkv-files"};
    std::string dir = tmp.path;
    std::map<std::string, std::string> recipes;
    Media()
    {
        std::string ff = "ffmpeg -nostdin -v error -y ";
        std::string src = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 ";
        std::string d = dir + "/";
        recipes["subs.ass"] = "printf '1\\n00:00:00,200 --> 00:00:00,900\\nhello\\n\\n2\\n00:00:01,000 --> "
                              "00:00:01,600\\nworld\\n' > " + d + "subs.srt && " + ff + "-i " + d + "subs.srt " + d +
                              "subs.ass";
        recipes["chapters.txt"] = "printf ';FFMETADATA1\\ntitle=Clip\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND="
                                  "1000\\ntitle=One\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1000\\nEND=2000\\ntitle=Two\\n' > " +
                                  d + "chapters.txt";
        recipes["font.ttf"] = "head -c 3000 /dev/urandom > " + d + "font.ttf";
        recipes["h264_aac.mkv"] = ff + src + "-i " + d + "subs.ass -i " + d + "chapters.txt -map 0 -map 1 -map 2 " +
                                  "-map_metadata 3 -map_chapters 3 -c:v libx264 -preset ultrafast -g 12 -c:a aac " +
                                  "-c:s ass -metadata:s:a:0 language=ger -metadata:s:v:0 title=Picture " +
                                  "-attach " + d + "font.ttf -metadata:s:t mimetype=font/ttf " + d + "h264_aac.mkv";
        recipes["vp9_opus.webm"] = ff + src + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 10 -c:a libopus " +
                                   d + "vp9_opus.webm";
        // A live stream: Segment and Clusters of unknown size, no cues.
        recipes["live.webm"] = ff + src + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 10 -c:a libopus " +
                               "-f webm -live 1 " + d + "live.webm";
        recipes["av1_opus.mkv"] = ff + src + "-c:v libsvtav1 -preset 12 -g 10 -c:a libopus " + d + "av1_opus.mkv";
        recipes["hdr_flac.mkv"] = ff + src + "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p10le " +
                                  "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv " +
                                  "-c:a flac " + d + "hdr_src.mkv && mkvmerge -q -o " + d + "hdr_flac.mkv " +
                                  "--max-content-light 0:1000 --max-frame-light 0:400 --max-luminance 0:1000 " +
                                  "--min-luminance 0:0.005 --chromaticity-coordinates 0:0.68,0.32,0.265,0.69,0.15,0.06 " +
                                  "--white-colour-coordinates 0:0.3127,0.329 " + d + "hdr_src.mkv";
        // mkvmerge laces MP3, AC-3 and Vorbis; the MP3 track is zlib-compressed, no cues.
        recipes["laced.mkv"] = ff + "-f lavfi -i sine=duration=2 -c:a libvorbis " + d + "v.ogg && " + ff +
                               "-f lavfi -i sine=duration=2:sample_rate=48000 -c:a libmp3lame " + d + "a.mp3 && " + ff +
                               "-f lavfi -i sine=duration=2 -c:a ac3 " + d + "a.ac3 && mkvmerge -q -o " + d +
                               "laced.mkv " + d + "v.ogg " + d + "a.ac3 --compression 0:zlib " + d + "a.mp3";
        recipes["nocues.mkv"] = "mkvmerge -q --no-cues -o " + d + "nocues.mkv " + d + "h264_aac.mkv";
    }
    std::string path(const std::string &name)
    {
        std::string file = dir + "/" + name;
        if (name == "h264_aac.mkv") {
            path("subs.ass");
            path("chapters.txt");
            path("font.ttf");
        }
        if (name == "nocues.mkv")
            path("h264_aac.mkv");
        struct stat st;
        if (stat(file.c_str(), &st) != 0) {
            EXPECT_TRUE(sh(recipes[name])) << name;
        }
        return file;
    }
};

Media &media()
{
    static Media m;
    return m;
}

// libavformat keeps Matroska times in ticks of the timecode scale: times
// it derives are rounded to ticks, where the engine keeps exact values: the
// Opus codec delay subtracted (one tick), and laces after a block's first,
// timed by adding a truncated default duration per lace (one tick per lace;
// mkvmerge puts up to 8 laces in a block). Audio streams may differ by that.
std::map<int, double> audio_tolerance(demuxer *d)
{
    std::map<int, double> res;
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)d->priv;
    for (int n = 0; n < demux_get_num_stream(d); n++) {
        if (demux_get_stream(d, n)->type == SH_AUDIO)
            res[n] = 8 * mkv_d->tc_scale / 1e9 + 1e-6;
    }
    return res;
}

} // namespace

TEST(DemuxMkvFiles, PacketsMatchLibavformat)
{
    struct Case {
        const char *file;
        std::vector<const char *> codecs;
    } cases[] = {
        {"h264_aac.mkv", {"h264", "aac", "ass"}},
        {"vp9_opus.webm", {"vp9", "opus"}},
        {"live.webm", {"vp9", "opus"}},
        {"av1_opus.mkv", {"av1", "opus"}},
        {"hdr_flac.mkv", {"h264", "flac"}},
        {"laced.mkv", {"vorbis", "ac3", "mp3"}},
        {"nocues.mkv", {"h264", "aac", "ass"}},
    };
    for (const Case &c : cases) {
        std::string path = media().path(c.file);
        MkvEnv ours, lavf;
        ASSERT_NE(ours.open_path(path, "mkv"), nullptr) << c.file << ours.log_text();
        ASSERT_NE(lavf.open_path(path, "lavf"), nullptr) << c.file;
        EXPECT_STREQ(ours.d->desc->name, "mkv");
        ASSERT_GE(demux_get_num_stream(ours.d), (int)c.codecs.size()) << c.file;
        for (size_t n = 0; n < c.codecs.size(); n++)
            EXPECT_STREQ(ours.sh((int)n)->codec->codec, c.codecs[n]) << c.file << " stream " << n;
        EXPECT_NEAR(ours.d->duration, lavf.d->duration, 0.05) << c.file;
        MkvPackets got = ours.read_all(), want = lavf.read_all();
        // The cover of no file here is a stream; attachments are not packets.
        EXPECT_GT(count_packets(got), 50u) << c.file;
        expect_same_packets(got, want, c.file, audio_tolerance(ours.d));
    }
}

TEST(DemuxMkvFiles, StreamFieldsChaptersTagsAttachments)
{
    MkvEnv env;
    ASSERT_NE(env.open_path(media().path("h264_aac.mkv"), "mkv"), nullptr);
    EXPECT_STREQ(env.d->filetype, "matroska");
    EXPECT_EQ(env.sh(0)->codec->disp_w, 160);
    EXPECT_EQ(env.sh(0)->codec->disp_h, 120);
    EXPECT_NEAR(env.sh(0)->codec->fps, 25.0, 1e-6);
    EXPECT_STREQ(env.sh(0)->title, "Picture");
    EXPECT_STREQ(env.sh(1)->lang, "ger");
    EXPECT_EQ(env.sh(1)->codec->samplerate, 44100);
    ASSERT_GT(env.sh(2)->codec->extradata_size, 10);
    EXPECT_NE(std::string((char *)env.sh(2)->codec->extradata).find("[Script Info]"), std::string::npos);
    ASSERT_EQ(env.d->num_chapters, 2);
    EXPECT_NEAR(env.d->chapters[1].pts, 1.0, 1e-9);
    EXPECT_STREQ(qv_tags_get_str(env.d->chapters[1].metadata, "TITLE"), "Two");
    EXPECT_STREQ(qv_tags_get_str(env.d->metadata, "TITLE"), "Clip");
    ASSERT_EQ(env.d->num_attachments, 1);
    EXPECT_STREQ(env.d->attachments[0].name, "font.ttf");
    EXPECT_STREQ(env.d->attachments[0].type, "font/ttf");
    EXPECT_EQ(env.d->attachments[0].data_size, 3000u);

    MkvEnv hdr;
    ASSERT_NE(hdr.open_path(media().path("hdr_flac.mkv"), "mkv"), nullptr);
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)hdr.d->priv;
    mkv_track_info *v = mkv_d->tracks[0];
    EXPECT_EQ(v->color.primaries, QV_CSP_PRIM_BT_2020);
    EXPECT_EQ(v->color.transfer, QV_CSP_TRC_PQ);
    EXPECT_EQ(v->repr.sys, QV_CSP_BT_2020_NC);
    EXPECT_EQ(v->repr.levels, QV_CSP_LEVELS_TV);
    EXPECT_EQ(v->color.hdr.max_cll, 1000.0f);
    EXPECT_EQ(v->color.hdr.max_fall, 400.0f);
    EXPECT_NEAR(v->color.hdr.max_luma, 1000.0, 1e-3);
    EXPECT_NEAR(v->color.hdr.min_luma, 0.005, 1e-6);
    EXPECT_NEAR(v->color.hdr.prim.red.x, 0.68, 1e-4);
    EXPECT_NEAR(v->color.hdr.prim.white.y, 0.329, 1e-4);
    AVCodecParameters *avp = hdr.sh(0)->codec->lav_codecpar;
    ASSERT_NE(avp, nullptr);
    EXPECT_EQ(avp->color_trc, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(avp->color_primaries, AVCOL_PRI_BT2020);
}

TEST(DemuxMkvFiles, SeeksWithCuesAndWithout)
{
    for (const char *file : {"h264_aac.mkv", "nocues.mkv"}) {
        MkvEnv env;
        ASSERT_NE(env.open_path(media().path(file), "mkv"), nullptr);
        mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)env.d->priv;
        bool cues = !strcmp(file, "h264_aac.mkv");
        // Video starts after the AAC priming delay, ffmpeg having shifted all.
        demux_packet *first = nullptr;
        do {
            free_demux_packet(first);
            first = nullptr;
            ASSERT_TRUE(env.d->desc->read_packet(env.d, &first));
        } while (first->stream != 0);
        double t0 = first->pts;
        free_demux_packet(first);
        for (double target : {1.3, 0.5, 1.9}) {
            env.d->desc->seek(env.d, target, 0);
            EXPECT_EQ(mkv_d->index_complete, cues) << file;
            demux_packet *dp = nullptr;
            // The first video packet after the seek: the keyframe at or before the target.
            do {
                free_demux_packet(dp);
                dp = nullptr;
                ASSERT_TRUE(env.d->desc->read_packet(env.d, &dp)) << file << " " << target;
            } while (dp->stream != 0);
            EXPECT_TRUE(dp->keyframe) << file << " " << target;
            double gop = 12 / 25.0;
            // Backward seeks take keyframes up to 5 ms after the target.
            double slack = target + 0.005;
            EXPECT_LE(dp->pts, slack + 1e-6) << file;
            EXPECT_NEAR(dp->pts, t0 + floor((slack - t0) / gop + 1e-9) * gop, 1e-6) << file << " " << target;
            free_demux_packet(dp);
        }
        EXPECT_EQ(env.logged("creating index until TC"), !cues) << file;
    }
}

TEST(DemuxMkvFiles, TruncatedAndDamagedCopiesResync)
{
    std::string path = media().path("h264_aac.mkv");
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MkvEnv whole;
    ASSERT_NE(whole.open_bytes(data), nullptr);
    size_t all = count_packets(whole.read_all());
    ASSERT_GT(all, 100u);
    std::mt19937 rng(37);
    struct Case {
        const char *what;
        std::string bytes;
        size_t min_packets;
    };
    std::vector<Case> cases;
    for (double f : {0.3, 0.6, 0.9})
        cases.push_back({"truncated", data.substr(0, (size_t)(data.size() * f)), (size_t)(all * f * 0.6)});
    for (int round = 0; round < 4; round++) {
        std::string bad = data;
        // Overwrite runs of bytes in the cluster data, past the headers.
        for (int n = 0; n < 6; n++) {
            size_t at = 8000 + rng() % (bad.size() - 9000);
            for (int k = 0; k < 16; k++)
                bad[at + k] = (char)rng();
        }
        cases.push_back({"damaged", bad, all / 3});
    }
    for (const Case &c : cases) {
        MkvEnv env;
        ASSERT_NE(env.open_bytes(c.bytes), nullptr) << c.what;
        size_t got = count_packets(env.read_all());
        printf("%s copy of %zu bytes: %zu of %zu packets recovered\n", c.what, c.bytes.size(), got, all);
        EXPECT_GE(got, c.min_packets) << c.what;
        EXPECT_LE(got, all + 10) << c.what;
    }
}

// The S/PDIF pass-through decoder: the codec selection by preference list,
// the output configuration table, the bursts of AC-3, DTS, AAC, E-AC-3, MP3
// and TrueHD files against the ffmpeg tool's own "spdif" muxing of the same
// packets, profile probing, and a burst that does not fit.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/decode/ad_spdif.h"
#include "common/codecs.h"
#include "audio/test/decode_fixture.h"
#include "common/compat/libavcodec.h"
#include "demux/stheader.h"

namespace qov_test {
namespace {

struct Media {
    TempDir tmp{"qov-spdif"};
    // A stereo tone encoded with the arguments.
    std::string path(const std::string &name, int rate, const std::vector<std::string> &encode)
    {
        std::string file = tmp.path + "/" + name;
        if (access(file.c_str(), F_OK) != 0) {
            std::vector<std::string> args = {
                "-f", "lavfi", "-i",
                "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=" + std::to_string(rate) + ":d=2"};
            args.insert(args.end(), encode.begin(), encode.end());
            args.push_back(file);
            run_ffmpeg(args);
        }
        return file;
    }
};

Media &media()
{
    static Media m;
    return m;
}

TEST(AdSpdif, SelectsPassThroughByPreferenceList)
{
    struct Case {
        const char *codec;
        const char *pref;
        const char *want;  // null: no entry
    } cases[] = {
        {"dts", "ac3,dts-hd", "spdif_dts_hd"},
        {"dts", "ac3,dts", "spdif_dts"},
        {"truehd", "", nullptr},
        {"opus", "opus", nullptr},
        {"eac3", ",,eac3,", "spdif_eac3"},
        {"ac3", nullptr, nullptr},
        {nullptr, "ac3", nullptr},
        {"ac3", "dts-hd", nullptr},
        {"aac", "mp3,aac", "spdif_aac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec ? c.codec : "(none)") + " / " + (c.pref ? c.pref : "(none)"));
        qv_decoder_list *list = select_spdif_codec(c.codec, c.pref);
        if (!c.want) {
            EXPECT_EQ(list->num_entries, 0);
        } else {
            ASSERT_EQ(list->num_entries, 1);
            EXPECT_STREQ(list->entries[0].codec, c.codec);
            EXPECT_STREQ(list->entries[0].decoder, c.want);
            EXPECT_STREQ(list->entries[0].desc, "libavformat/spdifenc audio pass-through decoder");
        }
        ta_free(list);
    }
}

TEST(AdSpdif, OutputConfigurationByCodecProfileAndRate)
{
    struct Case {
        AVCodecID codec;
        int profile, rate;
        bool dts_hd;
        ad_spdif_config want;
    } cases[] = {
        {AV_CODEC_ID_AAC, FF_PROFILE_AAC_LOW, 44100, false, {2, 48000, AF_FORMAT_S_AAC, 0}},
        {AV_CODEC_ID_AC3, FF_PROFILE_UNKNOWN, 44100, false, {2, 44100, AF_FORMAT_S_AC3, 0}},
        {AV_CODEC_ID_AC3, FF_PROFILE_UNKNOWN, 0, false, {2, 48000, AF_FORMAT_S_AC3, 0}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS, 48000, false, {2, 48000, AF_FORMAT_S_DTS, 0}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS, 44100, false, {2, 44100, AF_FORMAT_S_DTS, 0}},
        {AV_CODEC_ID_DTS, FF_PROFILE_UNKNOWN, 0, false, {2, 44100, AF_FORMAT_S_DTS, 0}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS, 48000, true, {2, 48000, AF_FORMAT_S_DTS, 0}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS_HD_HRA, 48000, true, {2, 192000, AF_FORMAT_S_DTSHD, 192000}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS_HD_MA, 48000, true, {8, 192000, AF_FORMAT_S_DTSHD, 768000}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS_HD_MA_X, 48000, true, {8, 192000, AF_FORMAT_S_DTSHD, 768000}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS_HD_MA_X_IMAX, 48000, true, {8, 192000, AF_FORMAT_S_DTSHD, 768000}},
        {AV_CODEC_ID_DTS, FF_PROFILE_UNKNOWN, 0, true, {8, 192000, AF_FORMAT_S_DTSHD, 768000}},
        {AV_CODEC_ID_DTS, FF_PROFILE_DTS_HD_MA, 48000, false, {2, 48000, AF_FORMAT_S_DTS, 0}},
        {AV_CODEC_ID_EAC3, FF_PROFILE_UNKNOWN, 48000, false, {2, 192000, AF_FORMAT_S_EAC3, 0}},
        {AV_CODEC_ID_MP3, FF_PROFILE_UNKNOWN, 44100, false, {2, 48000, AF_FORMAT_S_MP3, 0}},
        {AV_CODEC_ID_TRUEHD, FF_PROFILE_UNKNOWN, 48000, false, {8, 192000, AF_FORMAT_S_TRUEHD, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " profile " + std::to_string(c.profile) + " rate " +
                     std::to_string(c.rate) + (c.dts_hd ? " dts-hd" : ""));
        ad_spdif_config got;
        ASSERT_TRUE(ad_spdif_output_config(c.codec, c.profile, c.rate, c.dts_hd, &got));
        EXPECT_EQ(got.channels, c.want.channels);
        EXPECT_EQ(got.rate, c.want.rate);
        EXPECT_STREQ(af_fmt_to_str(got.format), af_fmt_to_str(c.want.format));
        EXPECT_EQ(got.dtshd_rate, c.want.dtshd_rate);
    }
    ad_spdif_config got;
    EXPECT_FALSE(ad_spdif_output_config(AV_CODEC_ID_OPUS, FF_PROFILE_UNKNOWN, 48000, false, &got));
}

struct PassCase {
    const char *file;
    int rate;
    std::vector<std::string> encode;
    const char *format;
    int out_rate;
    int channels;
    const char *profile;  // published profile text; null: none could be found
};

const PassCase pass_cases[] = {
    {"tone48.ac3", 48000, {"-c:a", "ac3"}, "spdif-ac3", 48000, 2, nullptr},
    {"tone44.ac3", 44100, {"-c:a", "ac3"}, "spdif-ac3", 44100, 2, nullptr},
    {"tone48.dts", 48000, {"-c:a", "dca", "-strict", "-2"}, "spdif-dts", 48000, 2, "DTS"},
    {"tone44.dts", 44100, {"-c:a", "dca", "-strict", "-2"}, "spdif-dts", 44100, 2, "DTS"},
    {"tone.aac", 48000, {"-c:a", "aac"}, "spdif-aac", 48000, 2, "LC"},
    {"tone.eac3", 48000, {"-c:a", "eac3"}, "spdif-eac3", 192000, 2, nullptr},
    {"tone.mp3", 44100, {"-c:a", "libmp3lame"}, "spdif-mp3", 48000, 2, nullptr},
    // Bursts of 24 packets each: most packets give frames of 0 samples.
    {"tone.thd", 48000, {"-c:a", "truehd", "-strict", "-2"}, "spdif-truehd", 192000, 8, nullptr},
};

TEST(AdSpdif, BurstsEqualTheFfmpegToolsSpdifMuxing)
{
    for (const PassCase &c : pass_cases) {
        SCOPED_TRACE(c.file);
        std::string file = media().path(c.file, c.rate, c.encode);
        std::string ref = media().tmp.path + "/ref.spdif";
        run_ffmpeg({"-i", file, "-c:a", "copy", "-f", "spdif", ref});

        DecodeEnv env;
        ASSERT_TRUE(env.open(file));
        const char *codec = env.sh->codec->codec;
        qv_decoder_list *list = select_spdif_codec(codec, "aac,ac3,dts,eac3,mp3,truehd");
        ASSERT_EQ(list->num_entries, 1);
        qv_decoder_instance *dec = ad_spdif.create(env.root, env.sh->codec, list->entries[0].decoder);
        ta_free(list);
        ASSERT_TRUE(dec);
        EXPECT_STREQ(qv_filter_get_info(dec->f)->name, "ad_spdif");
        std::vector<demux_packet *> pkts = env.packets();
        std::vector<double> pts;
        for (demux_packet *p : pkts)
            pts.push_back(p->pts);
        DecodeRun run(env, dec);
        run.feed(pkts);
        run.run();
        ASSERT_TRUE(run.reader.eof) << env.log_text();

        std::string want = read_file(ref);
        ASSERT_GT(want.size(), 10000u);
        std::string got = run.bytes();
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the burst bytes differ";

        // One frame per packet, with its pts, stereo of the table's format and rate.
        std::vector<qv_aframe *> frames = run.frames();
        ASSERT_EQ(frames.size(), pts.size());
        size_t empty = 0;
        for (size_t n = 0; n < frames.size(); n++) {
            SCOPED_TRACE(n);
            empty += qv_aframe_get_size(frames[n]) == 0;
            EXPECT_EQ(qv_aframe_get_pts(frames[n]), pts[n]);
            EXPECT_STREQ(af_fmt_to_str(qv_aframe_get_format(frames[n])), c.format);
            EXPECT_EQ(qv_aframe_get_rate(frames[n]), c.out_rate);
            EXPECT_EQ(qv_aframe_get_channels(frames[n]), c.channels);
            EXPECT_EQ(qv_aframe_get_sstride(frames[n]), 2 * c.channels);
        }
        if (c.channels == 8)
            EXPECT_GT(empty, frames.size() / 2);
        else
            EXPECT_EQ(empty, 0u);
        std::string log = env.log_text();
        const char *profile = qv_codec_name_load(&env.sh->codec->codec_profile);
        if (c.profile) {
            EXPECT_STREQ(profile, c.profile);
            EXPECT_EQ(log.find("Failed to parse codec profile."), std::string::npos);
        } else {
            EXPECT_NE(log.find("Failed to parse codec profile.\n"), std::string::npos);
        }
        EXPECT_NE(log.find("In: profile="), std::string::npos);
    }
}

TEST(AdSpdif, ABurstThatDoesNotFitIsMarkedIncomplete)
{
    LogCapture cap;
    auto *burst = ta_xnew(nullptr, ad_spdif_burst);
    burst->log = cap.log;
    std::vector<uint8_t> data(40000, 0x5a);
    EXPECT_EQ(ad_spdif_write_packet(burst, data.data(), (int)data.size()), 40000);
    EXPECT_FALSE(burst->overflow);
    // The second write fits only in part: the room left is taken and the
    // burst is flagged, so that the decoder drops the packet.
    EXPECT_EQ(ad_spdif_write_packet(burst, data.data(), (int)data.size()), AD_SPDIF_BURST_SIZE - 40000);
    EXPECT_TRUE(burst->overflow);
    EXPECT_EQ(burst->len, AD_SPDIF_BURST_SIZE);
    bool logged = false;
    for (const LogEntry &e : cap.entries())
        logged |= e.text == "spdif packet too large.\n" && e.level == QV_MSGL_ERR;
    EXPECT_TRUE(logged);
    ta_free(burst);
}

TEST(AdSpdif, RefusesCodecsWithoutIdAndFramesOtherThanPackets)
{
    std::string file = media().path("tone48.ac3", 48000, pass_cases[0].encode);
    DecodeEnv env;
    ASSERT_TRUE(env.open(file));
    qv_codec_params other = *env.sh->codec;
    other.codec = "nosuchcodec";
    EXPECT_EQ(ad_spdif.create(env.root, &other, "spdif_nosuchcodec"), nullptr);

    // A codec outside the pass-through list (never selected) fails at its
    // first packet, for want of an output configuration.
    qv_codec_params opus = *env.sh->codec;
    opus.codec = "opus";
    qv_decoder_instance *wrong = ad_spdif.create(env.root, &opus, "spdif_opus");
    ASSERT_TRUE(wrong);
    {
        DecodeRun run(env, wrong);
        std::vector<demux_packet *> pkts = env.packets();
        run.feed({pkts[0]}, false);
        for (size_t n = 1; n < pkts.size(); n++)
            free_demux_packet(pkts[n]);
        run.run();
        EXPECT_TRUE(run.frames().empty());
        EXPECT_TRUE(qv_filter_has_failed(wrong->f));
        ta_free(wrong->f);
    }

    qv_decoder_instance *dec = ad_spdif.create(env.root, env.sh->codec, "spdif_ac3");
    ASSERT_TRUE(dec);
    EXPECT_STREQ(qv_codec_name_load(&env.sh->codec->codec_desc), "ATSC A/52A (AC-3)");
    DecodeRun run(env, dec);
    run.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(16, 0, 0)));
    run.run();
    EXPECT_TRUE(run.reader.stalled);
    EXPECT_TRUE(qv_filter_has_failed(dec->f));
    EXPECT_NE(env.log_text().find("unknown frame type\n"), std::string::npos);
}

}  // namespace
}  // namespace qov_test

// The libavcodec audio decoder in a filter graph, fed with the packets the
// libavformat demuxer reads from files made by the ffmpeg tool: decoded
// samples against ffmpeg's own decoding (encoder delay and priming removed
// the same way), skip counts longer than a frame, interpolated timestamps,
// reset, downmix and failures.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/decode/ad_lavc.h"
#include "common/codecs.h"
#include "audio/test/decode_fixture.h"
#include "audio/test/port_fixture.h"
#include "common/av_common.h"
#include "demux/stheader.h"

namespace qov_test {
namespace {

// The test media, each file made when first asked for.
struct Media {
    TempDir tmp{"qov-adec"};
    std::string path(const std::string &name, const std::vector<std::string> &encode)
    {
        std::string file = tmp.path + "/" + name;
        if (access(file.c_str(), F_OK) != 0) {
            std::vector<std::string> args = {
                "-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t+1):s=48000:d=3"};
            args.insert(args.end(), encode.begin(), encode.end());
            args.push_back(file);
            run_ffmpeg(args);
        }
        return file;
    }
    std::string surround()
    {
        std::string file = tmp.path + "/surround.ac3";
        if (access(file.c_str(), F_OK) != 0)
            run_ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=0.4*sin(300*2*PI*t)|0.4*sin(500*2*PI*t)|0.4*sin(700*2*PI*t)|0.1*sin(50*2*PI*t)|"
                        "0.3*sin(900*2*PI*t)|0.3*sin(1100*2*PI*t):s=48000:d=2:c=5.1",
                        "-c:a", "ac3", file});
        return file;
    }
};

Media &media()
{
    static Media m;
    return m;
}

// The decoder libavcodec (and so the ffmpeg tool) picks for the stream.
const char *default_decoder(sh_stream *sh)
{
    const AVCodec *c = avcodec_find_decoder(qv_codec_to_av_codec_id(sh->codec->codec));
    return c ? c->name : "none";
}

std::vector<float> ffmpeg_decode(const std::string &file, const std::vector<std::string> &input_opts = {})
{
    std::vector<std::string> args = input_opts;
    args.insert(args.end(), {"-i", file});
    return ffmpeg_f32(media().tmp, "ref.f32", args);
}

void expect_same_samples(const std::vector<float> &got, const std::vector<float> &want)
{
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, first = 0;
    for (size_t n = 0; n < got.size(); n++) {
        if (got[n] != want[n] && !differ++)
            first = n;
    }
    EXPECT_EQ(differ, 0u) << "first difference at " << first << ": " << got[first] << " vs " << want[first];
}

struct CodecCase {
    const char *name;
    const char *file;
    std::vector<std::string> encode;
};

const CodecCase codec_cases[] = {
    {"aac", "tone.m4a", {"-c:a", "aac", "-b:a", "128k"}},
    {"mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"flac", "tone.flac", {"-c:a", "flac", "-sample_fmt", "s16"}},
    {"opus", "tone.opus", {"-c:a", "libopus", "-b:a", "96k"}},
};

TEST(AdLavc, DecodesLikeTheFfmpegToolWithDelayAndPaddingRemoved)
{
    for (const CodecCase &c : codec_cases) {
        SCOPED_TRACE(c.name);
        std::string file = media().path(c.file, c.encode);
        DecodeEnv env;
        ASSERT_TRUE(env.open(file));
        qv_decoder_instance *dec = ad_lavc.create(env.root, env.sh->codec, default_decoder(env.sh));
        ASSERT_TRUE(dec) << env.log_text();
        EXPECT_EQ(dec->control, nullptr);
        EXPECT_STREQ(qv_filter_get_info(dec->f)->name, "ad_lavc");
        DecodeRun run(env, dec);
        run.feed(env.packets());
        run.run();
        ASSERT_TRUE(run.reader.eof);
        std::vector<float> want = ffmpeg_decode(file);
        EXPECT_GT(want.size(), 48000u * 2 * 2);
        expect_same_samples(run.samples(), want);
        // Timestamps run on from frame to frame.
        std::vector<qv_aframe *> frames = run.frames();
        for (size_t n = 1; n < frames.size(); n++)
            EXPECT_NEAR(qv_aframe_get_pts(frames[n]), qv_aframe_end_pts(frames[n - 1]), 1e-3) << n;
        EXPECT_EQ(qv_aframe_get_rate(frames[0]), 48000);
        EXPECT_EQ(env.sh->codec->channels.num, 2);
        EXPECT_NE(qv_codec_name_load(&env.sh->codec->codec_desc), nullptr);
        EXPECT_STREQ(qv_codec_name_load(&env.sh->codec->decoder), default_decoder(env.sh));
    }
}

TEST(AdLavc, InterpolatesTimestampsOfPacketsWithoutThem)
{
    std::string file = media().path("tone.mp3", codec_cases[1].encode);
    std::vector<double> with, without;
    for (bool strip : {false, true}) {
        DecodeEnv env;
        ASSERT_TRUE(env.open(file));
        std::vector<demux_packet *> pkts = env.packets();
        for (size_t n = 1; strip && n < pkts.size(); n++)
            pkts[n]->pts = pkts[n]->dts = QV_NOPTS_VALUE;
        DecodeRun run(env, ad_lavc.create(env.root, env.sh->codec, default_decoder(env.sh)));
        run.feed(pkts);
        run.run();
        ASSERT_TRUE(run.reader.eof);
        for (qv_aframe *f : run.frames())
            (strip ? without : with).push_back(qv_aframe_get_pts(f));
    }
    ASSERT_GT(with.size(), 100u);
    ASSERT_EQ(with.size(), without.size());
    for (size_t n = 0; n < with.size(); n++)
        EXPECT_NEAR(without[n], with[n], 1e-6) << n;
}

TEST(AdLavc, ResetRemovesTheDelayAgainFromTheFirstFrames)
{
    std::string file = media().path("tone.opus", codec_cases[3].encode);
    DecodeEnv env;
    ASSERT_TRUE(env.open(file));
    qv_decoder_instance *dec = ad_lavc.create(env.root, env.sh->codec, default_decoder(env.sh));
    ASSERT_TRUE(dec);
    std::vector<demux_packet *> pkts = env.packets();
    std::vector<demux_packet *> copies;
    // The first copy carries no skip side data, as a packet from the middle
    // of a stream: after the reset only the decoder's own delay says what to
    // drop (the last one keeps its trim).
    for (demux_packet *p : pkts)
        copies.push_back(demux_copy_packet(nullptr, p));
    av_packet_free_side_data(copies[0]->avpacket);
    DecodeRun run(env, dec);
    run.feed(pkts);
    run.run();
    ASSERT_TRUE(run.reader.eof);
    std::vector<float> first = run.samples();
    double first_pts = qv_aframe_get_pts(run.frames()[0]);

    // As after a seek to the start: the same packets again.
    qv_filter_reset(env.root);
    run.feed(copies);
    Reader again;
    again.read_all(dec->f->pins[1], 1000000);
    ASSERT_TRUE(again.eof);
    std::vector<float> second;
    for (qv_frame &f : again.frames)
        append_interleaved(second, (qv_aframe *)f.data);
    ASSERT_FALSE(again.frames.empty());
    EXPECT_EQ(qv_frame_get_pts(again.frames[0]), first_pts);
    expect_same_samples(second, first);
}

// Decodes the file with the first packet's skip count replaced (-1: none).
std::vector<qv_aframe *> decode_with_first_skip(DecodeEnv &env, std::unique_ptr<DecodeRun> &run, int skip)
{
    std::vector<demux_packet *> pkts = env.packets();
    av_packet_free_side_data(pkts[0]->avpacket);
    if (skip >= 0) {
        EXPECT_EQ(demux_packet_set_padding(pkts[0], skip, 0), 0);
    }
    run = std::make_unique<DecodeRun>(env, ad_lavc.create(env.root, env.sh->codec, default_decoder(env.sh)));
    run->feed(pkts);
    run->run();
    EXPECT_TRUE(run->reader.eof);
    return run->frames();
}

TEST(AdLavc, SkipCountsLargerThanAFrameSpanFrames)
{
    std::string file = media().path("tone.mp3", codec_cases[1].encode);
    DecodeEnv plain_env, skip_env;
    ASSERT_TRUE(plain_env.open(file));
    ASSERT_TRUE(skip_env.open(file));
    std::unique_ptr<DecodeRun> plain_run, skip_run;
    std::vector<qv_aframe *> plain = decode_with_first_skip(plain_env, plain_run, -1);
    // 2112 samples: the first 1152-sample frame goes entirely, the next in part.
    std::vector<qv_aframe *> skipped = decode_with_first_skip(skip_env, skip_run, 2112);
    ASSERT_GT(plain.size(), 2u);
    EXPECT_EQ(skipped.size(), plain.size() - 1);
    EXPECT_EQ(qv_aframe_get_size(skipped[0]), 2 * 1152 - 2112);
    EXPECT_NEAR(qv_aframe_get_pts(skipped[0]), qv_aframe_get_pts(plain[0]) + 2112.0 / 48000, 1e-9);
    std::vector<float> all = plain_run->samples(), rest = skip_run->samples();
    expect_same_samples(rest, std::vector<float>(all.begin() + 2112 * 2, all.end()));
}

TEST(AdLavc, DownmixesToTheSingleLayoutOfAudioChannels)
{
    std::string surround = media().surround(), flac = media().path("tone.flac", codec_cases[2].encode);
    struct Case {
        const std::string &file;
        const char *decoder;
        const char *channels;
        const char *downmix;
        int want_channels;
    } cases[] = {
        {surround, "ac3", "stereo", "yes", 2},
        {surround, "ac3", "stereo", "no", 6},
        {surround, "ac3", "stereo,5.1", "yes", 6},
        // A decoder without the option decodes as it would.
        {flac, "flac", "mono", "yes", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.decoder) + " " + c.channels + " downmix=" + c.downmix);
        DecodeEnv env;
        env.set("audio-channels", c.channels);
        env.set("ad-lavc-downmix", c.downmix);
        ASSERT_TRUE(env.open(c.file));
        DecodeRun run(env, ad_lavc.create(env.root, env.sh->codec, c.decoder));
        ASSERT_TRUE(run.dec);
        run.feed(env.packets());
        run.run();
        ASSERT_TRUE(run.reader.eof);
        ASSERT_FALSE(run.frames().empty());
        EXPECT_EQ(qv_aframe_get_channels(run.frames()[0]), c.want_channels);
        std::vector<std::string> opts;
        if (c.want_channels == 2 && c.file == surround)
            opts = {"-downmix", "stereo"};
        expect_same_samples(run.samples(), ffmpeg_decode(c.file, opts));
    }
}

// Raw PCM demuxers force their stream's layout; the decoder keeps that
// layout on its frames.
void set_forced_layout(qv_codec_params *codec, const char *layout)
{
    codec->channels_forced = true;
    qv_chmap_from_str(&codec->channels, bstr0(layout));
}

TEST(AdLavc, KeepsALayoutTheStreamForces)
{
    std::string file = media().path("tone.flac", codec_cases[2].encode);
    DecodeEnv env;
    ASSERT_TRUE(env.open(file));
    set_forced_layout(env.sh->codec, "fl-fc");
    DecodeRun run(env, ad_lavc.create(env.root, env.sh->codec, "flac"));
    run.feed(env.packets());
    run.run();
    ASSERT_FALSE(run.frames().empty());
    qv_chmap m = {};
    ASSERT_TRUE(qv_aframe_get_chmap(run.frames()[0], &m));
    char buf[64];
    EXPECT_STREQ(qv_chmap_to_str_buf(buf, sizeof(buf), &m), "fl-fc");
}

TEST(AdLavc, RefusesUnknownDecodersAndLogsBadOptions)
{
    std::string file = media().path("tone.flac", codec_cases[2].encode);
    DecodeEnv env;
    ASSERT_TRUE(env.open(file));
    EXPECT_EQ(ad_lavc.create(env.root, env.sh->codec, "nosuchdecoder"), nullptr);
    EXPECT_NE(env.log_text().find("Cannot find codec 'nosuchdecoder' in libavcodec...\n"), std::string::npos);

    env.set("ad-lavc-o", "nosuchoption=1");
    qv_decoder_instance *dec = ad_lavc.create(env.root, env.sh->codec, "flac");
    EXPECT_NE(dec, nullptr);
    EXPECT_NE(env.log_text().find("AVOption 'nosuchoption' not found."), std::string::npos);

    // The decoder list holds every libavcodec audio decoder.
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    ad_lavc.add_decoders(list);
    bool flac = false, h264 = false;
    for (int n = 0; n < list->num_entries; n++) {
        flac |= !strcmp(list->entries[n].decoder, "flac") && !strcmp(list->entries[n].codec, "flac");
        h264 |= !strcmp(list->entries[n].decoder, "h264");
    }
    EXPECT_TRUE(flac);
    EXPECT_FALSE(h264);
    ta_free(list);
}

}  // namespace
}  // namespace qov_test

// The encoding context on its own: stream declarations against the encoders
// that attach, the header written only when all are there, the status text
// and the failure state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "audio/test/ao_env.h"
#include "common/encode.h"
#include "test/support/temp_dir.h"

namespace {

struct EncodeEnv {
    qov_test::AoEnv env;
    qov_test::TempDir dir;
    std::string file = dir.path + "/out.mkv";
    encode_lavc_context *ctx = nullptr;

    EncodeEnv()
    {
        env.set("o", file.c_str());
        env.set("oac", "pcm_s16le");
        env.set("ovc", "mpeg4");
        ctx = encode_lavc_init(env.global);
    }
    ~EncodeEnv() { encode_lavc_free(ctx); }

    // An audio encoder for 48 kHz mono s16, opened.
    encoder_context *open_audio()
    {
        encoder_context *enc = encoder_context_alloc(ctx, SH_AUDIO, env.cap.log);
        if (!enc)
            return nullptr;
        AVCodecContext *c = enc->encoder;
        c->sample_rate = 48000;
        c->time_base = AVRational{1, 48000};
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, 1);
        if (encoder_init_codec_and_muxer(enc))
            return enc;
        ta_free(enc);
        return nullptr;
    }

    void encode_silence(encoder_context *enc, int frames)
    {
        for (int n = 0; n < frames; n++) {
            AVFrame *f = av_frame_alloc();
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = 48000;
            av_channel_layout_default(&f->ch_layout, 1);
            f->nb_samples = 4800;
            ASSERT_GE(av_frame_get_buffer(f, 0), 0);
            memset(f->data[0], 0, 4800 * 2);
            f->pts = n * 4800;
            EXPECT_TRUE(encoder_encode(enc, f));
            av_frame_free(&f);
        }
    }
};

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(EncodeContext, StreamsAttachOnlyWhenDeclaredAndOnce)
{
    EncodeEnv e;
    ASSERT_NE(e.ctx, nullptr);
    encode_lavc_expect_stream(e.ctx, SH_AUDIO);
    encode_lavc_expect_stream(e.ctx, SH_AUDIO);  // repeated: nothing

    encoder_context *video = encoder_context_alloc(e.ctx, SH_VIDEO, e.env.cap.log);
    ASSERT_NE(video, nullptr);
    video->encoder->width = 64;
    video->encoder->height = 48;
    video->encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    video->encoder->time_base = AVRational{1, 25};
    EXPECT_FALSE(encoder_init_codec_and_muxer(video));
    EXPECT_TRUE(e.env.logged("Cannot add a stream at runtime.\n"));
    ta_free(video);
    EXPECT_FALSE(file_exists(e.file));

    encoder_context *audio = e.open_audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(file_exists(e.file));  // the only declared stream is there
    encoder_context *again = e.open_audio();
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(e.env.logged("Encoder was reinitialized; this is not allowed.\n"));

    e.encode_silence(audio, 10);
    EXPECT_TRUE(encoder_encode(audio, nullptr));
    EXPECT_FALSE(encode_lavc_didfail(e.ctx));
    encode_lavc_expect_stream(e.ctx, SH_VIDEO);
    EXPECT_TRUE(e.env.logged("Cannot add a stream during encoding.\n"));
    EXPECT_TRUE(encode_lavc_didfail(e.ctx));
    ta_free(audio);
    EXPECT_FALSE(encode_lavc_free(e.ctx));
    e.ctx = nullptr;
}

TEST(EncodeContext, HeaderWaitsForEveryDeclaredStream)
{
    EncodeEnv e;
    ASSERT_NE(e.ctx, nullptr);
    encode_lavc_expect_stream(e.ctx, SH_VIDEO);
    encode_lavc_expect_stream(e.ctx, SH_AUDIO);
    encoder_context *audio = e.open_audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(file_exists(e.file));
    ta_free(audio);
    EXPECT_FALSE(encode_lavc_free(e.ctx));
    EXPECT_TRUE(e.env.logged("no data written to target file\n"));
    e.ctx = nullptr;
}

TEST(EncodeContext, StatusText)
{
    char buf[100];
    EXPECT_EQ(encode_lavc_getstatus(nullptr, buf, sizeof(buf), 0.5f), -1);
    EXPECT_TRUE(encode_lavc_free(nullptr));
    EXPECT_FALSE(encode_lavc_didfail(nullptr));

    EncodeEnv e;
    ASSERT_NE(e.ctx, nullptr);
    ASSERT_EQ(encode_lavc_getstatus(e.ctx, buf, sizeof(buf), 0), 0);
    EXPECT_STREQ(buf, "{0.0min 0.0MB}");
    encode_lavc_expect_stream(e.ctx, SH_AUDIO);
    encoder_context *audio = e.open_audio();
    ASSERT_NE(audio, nullptr);
    e.encode_silence(audio, 10);  // 1 s
    ASSERT_EQ(encode_lavc_getstatus(e.ctx, buf, sizeof(buf), 0), 0);
    // At fraction 0 (taken as 0.0001) the size estimate is 10000 times the
    // bytes so far: about 96 kB are written or buffered.
    std::cmatch m;
    ASSERT_TRUE(std::regex_match(buf, m, std::regex(R"(\{([0-9.]+)min ([0-9.]+)x ([0-9.]+)MB\})"))) << buf;
    ASSERT_EQ(encode_lavc_getstatus(e.ctx, buf, 6, 0.5f), 0);
    EXPECT_EQ(strlen(buf), 5u);
    ta_free(audio);
}

TEST(EncodeContext, EncoderNeedsAContext)
{
    qov_test::AoEnv env;
    EXPECT_EQ(encoder_context_alloc(nullptr, SH_AUDIO, env.cap.log), nullptr);
    EXPECT_TRUE(env.logged("the option --o (output file) must be specified\n"));
}

} // namespace

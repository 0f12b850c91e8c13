// Text subtitles end to end: an SRT the test writes, converted and muxed by
// the ffmpeg tool, read through the demuxer and the subtitle decoder wrapper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demux/packet.h"
#include "filters/f_decoder_wrapper.h"
#include "sub/lavc_conv.h"
#include "sub/test/sub_env.h"

namespace {

using qov_test::SubEnv;

const char *const kSrt =
    "1\n00:00:01,500 --> 00:00:03,000\nFirst line\n\n"
    "2\n00:00:05,000 --> 00:00:07,000\n<i>Second</i> line\n\n"
    "3\n00:00:10,000 --> 00:00:12,000\nThird\n";

const char *const kVtt =
    "WEBVTT\n\n"
    "cue-one\n00:00:01.500 --> 00:00:03.000\nFirst line\n\n"
    "cue-two\n00:00:05.000 --> 00:00:07.000 align:start\n<i>Second</i> line\n\n"
    "cue-three\n00:00:10.000 --> 00:00:12.000\nThird\n";

struct Format {
    const char *name;     // output file
    const char *input;    // "srt" or "vtt"
    const char *codec;    // ffmpeg subtitle encoder
};

const std::vector<Format> kFormats = {
    {"ass.mkv", "srt", "ass"},
    {"srt.mkv", "srt", "srt"},
    {"webvtt.mkv", "srt", "webvtt"},
    {"mov_text.mp4", "srt", "mov_text"},
    {"webvtt.webm", "vtt", "webvtt"},
};

std::string make_file(SubEnv &env, const Format &f)
{
    std::string in = std::string(f.input) == "vtt" ? env.write("in.vtt", kVtt) : env.write("in.srt", kSrt);
    return env.ffmpeg("-i '" + in + "' -c:s " + f.codec, f.name);
}

TEST(DecSubText, TextAndTimesAtChosenInstantsInEveryFormat)
{
    for (const Format &f : kFormats) {
        SubEnv env;
        std::string file = make_file(env, f);
        ASSERT_FALSE(file.empty()) << f.name;
        ASSERT_TRUE(env.open_sub(file)) << f.name;
        env.read_to(20);
        EXPECT_EQ(env.text(2.0), "First line") << f.name;
        EXPECT_EQ(env.text(4.0), "") << f.name;
        EXPECT_EQ(env.text(6.0), "Second line") << f.name;
        EXPECT_EQ(env.text(11.0), "Third") << f.name;
        double start = 0, end = 0;
        sub_get_times(env.sub, 6.0, &start, &end);
        EXPECT_NEAR(start, 5.0, 0.001) << f.name;
        EXPECT_NEAR(end, 7.0, 0.001) << f.name;
        double step[2] = {2.0, 1};
        ASSERT_EQ(sub_control(env.sub, SD_CTRL_SUB_STEP, step), CONTROL_OK) << f.name;
        EXPECT_NEAR(step[0], 5.01, 0.0001) << "next start + 0.01 s: " << f.name;
        if (std::string(f.codec) != "ass") {
            EXPECT_EQ(env.count_driver_logged("ass", "Using subtitle decoder"), 1) << "converted: " << f.name;
        }
    }
}

TEST(DecSubText, FullDialogueLine)
{
    SubEnv env;
    ASSERT_TRUE(env.open_sub(make_file(env, kFormats[0])));
    env.read_to(20);
    std::string line = env.text(2.0, SD_TEXT_ASS_FULL);
    EXPECT_EQ(line.rfind("Dialogue: 0,0:00:01.50,0:00:03.00,Default,", 0), 0u) << line;
    EXPECT_EQ(env.text(6.0, SD_TEXT_ASS), "{\\i1}Second{\\i0} line");
}

TEST(DecSubText, SubtitleDelayShiftsQueriesAndSteps)
{
    SubEnv env;
    env.set("sub-delay", "2");
    ASSERT_TRUE(env.open_sub(make_file(env, kFormats[1])));
    env.read_to(30);
    EXPECT_EQ(env.text(10.0), "") << "video time 10 asks subtitle time 8";
    EXPECT_EQ(env.text(8.0), "Second line") << "video 8 is subtitle 6";
    double step[2] = {4.0, 1};  // subtitle time 2
    ASSERT_EQ(sub_control(env.sub, SD_CTRL_SUB_STEP, step), CONTROL_OK);
    EXPECT_NEAR(step[0], 7.01, 0.0001) << "the step result 5.01 is reported as 7.01";
}

TEST(DecSubText, SecondaryWithNegativeOrderHasNoDelay)
{
    SubEnv env;
    env.set("sub-delay", "2");
    env.set("secondary-sub-delay", "3");
    ASSERT_TRUE(env.open_sub(make_file(env, kFormats[1]), -1));
    env.read_to(30);
    EXPECT_EQ(env.text(2.0), "First line");
}

TEST(DecSubText, UnknownDurationEndsAtTheNextEvent)
{
    SubEnv env;
    env.set("sub-stretch-durations", "yes");  // every event's end is unknown
    ASSERT_TRUE(env.open_sub(make_file(env, kFormats[1])));
    env.read_to(20);
    EXPECT_EQ(env.text(4.0), "First line") << "shown until the next start";
    EXPECT_EQ(env.text(5.5), "Second line");
    EXPECT_GE(env.count_logged("Subtitle with unknown duration.\n"), 1);
}

TEST(DecSubText, FrameBasedStreamFollowsTheVideoRate)
{
    SubEnv env;
    // MicroDVD: frame numbers at the demuxer's dummy rate of 23.976 fps.
    std::string file = env.write("in.sub", "{24}{}First\n{72}{120}Second\n{200}{220}Third\n{300}{320}Four\n");
    ASSERT_TRUE(env.open_sub(file));
    env.read_to(20);
    EXPECT_EQ(env.text(1.0), "");
    EXPECT_EQ(env.text(2.0), "First");
    double fps = 50;
    EXPECT_EQ(sub_control(env.sub, SD_CTRL_SET_VIDEO_DEF_FPS, &fps), CONTROL_UNKNOWN);
    EXPECT_GE(env.count_logged("Frame based format, dummy FPS: 23.976000, video FPS: 50.000000\n"), 1);
    EXPECT_EQ(env.text(1.0), "First") << "subtitle time is video time x 50 / 23.976";
    EXPECT_EQ(env.text(1.6), "Second");
}

TEST(DecSubText, ConvertedPacketReadTwiceIsNotConvertedAgain)
{
    SubEnv env;
    ASSERT_TRUE(env.open_sub(make_file(env, kFormats[1])));
    env.read_to(20);
    ASSERT_TRUE(demux_seek(env.d, 0, 0));
    sub_reset(env.sub);
    env.read_to(20);
    EXPECT_EQ(env.text(2.0), "First line");
}

TEST(DecSubText, UnknownCodecHasNoDecoder)
{
    SubEnv env;
    sh_stream *sh = demux_alloc_sh_stream(SH_SUB);
    sh->codec->codec = "qov-no-such-codec";
    track trk = {sh};
    EXPECT_EQ(sub_create(env.global, &trk, nullptr, 0), nullptr);
    EXPECT_EQ(env.count_logged("Could not find subtitle decoder for format 'qov-no-such-codec'.\n"), 1);
    ta_free(sh);
}

TEST(DecSubText, WebvttCueRebuild)
{
    struct Case {
        std::string payload;
        bool ok;
        std::string id, settings, text;
    } cases[] = {
        {"cue-one\n\nHello there\r\n", true, "cue-one", "", "Hello there"},
        {"\r\nalign:start\r\nText\n\n", true, "", "align:start", "Text"},
        {"cue-one\nHello", false, "", "", ""},
        {"cue-one\n\n\r\n", false, "", "", ""},
        {"cue-one\n\n", false, "", "", ""},
        {"cue-one\rX\n\nText", false, "", "", ""},
    };
    for (const Case &c : cases) {
        bstr id = {}, settings = {}, text = {};
        bool ok = lavc_conv_split_webvtt_cue(bstr0(c.payload.c_str()), &id, &settings, &text);
        ASSERT_EQ(ok, c.ok) << c.payload;
        if (!ok)
            continue;
        EXPECT_EQ(std::string((char *)id.start, id.len), c.id);
        EXPECT_EQ(std::string((char *)settings.start, settings.len), c.settings);
        EXPECT_EQ(std::string((char *)text.start, text.len), c.text);
    }
}

}  // namespace

// Metadata of a source: timed tag changes in force by playback time,
// chapters, and replay gain from tags (R128 tags give no peaks).
#include <gtest/gtest.h>

#include <math.h>

#include "demux/test/demux_env.h"

using qov_test::DemuxEnv;
using script_demux::Builder;

namespace {

std::string title_at(DemuxEnv &env, double t)
{
    demux_update(env.d, t);
    const char *v = qv_tags_get_str(env.d->metadata, "title");
    return v ? v : "<none>";
}

TEST(DemuxMetadata, TimedTagsInForceByPlaybackTime)
{
    DemuxEnv env;
    std::string text = Builder().stream("audio").audio(0, 0, 30, 0.5, 100).meta(10, "title=A").meta(20, "title=B").text();
    // The entries live in the cached range, which keeps them while it is seekable.
    env.set("demuxer-seekable-cache", "yes");
    ASSERT_TRUE(env.open(text, false));
    env.consume_until(env.sh(0), 29.0);
    EXPECT_EQ(title_at(env, 5), "A") << "before the second entry the first is in force";
    EXPECT_EQ(title_at(env, 15), "A");
    EXPECT_EQ(title_at(env, 20), "A") << "an entry takes effect only after its time";
    EXPECT_EQ(title_at(env, 20.01), "B");
    EXPECT_TRUE(env.d->events & DEMUX_CHANGED_METADATA);

    // A flush drops the range and its entries: the tags stay as merged.
    demux_flush(env.d);
    EXPECT_EQ(title_at(env, 12), "B");
}

// Entries live in the cached range that was reading when they came; a seek
// back into an older range brings its entries back in force.
TEST(DemuxMetadata, TimedTagsBelongToTheirRange)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    std::string text =
        Builder().stream("audio").audio(0, 0, 80, 0.5, 100).meta(10, "title=A").meta(50, "title=C").text();
    ASSERT_TRUE(env.open(text, false));
    env.consume_until(env.sh(0), 15.0);
    EXPECT_EQ(title_at(env, 12), "A");
    ASSERT_TRUE(demux_seek(env.d, 45.0, 0));
    env.consume_until(env.sh(0), 55.0);
    EXPECT_EQ(title_at(env, 52), "C");
    EXPECT_EQ(script_demux::counters.seeks, 1);
    ASSERT_TRUE(demux_seek(env.d, 12.0, 0));
    EXPECT_EQ(title_at(env, 13), "A");
}

TEST(DemuxMetadata, StreamTagsReachFileTagsOnlyForAudioOnlyFiles)
{
    DemuxEnv env;
    std::string text = Builder().stream("audio").stream("video").audio(0, 0, 5, 0.5, 100).video(1, 5, 25, 1, 100)
                           .meta(1, "title=song")
                           .text();
    ASSERT_TRUE(env.open(text, false));
    env.consume_until(env.sh(0), 4.0);
    EXPECT_EQ(title_at(env, 2), "<none>");
    EXPECT_EQ(title_at(env, 3), "<none>");
}

TEST(DemuxMetadata, ChaptersSortByTimeThenAddition)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open("#script\nstream audio\nchapter 5 B\nchapter 1 A\nchapter 5 C\nchapter 0\n", false));
    ASSERT_EQ(env.d->num_chapters, 4);
    const char *order[] = {"", "A", "B", "C"};
    for (int n = 0; n < 4; n++)
        EXPECT_STREQ(qv_tags_get_str(env.d->chapters[n].metadata, "TITLE"), order[n]);
    EXPECT_EQ(env.d->chapters[2].added_index, 0);
    demux_chapter *copy = demux_copy_chapter_data(env.d->chapters, env.d->num_chapters);
    EXPECT_STREQ(qv_tags_get_str(copy[3].metadata, "TITLE"), "C");
    EXPECT_NE(copy[3].metadata, env.d->chapters[3].metadata);
    ta_free(copy);
}

struct GainCase {
    std::vector<std::pair<const char *, const char *>> tags;
    bool present;
    float track_gain, track_peak, album_gain, album_peak;
    bool logs_invalid;
};

TEST(DemuxMetadata, ReplayGainTags)
{
    const GainCase cases[] = {
        {{{"REPLAYGAIN_TRACK_GAIN", "-6.5"}}, true, -6.5f, 1.0f, -6.5f, 1.0f, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6.5 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.9"},
          {"REPLAYGAIN_ALBUM_GAIN", "-4"}, {"REPLAYGAIN_ALBUM_PEAK", "0.8"}},
         true, -6.5f, 0.9f, -4.0f, 0.8f, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-2"}, {"REPLAYGAIN_ALBUM_GAIN", "x"}}, true, -2, 1, -2, 1, true},
        {{{"REPLAYGAIN_TRACK_GAIN", "-2"}, {"REPLAYGAIN_ALBUM_GAIN", "-3"}, {"REPLAYGAIN_ALBUM_PEAK", "0"}},
         true, -2, 1, -2, 1, false},
        // An invalid track gain falls back to the plain gain.
        {{{"REPLAYGAIN_TRACK_GAIN", "x"}, {"REPLAYGAIN_GAIN", "-1"}, {"REPLAYGAIN_PEAK", "0.5"}},
         true, -1, 0.5f, -1, 0.5f, true},
        // An invalid peak abandons its set silently.
        {{{"REPLAYGAIN_TRACK_GAIN", "-1"}, {"REPLAYGAIN_TRACK_PEAK", "-1"}}, false, 0, 0, 0, 0, false},
        // R128: Q7.8 gains moved by 5 dB; no peaks in these tags, so 0,
        // unless a valid gain of an abandoned set left its peak of 1.0.
        {{{"R128_TRACK_GAIN", "-512"}}, true, 3.0f, 0, 3.0f, 0, false},
        {{{"R128_TRACK_GAIN", "256"}, {"R128_ALBUM_GAIN", "-256"}}, true, 6.0f, 0, 4.0f, 0, false},
        {{{"R128_TRACK_GAIN", "-512"}, {"R128_ALBUM_GAIN", "inf"}}, true, 3.0f, 0, 3.0f, 0, true},
        {{{"REPLAYGAIN_TRACK_GAIN", "-1"}, {"REPLAYGAIN_TRACK_PEAK", "0"}, {"R128_TRACK_GAIN", "1280"}},
         true, 10.0f, 1.0f, 10.0f, 0, false},
        {{{"REPLAYGAIN_GAIN", "-1"}, {"REPLAYGAIN_PEAK", "x"}, {"R128_TRACK_GAIN", "0"}}, true, 5.0f, 1.0f, 5.0f, 0,
         false},
        {{{"R128_TRACK_GAIN", "nan"}}, false, 0, 0, 0, 0, true},
        {{{"TITLE", "x"}}, false, 0, 0, 0, 0, false},
    };
    for (const GainCase &c : cases) {
        qov_test::LogCapture cap(QV_MSGL_V);
        qv_tags *tags = ta_xnew(nullptr, qv_tags);
        std::string trace;
        for (auto &[k, v] : c.tags) {
            qv_tags_set_str(tags, k, v);
            trace += std::string(k) + "=" + v + " ";
        }
        SCOPED_TRACE(trace);
        replaygain_values *rg = decode_rgain(cap.log, tags);
        ASSERT_EQ(rg != nullptr, c.present);
        if (rg) {
            EXPECT_FLOAT_EQ(rg->track_gain, c.track_gain);
            EXPECT_FLOAT_EQ(rg->track_peak, c.track_peak);
            EXPECT_FLOAT_EQ(rg->album_gain, c.album_gain);
            EXPECT_FLOAT_EQ(rg->album_peak, c.album_peak);
        }
        bool logged = false;
        for (auto &e : cap.entries())
            logged |= e.text == "Invalid replaygain value\n";
        EXPECT_EQ(logged, c.logs_invalid);
        ta_free(rg);
        ta_free(tags);
    }
}

TEST(DemuxMetadata, AudioStreamsGetReplayGainFromTheirTags)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open("#script\nstream audio\nstream audio\n", false, false));
    qv_tags_set_str(env.sh(0)->tags, "R128_TRACK_GAIN", "0");
    qv_tags_set_str(env.d->metadata, "REPLAYGAIN_TRACK_GAIN", "-3");
    env.d->in->events |= DEMUX_CHANGED_METADATA;
    demux_update(env.d, 0);
    ASSERT_TRUE(env.sh(0)->codec->replaygain);
    EXPECT_FLOAT_EQ(env.sh(0)->codec->replaygain->track_gain, 5.0f);
    EXPECT_FLOAT_EQ(env.sh(0)->codec->replaygain->track_peak, 0.0f);
    ASSERT_TRUE(env.sh(1)->codec->replaygain) << "the file's tags serve streams without their own";
    EXPECT_FLOAT_EQ(env.sh(1)->codec->replaygain->track_gain, -3.0f);
}

}  // namespace

// Edit lists played through the whole demuxer front end on clips made with
// ffmpeg: the endless repeat of one segment (timestamps, clip windows, the
// wrap, seeks), the layouts a repeat refuses, two parallel lanes with
// aligned seeks, chapters, and a segment placed past its source's end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demux/test/timeline_media.h"

using qov_test::TimelinePkt;
using qov_test::TimelineEnv;
using qov_test::timeline_media;

namespace {

const double eps = 1e-6;

std::string edl(const std::string &name, const std::string &body)
{
    return timeline_media().write(name, "# qov EDL v0\n" + body);
}

// Packets per stream of the clip itself.
std::map<int, size_t> clip_counts(const std::string &file)
{
    TimelineEnv env;
    EXPECT_NE(env.open_url(file, false), nullptr);
    std::map<int, size_t> res;
    while (demux_packet *dp = demux_read_any_packet(env.d)) {
        res[dp->stream]++;
        free_demux_packet(dp);
    }
    return res;
}

int pass_of(const TimelinePkt &p, double period)
{
    return (int)std::lround(p.clip_start / period);
}

TEST(TimelineRepeat, TenPassesOfOneSegmentKeepTimestampsRising)
{
    std::string clip = timeline_media().path("clip.mp4");
    std::map<int, size_t> per_pass = clip_counts(clip);
    ASSERT_EQ(per_pass.size(), 2u);
    std::string list = edl("repeat.edl", "!qrb_repeat\nclip.mp4,0,2\n");

    TimelineEnv env;
    ASSERT_NE(env.open_url(list), nullptr);
    ASSERT_STREQ(env.d->desc->name, "timeline");
    ASSERT_EQ(demux_get_num_stream(env.d), 2);
    EXPECT_EQ(env.d->duration, 2.0);
    EXPECT_EQ(std::string(env.d->filetype).rfind("edl/", 0), 0u) << env.d->filetype;

    auto got = env.read_until(20.0);
    for (auto &[index, list] : got) {
        enum stream_type type = env.sh(index)->type;
        SCOPED_TRACE(stream_type_name(type));
        std::map<int, size_t> counts, priming;
        double last = QV_NOPTS_VALUE;
        for (size_t n = 0; n < list.size(); n++) {
            const TimelinePkt &p = list[n];
            int k = pass_of(p, 2.0);
            EXPECT_NEAR(p.clip_start, 2.0 * k, eps);
            EXPECT_NEAR(p.clip_end, 2.0 * k + 2, eps);
            EXPECT_EQ(p.pos, -1);
            // Video starts each pass at its boundary; the first AAC packet
            // (priming) lies a frame before it, inside the clip window.
            double lead = type == SH_AUDIO ? 1024.0 / 48000 + eps : eps;
            EXPECT_GE(p.pts, 2.0 * k - lead) << "packet " << n;
            EXPECT_LT(p.pts, 2.0 * k + 2) << "packet " << n;
            // Decode timestamps rise strictly from pass to pass. The one
            // packet allowed behind is the source's AAC priming frame, shown
            // wholly before its pass's clip window (decoded, never played).
            double ts = TimelineEnv::ts_of(p);
            if (p.pts < p.clip_start - eps) {
                priming[k]++;
                EXPECT_GE(p.pts + 1024.0 / 48000, p.clip_start - eps) << "packet " << n;
            } else {
                if (last != QV_NOPTS_VALUE) {
                    EXPECT_GT(ts, last) << "packet " << n;
                }
                last = ts;
            }
            counts[k]++;
        }
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(counts[k], per_pass[index]) << "pass " << k;
            EXPECT_EQ(priming[k], type == SH_AUDIO ? 1u : 0u) << "pass " << k;
        }
    }
    demux_update(env.d, 19.0);
    EXPECT_EQ(env.d->duration, 2.0);
}

// The wrap when the period is not the clip's length: a shorter period ends
// each pass at its end (within the past-end limits), a longer one ends it
// when the source runs out, and pass k still starts at k periods.
TEST(TimelineRepeat, WrapsAtThePeriodWithinThePastEndLimits)
{
    timeline_media().path("clip.mp4");
    struct Case {
        double period;
        const char *warning;
    };
    for (Case c : {Case{1.5, nullptr}, Case{3.0, "EDL: entry 0 uses 3.000000 seconds, but file has only 2.000000 seconds.\n"}}) {
        SCOPED_TRACE(c.period);
        char body[100];
        snprintf(body, sizeof(body), "!qrb_repeat\nclip.mp4,0,%g\n", c.period);
        std::string list = edl("period.edl", body);
        TimelineEnv env;
        ASSERT_NE(env.open_url(list), nullptr);
        EXPECT_EQ(env.d->duration, c.period);
        EXPECT_EQ(c.warning != nullptr, env.logged(c.warning ? c.warning : "but file has only"));
        auto got = env.read_until(4 * c.period);
        for (auto &[index, list] : got) {
            enum stream_type type = env.sh(index)->type;
            std::map<int, int> past_end, first_pass_start;
            std::map<int, double> first_pts;
            for (const TimelinePkt &p : list) {
                int k = pass_of(p, c.period);
                if (!first_pts.count(k))
                    first_pts[k] = p.pts;
                if (p.pts >= (k + 1) * c.period - eps) {
                    past_end[k]++;
                    EXPECT_FALSE(p.key) << "a keyframe past the end ends the part";
                }
            }
            for (int k = 0; k < 4; k++) {
                EXPECT_LE(past_end[k], type == SH_VIDEO ? 16 : 0) << stream_type_name(type) << " pass " << k;
                ASSERT_TRUE(first_pts.count(k)) << stream_type_name(type) << " pass " << k;
                EXPECT_NEAR(first_pts[k], k * c.period, 0.03) << stream_type_name(type) << " pass " << k;
            }
        }
    }
}

const TimelinePkt *first_of(std::map<int, std::vector<TimelinePkt>> &got, TimelineEnv &env, enum stream_type type)
{
    for (auto &[index, list] : got) {
        if (env.sh(index)->type == type && !list.empty())
            return &list.front();
    }
    return nullptr;
}

// Reads a little past a seek and returns the packets since the seek.
std::map<int, std::vector<TimelinePkt>> after_seek(TimelineEnv &env, double target, int flags, double read_to)
{
    EXPECT_TRUE(demux_seek(env.d, target, flags));
    return env.read_until(read_to);
}

TEST(TimelineRepeat, SeeksLandInTheirPass)
{
    timeline_media().path("clip.mp4");
    std::string list = edl("seek.edl", "!qrb_repeat\nclip.mp4,0,2\n");
    TimelineEnv env;
    ASSERT_NE(env.open_url(list), nullptr);
    env.read_until(5.0);

    struct Case {
        double target;
        int flags;
        int pass;
        double source_pos;
    };
    // 25 s is pass 12 at 1 s into the source; a fraction of one half is 1 s
    // into the first pass (the duration is one period), whatever pass plays.
    for (Case c : {Case{25.0, 0, 12, 1.0}, Case{0.5, DEMUX_SEEK_FRACTION, 0, 1.0}, Case{-3.0, 0, 0, 0.0}}) {
        SCOPED_TRACE(c.target);
        auto got = after_seek(env, c.target, c.flags, 2.0 * c.pass + c.source_pos + 0.5);
        const TimelinePkt *v = first_of(got, env, SH_VIDEO);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->clip_start, 2.0 * c.pass, eps);
        EXPECT_NEAR(v->clip_end, 2.0 * c.pass + 2, eps);
        EXPECT_TRUE(v->key);
        // The keyframe at or before the target (one every 0.48 s).
        double start = 2.0 * c.pass + c.source_pos;
        EXPECT_LE(v->pts, start + eps);
        EXPECT_GT(v->pts, start - 0.48 - eps);
        bool reached = false;
        for (auto &[index, list] : got) {
            for (const TimelinePkt &p : list)
                reached |= env.sh(index)->type == SH_VIDEO && std::fabs(p.pts - start) < eps;
        }
        EXPECT_TRUE(reached) << "no frame at the target itself";
        EXPECT_NE(first_of(got, env, SH_AUDIO), nullptr);
    }
}

// A repeat needs one lane with one part that is clipped: the edit list then
// plays as nothing (the edit-list demuxer stays, without streams).
TEST(TimelineRepeat, RefusedLayoutsGiveNoStreams)
{
    timeline_media().path("clip.mp4");
    for (const char *body : {"!qrb_repeat\nclip.mp4,0,2\nclip.mp4,0,1\n",
                             "!qrb_repeat\nclip.mp4,0,2\n!new_stream\nclip.mp4,0,2\n",
                             "!qrb_repeat\n!no_clip\nclip.mp4,0,2\n",
                             "!qrb_repeat\nclip.mp4,1,0\n"}) {
        SCOPED_TRACE(body);
        TimelineEnv env;
        ASSERT_NE(env.open_url(edl("refused.edl", body), false), nullptr);
        EXPECT_STREQ(env.d->desc->name, "edl");
        EXPECT_EQ(demux_get_num_stream(env.d), 0);
    }
}

TEST(TimelineLanes, AudioLaneFollowsTheVideoLaneOnSeeks)
{
    timeline_media().path("video.mp4");
    timeline_media().path("audio.m4a");
    std::string list = edl("lanes.edl", "video.mp4\n!new_stream\naudio.m4a\n");
    TimelineEnv env;
    ASSERT_NE(env.open_url(list), nullptr);
    ASSERT_EQ(demux_get_num_stream(env.d), 2);
    EXPECT_EQ(env.sh(0)->type, SH_VIDEO);
    EXPECT_EQ(env.sh(1)->type, SH_AUDIO);
    EXPECT_TRUE(env.logged(" --- new parallel stream ---\n"));
    env.read_until(0.5);

    auto got = after_seek(env, 1.0, 0, 1.5);
    const TimelinePkt *v = first_of(got, env, SH_VIDEO);
    const TimelinePkt *a = first_of(got, env, SH_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(v->pts, 0.96, eps);
    EXPECT_TRUE(env.logged("adjust seek target from 1.000000 to 0.960000\n"));
    // The audio lane was sought to the video's first packet, not to 1 s.
    EXPECT_LE(a->pts, 0.96 + eps);
    EXPECT_GT(a->pts, 0.96 - 0.1);
}

TEST(TimelineChapters, OnePerSegmentUnlessTurnedOff)
{
    timeline_media().path("clip.mp4");
    struct Case {
        const char *body;
        std::vector<std::pair<double, std::string>> chapters;
    };
    std::string clip = timeline_media().dir + "/clip.mp4";
    for (const Case &c : {Case{"clip.mp4,0,1,title=one\nclip.mp4,1,1\n", {{0, "one"}, {1, clip}}},
                          Case{"!no_chapters\nclip.mp4,0,1\nclip.mp4,1,1\n", {}}}) {
        SCOPED_TRACE(c.body);
        TimelineEnv env;
        ASSERT_NE(env.open_url(edl("chapters.edl", c.body), false), nullptr);
        ASSERT_EQ(env.d->num_chapters, (int)c.chapters.size());
        for (size_t n = 0; n < c.chapters.size(); n++) {
            EXPECT_EQ(env.d->chapters[n].pts, c.chapters[n].first);
            EXPECT_STREQ(qv_tags_get_str(env.d->chapters[n].metadata, "title"), c.chapters[n].second.c_str());
        }
    }
}

// Byte positions carry the part index in a non-repeating timeline; the
// second part starts on the timeline where the first ended.
TEST(TimelineParts, SecondPartContinuesTheTimeline)
{
    timeline_media().path("video.mp4");
    TimelineEnv env;
    ASSERT_NE(env.open_url(edl("parts.edl", "video.mp4,0,1\nvideo.mp4,1,1\n")), nullptr);
    EXPECT_EQ(env.d->duration, 2.0);
    auto got = env.read_until(10.0);
    ASSERT_EQ(got.size(), 1u);
    bool saw_second = false;
    for (const TimelinePkt &p : got[0]) {
        int part = p.clip_start > 0.5 ? 1 : 0;
        saw_second |= part == 1;
        EXPECT_NEAR(p.clip_start, part, eps);
        EXPECT_NEAR(p.clip_end, part + 1.0, eps);
        if (p.pos >= 0) {
            EXPECT_EQ(p.pos >> 48, part);
        }
        EXPECT_LT(p.pts, 2.0 + 16 * 0.04);
    }
    EXPECT_TRUE(saw_second);
}

// A segment whose start lies past the end of its source would end before
// it begins: it is refused with a message saying so.
TEST(TimelineParts, SegmentStartingPastTheSourceEndIsRefused)
{
    timeline_media().path("clip.mp4");
    timeline_media().path("raw.h264");
    struct Case {
        const char *body;
        const char *message;
    };
    // A source of unknown duration counts as one second long.
    const Case cases[] = {
        {"clip.mp4,5\n", "EDL: segment 0 starts at 5.000000 seconds, past the end of its source (2.000000 seconds).\n"},
        {"clip.mp4,0,1\nraw.h264,3\n",
         "EDL: segment 1 starts at 3.000000 seconds, past the end of its source (1.000000 seconds).\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        TimelineEnv env;
        ASSERT_NE(env.open_url(edl("past.edl", c.body), false), nullptr);
        EXPECT_STREQ(env.d->desc->name, "edl");
        EXPECT_EQ(demux_get_num_stream(env.d), 0);
        EXPECT_TRUE(env.logged(c.message));
    }
    // Within the assumed second it still plays, with a warning.
    TimelineEnv env;
    ASSERT_NE(env.open_url(edl("unknown.edl", "raw.h264,0.25\n"), false), nullptr);
    EXPECT_STREQ(env.d->desc->name, "timeline");
    EXPECT_EQ(env.d->duration, 0.75);
    EXPECT_TRUE(env.logged("has unknown duration.\n"));
}

// A lane declared with delay_open: its stream exists before any source is
// opened; the segment's file opens when it is first read, or says it
// could not.
TEST(TimelineLanes, DelayOpenOpensSourcesWhenPlayed)
{
    timeline_media().path("video.mp4");
    struct Case {
        const char *file;
        bool plays;
    };
    for (Case c : {Case{"video.mp4", true}, Case{"missing.mp4", false}}) {
        SCOPED_TRACE(c.file);
        std::string body = std::string("!delay_open,media_type=video,codec=h264,w=160,h=120\n") + c.file + ",0,2\n";
        TimelineEnv env;
        ASSERT_NE(env.open_url(edl("delay.edl", body), false), nullptr);
        ASSERT_STREQ(env.d->desc->name, "timeline");
        ASSERT_EQ(demux_get_num_stream(env.d), 1);
        EXPECT_STREQ(env.sh(0)->codec->codec, "h264");
        EXPECT_EQ(env.sh(0)->codec->disp_w, 160);
        EXPECT_TRUE(env.d->is_network);
        EXPECT_FALSE(env.logged("Opening segment"));
        size_t count = 0;
        while (demux_packet *dp = demux_read_any_packet(env.d)) {
            EXPECT_GE(dp->clip_start, 0);
            EXPECT_LE(dp->clip_end, 2);
            count++;
            free_demux_packet(dp);
        }
        EXPECT_EQ(count > 0, c.plays);
        EXPECT_EQ(env.logged("failed to load segment\n"), !c.plays);
    }
}

// Recognition: "edl://" URLs carry the list without a header; files need
// the whole header line, its line feed included.
TEST(TimelineOpen, EditListRecognition)
{
    std::string clip = timeline_media().path("clip.mp4");
    struct Case {
        std::string url;
        bool timeline;
    };
    const Case cases[] = {
        {"edl://" + clip + ",0,1;" + clip + ",1,1", true},
        {edl("ok.edl", "clip.mp4,0,1\n"), true},
        {timeline_media().write("nolf.edl", "# qov EDL v0"), false},
        {timeline_media().write("other.edl", "# qov EDL v1\nclip.mp4\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        TimelineEnv env;
        env.open_url(c.url, false);
        bool is_timeline = env.d && !strcmp(env.d->desc->name, "timeline");
        EXPECT_EQ(is_timeline, c.timeline);
        if (is_timeline) {
            EXPECT_EQ(demux_get_num_stream(env.d), 2);
        }
    }
    // Edit lists open other files only when references may be followed.
    TimelineEnv env;
    env.set("access-references", "no");
    env.open_url(edl("noref.edl", "clip.mp4,0,1\n"), false);
    EXPECT_TRUE(!env.d || strcmp(env.d->desc->name, "timeline"));
}

}  // namespace

// Streams and readers: lazy subtitle streams read only as far as asked,
// closed-caption streams, cover art, blocked reading, position fix-up,
// opening and stream bookkeeping.
#include <gtest/gtest.h>

#include "demux/test/demux_env.h"

using qov_test::DemuxEnv;
using script_demux::Builder;

namespace {

TEST(DemuxStreams, LazySubtitlesAreReadOnlyAsFarAsAsked)
{
    DemuxEnv env;
    std::string text = Builder().stream("video").stream("sub").video(0, 30, 25, 1, 1000).event(1, 5.0).event(1, 20.0).text();
    ASSERT_TRUE(env.open(text, false));
    stream_reader *sub = env.sh(1)->ds;
    EXPECT_TRUE(sub->selected);
    EXPECT_FALSE(sub->reads_ahead) << "subtitles next to video are lazy";

    demux_packet *pkt = nullptr;
    EXPECT_EQ(demux_read_packet_async_until(env.sh(1), 6.0, &pkt), 1);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->pts, 5.0);
    free_demux_packet(pkt);
    double read_to = env.d->in->last_read_ts;
    EXPECT_EQ(read_to, 5.0) << "reading stopped at the subtitle packet";

    EXPECT_EQ(demux_read_packet_async_until(env.sh(1), 7.0, &pkt), -1) << "nothing up to 7 s";
    EXPECT_EQ(pkt, nullptr);
    EXPECT_LT(env.d->in->last_read_ts, 7.2);
    EXPECT_EQ(demux_read_packet_async(env.sh(1), &pkt), -1) << "a plain read of a lazy stream reads nothing";

    // Video goes on regardless.
    EXPECT_EQ(env.consume_until(env.sh(0), 25.0), 25.0);
    EXPECT_EQ(demux_read_packet_async_until(env.sh(1), 26.0, &pkt), 1);
    EXPECT_EQ(pkt->pts, 20.0);
    free_demux_packet(pkt);
}

TEST(DemuxStreams, SubtitlesAloneReadAhead)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(Builder().stream("sub").event(0, 1.0).event(0, 2.0).text(), false));
    EXPECT_TRUE(env.sh(0)->ds->reads_ahead);
    demux_packet *pkt = nullptr;
    EXPECT_EQ(demux_read_packet_async(env.sh(0), &pkt), 1);
    free_demux_packet(pkt);
}

TEST(DemuxStreams, ClosedCaptionsGetTheirOwnStream)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(Builder().stream("video").video(0, 2, 25, 1, 1000).text(), false));
    demux_set_ts_offset(env.d, 10.0);
    demux_packet *cc = new_demux_packet_from(nullptr, "cc-data", 7);
    cc->pts = cc->dts = 10.5;
    demuxer_feed_caption(env.sh(0), cc);
    ASSERT_EQ(demux_get_num_stream(env.d), 2);
    sh_stream *sh = env.sh(1);
    EXPECT_EQ(sh->type, SH_SUB);
    EXPECT_STREQ(sh->codec->codec, "eia_608");
    EXPECT_TRUE(sh->is_default);
    EXPECT_TRUE(sh->ds->never_eof);
    EXPECT_EQ(env.sh(0)->ds->cc_stream, sh);
    EXPECT_TRUE(env.d->events & DEMUX_CHANGED_STREAMS || env.d->in->events & DEMUX_CHANGED_STREAMS);

    demuxer_select_track(env.d, sh, QV_NOPTS_VALUE, true);
    cc = new_demux_packet_from(nullptr, "cc-more", 7);
    cc->pts = cc->dts = 11.0;
    demuxer_feed_caption(env.sh(0), cc);
    demux_packet *pkt = nullptr;
    ASSERT_EQ(demux_read_packet_async_until(sh, 12.0, &pkt), 1);
    EXPECT_EQ(pkt->pts, 11.0);
    EXPECT_TRUE(pkt->keyframe);
    EXPECT_EQ(pkt->stream, 1);
    free_demux_packet(pkt);

    demux_reader_state st;
    demux_get_reader_state(env.d, &st);
    EXPECT_EQ(st.per_type[SH_SUB].cache_duration, -1) << "caption streams stay out of the cache state";
}

TEST(DemuxStreams, CoverArtIsReturnedOnce)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(Builder().stream("video cover").stream("audio").audio(1, 0, 1, 0.02, 100).text(), false));
    EXPECT_FALSE(env.sh(0)->ds->reads_ahead);
    EXPECT_TRUE(env.sh(1)->ds->reads_ahead) << "audio next to cover art still reads ahead";
    demux_packet *pkt = nullptr;
    ASSERT_EQ(demux_read_packet_async(env.sh(0), &pkt), 1);
    EXPECT_EQ(pkt->len, 5u);
    EXPECT_EQ(pkt->stream, 0);
    free_demux_packet(pkt);
    EXPECT_EQ(demux_read_packet_async(env.sh(0), &pkt), -1);
    EXPECT_EQ(demux_read_packet_async(env.sh(1), &pkt), 1);
    free_demux_packet(pkt);
}

TEST(DemuxStreams, BlockedReadingAndUnblockWakeups)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(Builder().stream("video").video(0, 2, 25, 1, 100).text(), true));
    demux_packet *pkt = nullptr;
    ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
    free_demux_packet(pkt);
    env.wait_idle();
    demux_block_reading(env.d, true);
    EXPECT_EQ(demux_read_packet_async(env.sh(0), &pkt), 0) << "queued packets are held back";
    int before = env.wakeups;
    demux_block_reading(env.d, false);
    EXPECT_GT(env.wakeups, before);
    EXPECT_EQ(demux_read_packet_async(env.sh(0), &pkt), 1);
    free_demux_packet(pkt);
}

TEST(DemuxStreams, PositionFixupAndEmptyPackets)
{
    DemuxEnv env;
    std::string text = "#script\nstream video\n"
                       "0 0.00 0.00 1 100 500\n"
                       "0 0.04 0.04 0 100 600\n"
                       "0 0.08 0.08 0 100 600\n"
                       "0 0.12 0.12 0 100 -\n"
                       "0 0.16 0.16 0 0 700\n"
                       "0 0.20 0.20 1 100 800\n";
    ASSERT_TRUE(env.open(text, false));
    std::vector<std::pair<double, int64_t>> got;
    demux_packet *pkt = nullptr;
    while (demux_read_packet_async(env.sh(0), &pkt) == 1) {
        got.push_back({pkt->pts, pkt->pos});
        free_demux_packet(pkt);
    }
    std::vector<std::pair<double, int64_t>> want = {{0.0, 500}, {0.04, 600}, {0.08, 601}, {0.12, 602}, {0.20, 800}};
    EXPECT_EQ(got, want);
}

TEST(DemuxStreams, OpeningAndStreamBookkeeping)
{
    DemuxEnv env;
    demux_open_params params = {};
    EXPECT_EQ(demux_open_url("memory://x", nullptr, nullptr, env.global), nullptr);
    std::string bad = "not a script";
    stream *s = stream_memory_open(env.global, bad.data(), (int)bad.size());
    params.external_stream = s;
    EXPECT_EQ(demux_open_desc(&script_demux::desc, s, &params, nullptr, env.global), nullptr);
    EXPECT_TRUE(params.demuxer_failed);
    free_stream(s);

    params = {};
    params.force_format = (char *)"nosuch";
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    EXPECT_EQ(demux_open_url("memory://abc", &params, nullptr, env.global), nullptr);
    EXPECT_TRUE(env.logged("Demuxer nosuch does not exist.\n"));
    EXPECT_TRUE(params.demuxer_failed) << "the byte stream had opened";

    params = {};
    params.depth = 11;
    s = stream_memory_open(env.global, bad.data(), (int)bad.size());
    params.external_stream = s;
    EXPECT_EQ(demux_open_desc(&script_demux::desc, s, &params, nullptr, env.global), nullptr);
    EXPECT_TRUE(env.logged("Demuxer recursion depth exceeded.\n"));
    free_stream(s);

    ASSERT_TRUE(env.open("#script\nstream video\nstream audio\n", false));
    EXPECT_EQ(env.sh(0)->index, 0);
    EXPECT_EQ(env.sh(1)->ff_index, 1);
    EXPECT_EQ(env.d->in->tag_stream, env.sh(0));
    EXPECT_EQ(demuxer_stream_by_demuxer_id(env.d, SH_AUDIO, -1), nullptr);
    EXPECT_STREQ(stream_type_name(SH_SUB), "sub");
    EXPECT_STREQ(stream_type_name((stream_type)3), "unknown");
    EXPECT_EQ(demuxer_help(env.cap.log), OPT_EXIT);
    EXPECT_TRUE(env.logged("Available demuxers:\n"));
    EXPECT_TRUE(env.logged(" demuxer:   info:\n"));

    // A stream without a codec name gets "", never null.
    sh_stream *sh = demux_alloc_sh_stream(SH_AUDIO);
    pthread_mutex_lock(&env.d->in->lock);
    demux_add_sh_stream_locked(env.d->in, sh);
    pthread_mutex_unlock(&env.d->in->lock);
    EXPECT_STREQ(sh->codec->codec, "");
    EXPECT_EQ(sh->program_id, -1);
}

TEST(DemuxStreams, BudgetsOfNestedSources)
{
    struct Case {
        bool top_level;
        const char *cache;
        int64_t max_bytes;
        double readahead;
    } cases[] = {
        {true, "no", 157286400, 1.0},
        {true, "yes", 157286400, 3600000.0},
        {false, "yes", 1, 0.0},
    };
    for (const Case &c : cases) {
        DemuxEnv env;
        env.set("cache", c.cache);
        env.script = "#script\nstream video\n";
        stream *s = stream_memory_open(env.global, env.script.data(), (int)env.script.size());
        demux_open_params params = {};
        params.is_top_level = c.top_level;
        params.external_stream = s;
        demuxer *d = demux_open_desc(&script_demux::desc, s, &params, nullptr, env.global);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->in->max_bytes, c.max_bytes);
        EXPECT_EQ(d->in->readahead_secs, c.readahead);
        demux_free(d);
        free_stream(s);
    }
}

}  // namespace

// A seek that follows a track switch before its refresh seek ran: the new
// seek replaces the refresh, so the streams deliver everything from the
// seek target again instead of dropping it as already returned.
#include <gtest/gtest.h>

#include "demux/test/demux_env.h"

using qov_test::DemuxEnv;
using script_demux::Builder;

namespace {

double next_pts(DemuxEnv &env, int stream)
{
    demux_packet *pkt = nullptr;
    if (env.read(env.sh(stream), &pkt) <= 0)
        return QV_NOPTS_VALUE;
    double pts = pkt->pts;
    free_demux_packet(pkt);
    return pts;
}

TEST(DemuxRefreshSeek, SeekAfterTrackSwitchDeliversFromTheTarget)
{
    for (const char *seekable_cache : {"no", "yes"}) {
        SCOPED_TRACE(std::string("demuxer-seekable-cache=") + seekable_cache);
        DemuxEnv env;
        env.set("demuxer-seekable-cache", seekable_cache);
        std::string script =
            Builder().stream("video").stream("audio").video(0, 10, 25, 1, 5000).audio(1, 0, 10, 0.02, 400).text();
        ASSERT_TRUE(env.open(script, false, false));
        demuxer_select_track(env.d, env.sh(0), QV_NOPTS_VALUE, true);
        // The whole video stream was handed out.
        int video = 0;
        while (next_pts(env, 0) != QV_NOPTS_VALUE)
            video++;
        ASSERT_EQ(video, 250);
        // The player switches audio on and seeks back to the start at once.
        demuxer_select_track(env.d, env.sh(1), 9.0, true);
        ASSERT_TRUE(demux_seek(env.d, 0.0, DEMUX_SEEK_PRECISE));
        std::vector<double> again;
        for (double pts; (pts = next_pts(env, 0)) != QV_NOPTS_VALUE;)
            again.push_back(pts);
        ASSERT_EQ(again.size(), 250u);
        for (size_t n = 0; n < again.size(); n++)
            EXPECT_NEAR(again[n], n * 0.04, 1e-6) << n;
        double audio = next_pts(env, 1);
        EXPECT_NEAR(audio, 0.0, 1e-6);
    }
}

}  // namespace

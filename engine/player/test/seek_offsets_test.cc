// Where a precise seek asks the demuxer to go when a selected embedded
// subtitle track is delayed: early enough for the subtitles that show at
// the target, read from the demuxer's verbose log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// The position of the first seek the demuxer queues after the next
// "seek" command, from its log; -1 when none was logged.
double demuxer_seek_position(qov_handle *h, const char *target)
{
    qov_request_log_messages(h, "v");
    const char *seek[] = {"seek", target, "absolute+exact", nullptr};
    if (qov_command(h, seek) != 0)
        return -1;
    const char *needle = "queuing seek to ";
    for (;;) {
        qov_event *ev = qov_wait_event(h, 20);
        if (ev->event_id == QOV_EVENT_NONE || ev->event_id == QOV_EVENT_PLAYBACK_RESTART)
            return -1;
        if (ev->event_id != QOV_EVENT_LOG_MESSAGE)
            continue;
        const char *text = ((qov_event_log_message *)ev->data)->text;
        if (const char *at = strstr(text, needle))
            return atof(at + strlen(needle));
    }
}

TEST(SeekOffsets, PreciseSeekStartsEarlierForDelayedSubtitles)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/s.srt", file = dir.path + "/subs.mkv";
    std::string cues;
    for (int n = 0; n < 30; n++) {
        char cue[96];
        snprintf(cue, sizeof(cue), "%d\n00:00:%02d,000 --> 00:00:%02d,500\ncue %d\n\n", n + 1, n, n, n);
        cues += cue;
    }
    write_file(srt, cues);
    ASSERT_EQ(qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=64x48:rate=10:duration=30 -i '" + srt +
                                    "' -c:v libx264 -g 10 -c:s srt '" + file + "'")
                  .status,
              0);
    struct Case {
        const char *sub_delay;
        double position;  // of a seek to 20 s
    } cases[] = {{"0", 20}, {"5", 15}, {"-3", 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("sub-delay ") + c.sub_delay);
        Player p(false);
        for (auto [k, v] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"sid", "1"},
                            {"sub-delay", c.sub_delay}})
            qov_set_option_string(p.h, k, v);
        ASSERT_EQ(qov_initialize(p.h), 0);
        const char *load[] = {"loadfile", file.c_str(), nullptr};
        ASSERT_EQ(qov_command(p.h, load), 0);
        ASSERT_TRUE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
        EXPECT_NEAR(demuxer_seek_position(p.h, "20"), c.position, 0.01);
    }
}

} // namespace

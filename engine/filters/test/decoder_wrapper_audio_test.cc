// The decoder wrapper on an audio stream made with the ffmpeg tool: the
// audio decoder is selected from its list, every sample comes out once with
// continuous timestamps, with and without the decoder thread.
#include <gtest/gtest.h>

#include <math.h>

#include <chrono>
#include <thread>

#include "audio/aframe.h"
#include "demux/test/lavf_env.h"
#include "filters/f_decoder_wrapper.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

namespace qov_test {
namespace {

TEST(DecoderWrapperAudio, SamplesOnceWithContinuousTimestamps)
{
    TempDir dir("qov-adec-wrap");
    std::string file = dir.path + "/tone.mka";
    ASSERT_EQ(
        qrb_test::ffmpeg_line("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a flac '" + file + "'")
            .status,
        0);
    for (const char *queue : {"no", "yes"}) {
        LavfEnv env;
        env.set("ad-queue-enable", queue);
        ASSERT_TRUE(env.open_file(file));
        sh_stream *sh = demux_get_stream(env.d, 0);
        ASSERT_EQ(sh->type, SH_AUDIO);
        qv_filter *root = qv_filter_create_root(env.global);
        qv_decoder_wrapper *w = qv_decoder_wrapper_create(root, sh);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(qv_decoder_wrapper_reinit(w));
        EXPECT_STREQ(qv_codec_name_load(&sh->codec->decoder), "flac");
        long samples = 0;
        double next = 0;
        bool eof = false;
        int idle = 0;
        while (!eof && idle < 10000) {
            qv_frame fr = qv_pin_out_read(w->f->pins[0]);
            if (fr.type == QV_FRAME_EOF) {
                eof = true;
            } else if (fr.type == QV_FRAME_AUDIO) {
                qv_aframe *a = (qv_aframe *)fr.data;
                EXPECT_NEAR(qv_aframe_get_pts(a), next, 1e-6) << "queue " << queue << " at " << samples;
                next = qv_aframe_end_pts(a);
                samples += qv_aframe_get_size(a);
                qv_frame_unref(&fr);
                idle = 0;
            } else if (!qv_filter_graph_run(root)) {
                idle++;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_TRUE(eof) << queue;
        EXPECT_EQ(samples, 48000) << queue;
        ta_free(root);
    }
}

}  // namespace
}  // namespace qov_test

// Files decoded through the real demuxer and decoder into a video output
// chain: a rotated phone-style mp4 is rotated unless the video output says
// it rotates by itself; an interlaced file with "deinterlace" at "auto"
// leaves the chain with two fields per frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "filters/f_output_chain.h"
#include "video/test/vo_fixture.h"
#include "video/test/vdec_fixture.h"

namespace {

// A 160x96 H.264 clip tagged as shot held upright (a display matrix of 90 degrees).
std::string rotated_clip(const qov_test::TempDir &dir)
{
    std::string plain = qov_test::make_clip(dir.path, "plain.mp4", "-c:v libx264 -pix_fmt yuv420p");
    if (plain.empty())
        return plain;
    std::string file = dir.path + "/rotated.mp4";
    bool made = qrb_test::ffmpeg_line("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + file + "'").status == 0;
    return made ? file : std::string();
}

// Every frame at the chain's output, running the graph as the player would.
std::vector<qv_image *> read_chain(qov_test::VdecEnv &env, qv_output_chain *chain, bool *eof)
{
    std::vector<qv_image *> res;
    *eof = false;
    for (int idle = 0; idle < 10000;) {
        qv_frame fr = qv_pin_out_read(chain->f->pins[1]);
        if (fr.type == QV_FRAME_EOF) {
            *eof = true;
            break;
        }
        if (fr.type == QV_FRAME_VIDEO) {
            res.push_back((qv_image *)fr.data);
            idle = 0;
            continue;
        }
        qv_frame_unref(&fr);
        if (!qv_filter_graph_run(env.root)) {
            idle++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return res;
}

TEST(OutputChainDecoded, RotatedClipIsRotatedUnlessTheOutputRotates)
{
    qov_test::TempDir dir;
    std::string file = rotated_clip(dir);
    ASSERT_FALSE(file.empty());
    struct {
        int caps;
        int w, h, rotate;
        bool inserted;
    } cases[] = {
        {0, 96, 160, 0, true},
        {VO_CAPS_ROTATE_90, 160, 96, 270, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.caps);
        qov_test::TestVo out(c.caps);
        out.accepted[IMGFMT_420P - IMGFMT_START] = true;
        ASSERT_TRUE(out.create());
        qov_test::VdecEnv env;
        ASSERT_TRUE(env.open_video(file));
        qv_output_chain *chain = qv_output_chain_create(env.root, QV_OUTPUT_CHAIN_VIDEO);
        ASSERT_TRUE(chain);
        qv_output_chain_set_vo(chain, out.v);
        qv_pin_connect(chain->f->pins[0], env.wrapper->f->pins[0]);
        bool eof = false;
        qov_test::Images frames{read_chain(env, chain, &eof)};
        EXPECT_TRUE(eof);
        ASSERT_EQ(frames.list.size(), 25u);
        for (qv_image *img : frames.list) {
            ASSERT_EQ(img->w, c.w);
            ASSERT_EQ(img->h, c.h);
            EXPECT_EQ(img->params.rotate, c.rotate);
        }
        EXPECT_EQ(chain->input_params.rotate, 270);
        std::string log = env.log_text();
        EXPECT_EQ(log.find("Inserting rotation filter.") != std::string::npos, c.inserted) << log;
    }
}

TEST(OutputChainDecoded, InterlacedClipIsDeinterlacedWithFieldOutput)
{
    qov_test::TempDir dir;
    std::string file = qov_test::make_clip(dir.path, "interlaced.mkv",
                                           "-c:v libx264 -flags +ildct+ilme -pix_fmt yuv420p");
    ASSERT_FALSE(file.empty());
    struct {
        const char *mode;
        size_t frames;
        bool active;
    } cases[] = {
        {"no", 25, false},
        {"auto", 50, true},  // bwdif in field mode: two frames per frame, the last one included
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        qov_test::VdecEnv env;
        env.set("deinterlace", c.mode);
        ASSERT_TRUE(env.open_video(file));
        qv_output_chain *chain = qv_output_chain_create(env.root, QV_OUTPUT_CHAIN_VIDEO);
        ASSERT_TRUE(chain);
        qv_pin_connect(chain->f->pins[0], env.wrapper->f->pins[0]);
        bool eof = false;
        qov_test::Images frames{read_chain(env, chain, &eof)};
        EXPECT_TRUE(eof);
        ASSERT_EQ(frames.list.size(), c.frames);
        EXPECT_EQ(qv_output_chain_deinterlace_active(chain), c.active);
        // Fields of one frame are half a frame apart.
        for (size_t n = 1; n < frames.list.size(); n++)
            EXPECT_NEAR(frames.list[n]->pts - frames.list[n - 1]->pts, c.active ? 0.02 : 0.04, 1e-3) << n;
    }
}

}  // namespace

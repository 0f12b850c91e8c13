// The automatic deinterlacer and rotation filter on files made with the
// ffmpeg tool and decoded by the real decoder, compared frame by frame with
// what `ffmpeg -vf` gives with the same filter and arguments.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <iterator>

#include "filters/f_auto_filters.h"
#include "filters/test/graph_fixture.h"
#include "video/test/vdec_fixture.h"

namespace qov_test {
namespace {

class AutoFiltersDecoded : public ClipSuite<AutoFiltersDecoded> {
protected:
    static std::string interlaced_clip()
    {
        return clip("interlaced.ts", "-c:v mpeg2video -q:v 4 -flags +ildct+ilme -top 1");
    }
    static std::string progressive_clip() { return clip("progressive.ts", "-c:v mpeg2video -q:v 4"); }
    // A phone-style clip: its track header's matrix turns the picture by 90
    // degrees clockwise. This ffmpeg tool writes no rotation of its own, so
    // the matrix of the clip it made is set here.
    static std::string rotated_clip()
    {
        std::string f = dir->path + "/phone.mp4";
        if (access(f.c_str(), R_OK) == 0)
            return f;
        std::string plain = clip("plain.mp4", "-c:v libx264 -pix_fmt yuv420p");
        if (plain.empty())
            return "";
        std::ifstream in(plain, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t tkhd = data.find("tkhd");
        if (tkhd == std::string::npos || tkhd < 4)
            return "";
        // Box start, then the matrix after the version-dependent times.
        size_t matrix = tkhd - 4 + (data[tkhd + 4] == 0 ? 48 : 60);
        const uint32_t values[9] = {0, 0x10000, 0, 0xffff0000u, 0, 0, 96u << 16, 0, 0x40000000};
        if (matrix + 36 > data.size())
            return "";
        for (int n = 0; n < 9; n++) {
            for (int b = 0; b < 4; b++)
                data[matrix + 4 * n + b] = (char)(values[n] >> (24 - 8 * b));
        }
        std::ofstream out(f, std::ios::binary);
        out << data;
        return out.good() ? f : "";
    }
};


// deinterlace=auto: interlaced frames get "bwdif" with mode send_field and
// parity auto, which doubles the frame rate; progressive ones pass as they
// are.
TEST_F(AutoFiltersDecoded, AutoDeinterlacesOnlyInterlacedFiles)
{
    struct Case {
        const char *what;
        std::string file;
        bool interlaced;
    };
    const Case cases[] = {
        {"interlaced", interlaced_clip(), true},
        {"progressive", progressive_clip(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        std::vector<std::string> want =
            c.interlaced ? ffmpeg_filtered_md5s(c.file, "-c:v mpeg2video", "bwdif=mode=send_field:parity=auto")
                         : ffmpeg_md5s(c.file, "mpeg2video");
        ASSERT_EQ(want.size(), c.interlaced ? 50u : 25u);
        VdecEnv env;
        env.set("deinterlace", "auto");
        ASSERT_TRUE(env.open_video(c.file)) << env.log_text();
        qv_filter *deint = qv_deint_create(env.root);
        qv_pin_connect(deint->pins[0], env.wrapper->f->pins[0]);
        bool eof = false;
        Images got;
        got.list = env.read_pin_frames(deint->pins[1], 1 << 30, &eof);
        EXPECT_TRUE(eof);
        EXPECT_EQ(qv_deint_active(deint), c.interlaced);
        EXPECT_EQ(filter_is_active(deint), c.interlaced);
        EXPECT_EQ(got.md5s(), want);
        ASSERT_EQ(got.list.size(), want.size());
        // Field output: one frame every 20 ms instead of 40 ms.
        double step = c.interlaced ? 0.02 : 0.04;
        for (size_t n = 1; n < got.list.size(); n++)
            EXPECT_NEAR(got.list[n]->pts - got.list[n - 1]->pts, step, 1e-3) << n;
        for (qv_image *img : got.list)
            EXPECT_FALSE(img->fields & QV_FIELD_INTERLACED);
    }
}

// A phone clip turned by 90 degrees gets "rotate" unless the output rotates
// by itself.
TEST_F(AutoFiltersDecoded, RotatedClipGetsRotateUnlessTheOutputRotates)
{
    std::string file = rotated_clip();
    ASSERT_FALSE(file.empty());
    char angle[30];
    snprintf(angle, sizeof(angle), "%f", M_PI / 2);
    ASSERT_STREQ(angle, "1.570796");
    for (bool output_rotates : {false, true}) {
        SCOPED_TRACE(output_rotates ? "output rotates" : "output does not rotate");
        std::vector<std::string> want =
            output_rotates ? ffmpeg_filtered_md5s(file, "-noautorotate -c:v h264", "")
                           : ffmpeg_filtered_md5s(file, "-noautorotate -c:v h264",
                                                  std::string("rotate=angle=") + angle + ":ow=rotw(" + angle +
                                                      "):oh=roth(" + angle + ")");
        ASSERT_EQ(want.size(), 25u);
        VdecEnv env;
        env.set("vd", "h264");
        env.info.rotate90 = output_rotates;
        ASSERT_TRUE(env.open_video(file)) << env.log_text();
        qv_filter *rot = qv_autorotate_create(env.root);
        qv_pin_connect(rot->pins[0], env.wrapper->f->pins[0]);
        bool eof = false;
        Images got;
        got.list = env.read_pin_frames(rot->pins[1], 1 << 30, &eof);
        EXPECT_TRUE(eof);
        EXPECT_EQ(filter_is_active(rot), !output_rotates);
        EXPECT_EQ(got.md5s(), want);
        ASSERT_EQ(got.list.size(), 25u);
        std::string log = env.log_text();
        EXPECT_EQ(log.find("Inserting rotation filter.\n") != std::string::npos, !output_rotates) << log;
        for (size_t n = 0; n < got.list.size(); n++) {
            SCOPED_TRACE(n);
            qv_image *img = got.list[n];
            if (output_rotates) {
                EXPECT_EQ(img->params.rotate, 90);
                EXPECT_EQ(img->w, 160);
            } else {
                EXPECT_EQ(img->w, 96);
                EXPECT_EQ(img->h, 160);
                if (n > 0) {
                    EXPECT_EQ(img->params.rotate, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qov_test

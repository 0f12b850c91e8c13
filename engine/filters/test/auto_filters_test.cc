// The automatic filters on frames made in the test: rotation and vertical
// flip against what the output does itself, the audio speed filter's choice
// between "scaletempo2" and "drop", and the deinterlacer following its
// option.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "demux/test/demux_env.h"
#include "filters/f_auto_filters.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

bool is_active(qv_filter *f)
{
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_IS_ACTIVE};
    EXPECT_TRUE(qv_filter_command(f, &cmd));
    return cmd.is_active;
}

bool has_line(const std::string &log, const std::string &line)
{
    return log.find(line) != std::string::npos;
}

// A 64x48 4:2:0 picture whose luma row y holds the value y.
qv_image *rows_image(double pts)
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, 64, 48);
    for (int p = 0; p < img->num_planes; p++) {
        for (int y = 0; y < qv_image_plane_h(img, p); y++)
            memset(img->planes[p] + (ptrdiff_t)y * img->stride[p], p ? 128 : 16 + y, qv_image_plane_w(img, p));
    }
    qv_image_params_guess_csp(&img->params);
    img->pts = pts;
    return img;
}

struct Orientation {
    const char *what;
    bool flip;      // autovflip, else autorotate
    int value;      // rotation in degrees, or the vflip flag
    bool output_does;  // rotate90 / vflip of the stream info
    bool inserted;
    const char *log;   // expected line, or empty
    int out_value;     // property of the frames after the first
};

TEST(AutoOrientation, InsertsOnlyWhatTheOutputCannotDo)
{
    const Orientation cases[] = {
        {"rotation 0", false, 0, false, false, "", 0},
        {"rotation 90, output rotates", false, 90, true, false, "", 90},
        {"rotation 90, output does not rotate", false, 90, false, true, "info: Inserting rotation filter.\n", 0},
        {"rotation 45, output rotates by 90 only", false, 45, true, true, "info: Inserting rotation filter.\n", 0},
        {"no flip", true, 0, false, false, "", 0},
        {"flip, output flips", true, 1, true, false, "", 1},
        {"flip, output does not flip", true, 1, false, true, "info: Inserting vflip filter.\n", 0},
    };
    for (const Orientation &c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        qv_stream_info info = {};
        info.rotate90 = !c.flip && c.output_does;
        info.vflip = c.flip && c.output_does;
        g.root->stream_info = &info;
        Source src{g.root};
        qv_filter *f = c.flip ? qv_autovflip_create(g.root) : qv_autorotate_create(g.root);
        ASSERT_TRUE(f);
        EXPECT_FALSE(is_active(f));
        qv_pin_connect(f->pins[0], src.out());
        std::vector<qv_image *> in;
        for (int n = 0; n < 3; n++) {
            qv_image *img = rows_image(n * 0.04);
            if (c.flip)
                img->params.vflip = c.value;
            else
                img->params.rotate = c.value;
            in.push_back(img);
            src.push(qv_make_frame(QV_FRAME_VIDEO, img));
        }
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(f->pins[1]);
        ASSERT_TRUE(r.eof);
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(is_active(f), c.inserted);
        std::string log = g.log.text();
        if (*c.log) {
            EXPECT_TRUE(has_line(log, c.log)) << log;
        } else {
            EXPECT_FALSE(has_line(log, "Inserting")) << log;
        }
        for (size_t n = 0; n < r.frames.size(); n++) {
            SCOPED_TRACE(n);
            qv_image *out = (qv_image *)r.frames[n].data;
            EXPECT_NEAR(out->pts, n * 0.04, 1e-6);
            if (!c.inserted) {
                // Passed through untouched.
                EXPECT_EQ(out, in[n]);
                EXPECT_EQ(c.flip ? (int)out->params.vflip : out->params.rotate, c.out_value);
            } else if (n > 0) {
                EXPECT_EQ(c.flip ? (int)out->params.vflip : out->params.rotate, c.out_value);
            }
            if (c.inserted && c.flip) {
                EXPECT_EQ(out->planes[0][0], 16 + 47) << "the bottom row comes first";
            }
            if (c.inserted && !c.flip && c.value == 90) {
                EXPECT_EQ(out->w, 48);
                EXPECT_EQ(out->h, 64);
            }
        }
    }
}

TEST(AutoOrientation, RotationChangeMidStreamDrainsTheRotator)
{
    Graph g;
    Source src{g.root};
    qv_filter *f = qv_autorotate_create(g.root);
    qv_pin_connect(f->pins[0], src.out());
    const int rotations[] = {45, 45, 0, 0};
    for (int n = 0; n < 4; n++) {
        qv_image *img = rows_image(n * 0.04);
        img->params.rotate = rotations[n];
        src.push(qv_make_frame(QV_FRAME_VIDEO, img));
    }
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(f->pins[1]);
    ASSERT_TRUE(r.eof);
    // Both rotated frames came out of the rotator before the plain ones.
    ASSERT_EQ(r.frames.size(), 4u);
    for (int n = 0; n < 2; n++)
        EXPECT_GT(((qv_image *)r.frames[n].data)->w, 64) << n;
    for (int n = 2; n < 4; n++)
        EXPECT_EQ(((qv_image *)r.frames[n].data)->w, 64) << n;
    EXPECT_FALSE(is_active(f));
}

TEST(AutoOrientation, AudioInputIsRefused)
{
    Graph g;
    Source src{g.root};
    qv_filter *f = qv_autovflip_create(g.root);
    qv_pin_connect(f->pins[0], src.out());
    src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(16, 0, 0)));
    Reader r;
    r.read_all(f->pins[1], 1);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_TRUE(has_line(g.log.text(), "error: video input required!\n"));
    EXPECT_FALSE(qv_filter_has_failed(f)) << "only the deinterlacer fails on it";
}

struct Speed {
    const char *what;
    double speed, drop;
    int format;
    const char *added;  // "scaletempo2", "drop" or none
    double frame_speed;  // speed factor of the frames leaving
    double duration_ratio;  // output samples / input samples
    bool whole_frames;  // input frames leave whole (passed, dropped or repeated)
};

TEST(AutoAudioSpeed, ChoosesStretchingOrDropping)
{
    const Speed cases[] = {
        {"no change", 1.0, 1.0, AF_FORMAT_FLOAT, nullptr, 1.0, 1.0, true},
        {"speed and drop cancel out", 1.25, 0.8, AF_FORMAT_FLOAT, nullptr, 1.0, 1.0, true},
        // Both keep about one sample in `speed` and mark the frames with the
        // speed they received; dropping keeps the frames whole.
        {"drop factor", 1.0, 1.5, AF_FORMAT_FLOAT, "drop", 1.5, 1 / 1.5, true},
        {"speed", 1.25, 1.0, AF_FORMAT_FLOAT, "scaletempo2", 1.25, 1 / 1.25, false},
        {"speed of compressed audio", 1.25, 1.0, AF_FORMAT_S_AC3, "drop", 1.25, 1 / 1.25, true},
    };
    for (const Speed &c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        Source src{g.root};
        qv_filter *f = qv_autoaspeed_create(g.root);
        ASSERT_TRUE(f);
        qv_pin_connect(f->pins[0], src.out());
        struct qv_filter_command speed = {.type = QV_FILTER_COMMAND_SET_SPEED, .speed = c.speed};
        struct qv_filter_command drop = {.type = QV_FILTER_COMMAND_SET_SPEED_DROP, .speed = c.drop};
        EXPECT_TRUE(qv_filter_command(f, &speed));
        EXPECT_TRUE(qv_filter_command(f, &drop));
        struct qv_filter_command text = {.type = QV_FILTER_COMMAND_TEXT};
        EXPECT_FALSE(qv_filter_command(f, &text));
        const int frames = 40, samples = 1024;
        for (int n = 0; n < frames; n++)
            src.push(qv_make_frame(QV_FRAME_AUDIO,
                                   counting_aframe(samples, 0, n * samples / 48000.0, c.format)));
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(f->pins[1], frames / 2);
        EXPECT_EQ(is_active(f), c.added != nullptr);
        r.read_all(f->pins[1]);
        ASSERT_TRUE(r.eof);
        std::string log = g.log.text();
        EXPECT_EQ(has_line(log, "v: adding scaletempo2\n"), c.added && !strcmp(c.added, "scaletempo2"))
            << log;
        EXPECT_EQ(has_line(log, "v: adding drop\n"), c.added && !strcmp(c.added, "drop")) << log;
        long total = 0;
        for (qv_frame fr : r.frames) {
            qv_aframe *a = (qv_aframe *)fr.data;
            EXPECT_DOUBLE_EQ(qv_aframe_get_speed(a), c.frame_speed);
            if (c.whole_frames) {
                EXPECT_EQ(qv_aframe_get_size(a), samples);
            }
            total += qv_aframe_get_size(a);
        }
        EXPECT_NEAR(total / (double)(frames * samples), c.duration_ratio, 0.05);
    }
}

TEST(AutoAudioSpeed, SwitchingFilterDrainsTheOldOne)
{
    Graph g;
    Source src{g.root};
    qv_filter *f = qv_autoaspeed_create(g.root);
    qv_pin_connect(f->pins[0], src.out());
    struct qv_filter_command speed = {.type = QV_FILTER_COMMAND_SET_SPEED, .speed = 1.25};
    qv_filter_command(f, &speed);
    for (int n = 0; n < 10; n++)
        src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(1024, 0, n * 1024 / 48000.0)));
    Reader r;
    r.read_all(f->pins[1], 3);
    ASSERT_FALSE(r.frames.empty());
    speed.speed = 1.0;
    qv_filter_command(f, &speed);
    src.push(QV_EOF_FRAME);
    r.read_all(f->pins[1]);
    ASSERT_TRUE(r.eof);
    std::string log = g.log.text();
    EXPECT_TRUE(has_line(log, "v: removing audio speed filter\n")) << log;
    EXPECT_FALSE(is_active(f));
    // The stretcher's rest came out before the frames that pass untouched:
    // timestamps never go back.
    double last = -1;
    for (qv_frame fr : r.frames) {
        double pts = frame_pts(fr);
        EXPECT_GE(pts, last - 1e-6);
        last = pts;
    }
}

// Deinterlacing by option, with frames made in the test.
struct DeintRig {
    DemuxEnv env;
    qv_filter *root = nullptr;
    Source *src = nullptr;
    qv_filter *f = nullptr;

    DeintRig()
    {
        root = qv_filter_create_root(env.global);
        src = new Source(root);
        f = qv_deint_create(root);
        qv_pin_connect(f->pins[0], src->out());
    }
    ~DeintRig()
    {
        delete src;
        ta_free(root);
    }
    void push(double pts, int fields)
    {
        qv_image *img = rows_image(pts);
        img->fields = fields;
        src->push(qv_make_frame(QV_FRAME_VIDEO, img));
        qv_filter_wakeup(src->f);
        qv_filter_graph_run(root);
    }
    std::string log()
    {
        std::string all;
        for (const LogEntry &e : env.cap.entries())
            all += std::string(qv_log_levels[e.level]) + ": " + e.text;
        return all;
    }
};

const int interlaced = QV_FIELD_INTERLACED | QV_FIELD_TOP_FIRST;

TEST(AutoDeint, AutoLeavesProgressiveFramesAlone)
{
    DeintRig t;
    t.env.set("deinterlace", "auto");
    Reader r;
    for (int n = 0; n < 4; n++) {
        t.push(n * 0.04, 0);
        r.read_all(t.f->pins[1], 1);
        EXPECT_FALSE(is_active(t.f));
        EXPECT_FALSE(qv_deint_active(t.f));
    }
    EXPECT_EQ(r.frames.size(), 4u);
}

TEST(AutoDeint, YesThenNoRemovesTheDeinterlacerWithoutDraining)
{
    DeintRig t;
    t.env.set("deinterlace", "yes");
    const std::vector<double> in = {0, 0.04, 0.08, 0.12, 1.0, 1.04};
    for (int n = 0; n < 4; n++)
        t.push(in[n], interlaced);
    Reader r;
    r.read_all(t.f->pins[1], 3);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_TRUE(is_active(t.f));
    EXPECT_TRUE(qv_deint_active(t.f));
    // Two fields per frame.
    EXPECT_NEAR(frame_pts(r.frames[1]) - frame_pts(r.frames[0]), 0.02, 1e-6);
    t.env.set("deinterlace", "no");
    t.push(in[4], interlaced);
    t.push(in[5], interlaced);
    t.src->push(QV_EOF_FRAME);
    r.read_all(t.f->pins[1]);
    ASSERT_TRUE(r.eof);
    EXPECT_FALSE(is_active(t.f));
    EXPECT_FALSE(qv_deint_active(t.f));
    // Deinterlaced fields lose the interlaced flag; frames that bypass keep it.
    size_t first_plain = r.frames.size();
    for (size_t n = 0; n < r.frames.size(); n++) {
        if (((qv_image *)r.frames[n].data)->fields == interlaced) {
            first_plain = n;
            break;
        }
    }
    ASSERT_LT(first_plain, r.frames.size());
    // The first frame the filter decided on after the switch, and every
    // later one, left untouched and in order.
    size_t s = 0;
    while (s < in.size() && fabs(in[s] - frame_pts(r.frames[first_plain])) > 1e-6)
        s++;
    ASSERT_LT(s, in.size());
    ASSERT_EQ(r.frames.size() - first_plain, in.size() - s);
    for (size_t n = first_plain; n < r.frames.size(); n++) {
        EXPECT_EQ(((qv_image *)r.frames[n].data)->fields, interlaced);
        EXPECT_NEAR(frame_pts(r.frames[n]), in[s + n - first_plain], 1e-6);
    }
    // Not drained: the deinterlacer had the s frames before, whose two
    // fields each would all have come out of a drain.
    EXPECT_LT(first_plain, 2 * s);
}

TEST(AutoDeint, NonVideoInputFailsTheDeinterlacer)
{
    DeintRig t;
    t.src->push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(16, 0, 0)));
    Reader r;
    r.read_all(t.f->pins[1], 1);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_TRUE(has_line(t.log(), "error: video input required!\n"));
    EXPECT_TRUE(qv_filter_has_failed(t.f));
}

}  // namespace
}  // namespace qov_test

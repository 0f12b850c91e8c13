// The libavfilter bridge: graphs compared frame by frame with `ffmpeg -vf`
// on the same input, rebuilding on a mid-stream size change without an end
// of stream reaching the output, audio timestamp emulation, filter commands
// and the pin naming and usability rules.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio/chmap.h"
#include "filters/f_lavfi.h"
#include "filters/hwdec_devices.h"
#include "filters/test/clip_fixture.h"
#include "filters/test/graph_fixture.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "video/vt_frames.h"

namespace {

using qov_test::Graph;
using qov_test::Reader;
using qov_test::Source;
using qov_test::clip::decode_all;
using qov_test::clip::ffmpeg_frames;
using qov_test::clip::make_clip;
using qov_test::clip::packed;
using qov_test::clip::run_ffmpeg;

qv_image *image_of(qv_frame f)
{
    return (qv_image *)f.data;
}

// Feeds decoded frames through the bridge's inputs and reads its first output.
void feed(std::vector<Source *> &sources, const std::vector<std::vector<qv_image *>> &clips)
{
    for (size_t n = 0; n < clips.size(); n++) {
        for (qv_image *img : clips[n])
            sources[n]->push(qv_make_frame(QV_FRAME_VIDEO, img));
        sources[n]->push(QV_EOF_FRAME);
    }
}

void expect_same_frames(Reader &r, const std::vector<std::string> &reference, int w, int h)
{
    ASSERT_EQ(r.frames.size(), reference.size());
    for (size_t n = 0; n < reference.size(); n++) {
        SCOPED_TRACE(n);
        qv_image *img = image_of(r.frames[n]);
        ASSERT_EQ(img->imgfmt, IMGFMT_420P);
        EXPECT_EQ(img->w, w);
        EXPECT_EQ(img->h, h);
        EXPECT_TRUE(packed(img) == reference[n]);
    }
}

struct GraphCase {
    const char *graph;
    int clips;
    int out_w, out_h;
};

TEST(Lavfi, GraphsMatchFfmpegFrameByFrame)
{
    qov_test::TempDir dir;
    std::string a = make_clip(dir, "a.mkv", 640, 360, 8);
    std::string b = make_clip(dir, "b.mkv", 640, 360, 8);
    const GraphCase cases[] = {
        {"hflip", 1, 640, 360},
        {"scale=320:-2", 1, 320, 180},
        {"hstack", 2, 1280, 360},
    };
    for (const GraphCase &c : cases) {
        SCOPED_TRACE(c.graph);
        Graph g;
        qv_lavfi *l = qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, false, nullptr, nullptr, c.graph);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->f->num_pins, c.clips + 1);
        std::vector<Source *> sources;
        std::vector<std::vector<qv_image *>> clips;
        std::vector<std::string> inputs = {a, b};
        inputs.resize(c.clips);
        for (int n = 0; n < c.clips; n++) {
            std::string name = "in" + std::to_string(n);
            EXPECT_STREQ(qv_pin_get_name(l->f->pins[n]), name.c_str());
            sources.push_back(new Source(g.root));
            qv_pin_connect(l->f->pins[n], sources[n]->out());
            clips.push_back(decode_all(inputs[n]));
        }
        EXPECT_STREQ(qv_pin_get_name(l->f->pins[c.clips]), "out0");
        feed(sources, clips);
        Reader r;
        r.read_all(l->f->pins[c.clips]);
        EXPECT_TRUE(r.eof);
        expect_same_frames(r, ffmpeg_frames(dir, inputs, c.graph, c.out_w, c.out_h), c.out_w, c.out_h);
        for (Source *s : sources)
            delete s;
    }
}

TEST(Lavfi, SizeChangeRebuildsGraphWithoutEndOfStream)
{
    qov_test::TempDir dir;
    std::string a = make_clip(dir, "a.mkv", 320, 240, 5);
    std::string b = make_clip(dir, "b.mkv", 320, 200, 5);  // height alone changes
    Graph g;
    qv_lavfi *l = qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, true, nullptr, nullptr, "hflip");
    ASSERT_NE(l, nullptr);
    Source src(g.root);
    qv_pin_connect(l->f->pins[0], src.out());
    for (const std::string &clip : {a, b}) {
        for (qv_image *img : decode_all(clip))
            src.push(qv_make_frame(QV_FRAME_VIDEO, img));
    }
    Reader r;
    r.read_all(l->f->pins[1]);
    // All frames of both sizes, the stream still open: no end of stream.
    EXPECT_FALSE(r.eof);
    ASSERT_EQ(r.frames.size(), 10u);
    std::vector<std::string> ref_a = ffmpeg_frames(dir, {a}, "hflip", 320, 240);
    std::vector<std::string> ref_b = ffmpeg_frames(dir, {b}, "hflip", 320, 200);
    for (int n = 0; n < 10; n++) {
        SCOPED_TRACE(n);
        qv_image *img = image_of(r.frames[n]);
        EXPECT_EQ(img->h, n < 5 ? 240 : 200);
        EXPECT_TRUE(packed(img) == (n < 5 ? ref_a[n] : ref_b[n - 5]));
    }
    EXPECT_FALSE(qv_filter_has_failed(l->f));
    src.push(QV_EOF_FRAME);
    qv_filter_wakeup(src.f);
    r.read_all(l->f->pins[1]);
    EXPECT_TRUE(r.eof);
}

TEST(Lavfi, FixPtsCountsSamplesFromTheFirstFrame)
{
    Graph g;
    auto *opts = (lavfi_user_options *)ta_zalloc_size(nullptr, sizeof(lavfi_user_options));
    opts->type = QV_FRAME_AUDIO;
    opts->graph = ta_xstrdup(opts, "anull");
    opts->fix_pts = true;
    qv_filter *f = lavfi_create(g.root, opts);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->num_pins, 2);
    Source src(g.root);
    qv_pin_connect(f->pins[0], src.out());
    for (int n = 0; n < 6; n++)
        src.push(qv_make_frame(QV_FRAME_AUDIO, qov_test::counting_aframe(1024, 0, 10.0 + n * 1024 / 48000.0)));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(f->pins[1]);
    EXPECT_TRUE(r.eof);
    ASSERT_EQ(r.frames.size(), 6u);
    for (int n = 0; n < 6; n++)
        EXPECT_NEAR(qv_frame_get_pts(r.frames[n]), 10.0 + n * 1024 / 48000.0, 1e-6) << n;
}

TEST(Lavfi, CommandsReachTheGraphOnceConfigured)
{
    qov_test::TempDir dir;
    std::vector<qv_image *> clip = decode_all(make_clip(dir, "a.mkv", 64, 48, 4));
    Graph g;
    qv_lavfi *l = qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, true, nullptr, nullptr, "hue");
    ASSERT_NE(l, nullptr);
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_TEXT, .target = "hue", .cmd = "s", .arg = "0"};
    EXPECT_FALSE(qv_filter_command(l->f, &cmd));  // no graph yet
    Source src(g.root);
    qv_pin_connect(l->f->pins[0], src.out());
    src.push(qv_make_frame(QV_FRAME_VIDEO, clip[0]));
    Reader r;
    r.read_all(l->f->pins[1], 1);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(qv_filter_command(l->f, &cmd));
    struct qv_filter_command bad = {.type = QV_FILTER_COMMAND_TEXT, .target = "hue", .cmd = "nonsense", .arg = "1"};
    EXPECT_FALSE(qv_filter_command(l->f, &bad));
    for (size_t n = 1; n < clip.size(); n++)
        src.push(qv_make_frame(QV_FRAME_VIDEO, clip[n]));
    qv_filter_wakeup(src.f);
    r.read_all(l->f->pins[1], 3);
    ASSERT_EQ(r.frames.size(), 4u);
    // Saturation 0: every chroma sample of the later frames is neutral.
    qv_image *last = image_of(r.frames[3]);
    for (int pl = 1; pl < 3; pl++) {
        for (int y = 0; y < qv_image_plane_h(last, pl); y++) {
            for (int x = 0; x < qv_image_plane_w(last, pl); x++)
                ASSERT_EQ(last->planes[pl][y * last->stride[pl] + x], 128) << pl << " " << x << " " << y;
        }
    }
}

TEST(Lavfi, EndOfStreamBeforeAnyFrameConfiguresAMadeUpFormat)
{
    const struct {
        int type;
        const char *graph;
    } cases[] = {{QV_FRAME_VIDEO, "hflip"}, {QV_FRAME_AUDIO, "volume=0.5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.graph);
        Graph g;
        qv_lavfi *l = qv_lavfi_create_graph(g.root, c.type, true, nullptr, nullptr, c.graph);
        ASSERT_NE(l, nullptr);
        Source src(g.root);
        qv_pin_connect(l->f->pins[0], src.out());
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(l->f->pins[1]);
        EXPECT_TRUE(r.eof);
        EXPECT_TRUE(r.frames.empty());
        EXPECT_FALSE(qv_filter_has_failed(l->f));
    }
}

TEST(Lavfi, ResetDropsTheGraphAndRebuildsOnTheNextFrame)
{
    qov_test::TempDir dir;
    std::vector<qv_image *> clip = decode_all(make_clip(dir, "a.mkv", 64, 48, 3));
    Graph g;
    qv_lavfi *l = qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, true, nullptr, nullptr, "hflip");
    ASSERT_NE(l, nullptr);
    Source src(g.root);
    qv_pin_connect(l->f->pins[0], src.out());
    src.push(qv_make_frame(QV_FRAME_VIDEO, clip[0]));
    Reader r;
    r.read_all(l->f->pins[1], 1);
    ASSERT_EQ(r.frames.size(), 1u);
    qv_filter_reset(g.root);
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_TEXT, .target = "hflip", .cmd = "x", .arg = ""};
    EXPECT_FALSE(qv_filter_command(l->f, &cmd));  // the graph is gone until the next frame
    src.push(qv_make_frame(QV_FRAME_VIDEO, clip[1]));
    src.push(qv_make_frame(QV_FRAME_VIDEO, clip[2]));
    src.push(QV_EOF_FRAME);
    qv_filter_wakeup(src.f);
    r.read_all(l->f->pins[1]);
    EXPECT_TRUE(r.eof);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(image_of(r.frames[2])->w, 64);
}

TEST(Lavfi, PinNamesBidirectionalRuleAndUsability)
{
    Graph g;
    qv_lavfi *single = qv_lavfi_create_filter(g.root, QV_FRAME_VIDEO, true, nullptr, nullptr, "hflip", nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_STREQ(qv_pin_get_name(single->f->pins[0]), "default_in");
    EXPECT_STREQ(qv_pin_get_name(single->f->pins[1]), "default_out");
    EXPECT_EQ(qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, true, nullptr, nullptr, "split"), nullptr);
    EXPECT_EQ(qv_lavfi_create_graph(g.root, QV_FRAME_AUDIO, true, nullptr, nullptr, "hflip"), nullptr);
    EXPECT_EQ(qv_lavfi_create_graph(g.root, 0, false, nullptr, nullptr, "no_such_filter"), nullptr);
    EXPECT_TRUE(qv_lavfi_is_usable("hflip", AVMEDIA_TYPE_VIDEO));
    EXPECT_FALSE(qv_lavfi_is_usable("overlay", AVMEDIA_TYPE_VIDEO));
    EXPECT_FALSE(qv_lavfi_is_usable("volume", AVMEDIA_TYPE_VIDEO));
    EXPECT_FALSE(qv_lavfi_is_usable("testsrc", AVMEDIA_TYPE_VIDEO));
    const char **list = qv_get_lavfi_filters(nullptr, AVMEDIA_TYPE_AUDIO);
    bool has_volume = false;
    for (const char **p = list; *p; p++)
        has_volume |= strcmp(*p, "volume") == 0;
    EXPECT_TRUE(has_volume);
    ta_free(list);
}

// Everything logged since the last call, as one text.
std::string log_text(Graph &g)
{
    std::string res;
    for (const qov_test::LogEntry &e : qov_test::drain_log(g.log.buffer))
        res += e.text;
    return res;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(Lavfi, HelpListsOptionsAndUsableFilters)
{
    Graph g;
    qv_log *log = g.log.log;
    print_lavfi_help(log, "no_such_filter", AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(log_text(g), "Filter 'no_such_filter' not found.\n");
    print_lavfi_help(log, "hflip", AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(log_text(g), "Options:\n\n\nTotal: 0 options\n");
    print_lavfi_help(log, "volume", AVMEDIA_TYPE_VIDEO);
    std::string volume = log_text(g);
    EXPECT_EQ(volume.rfind("Filter 'volume' is not usable in this context (wrong media \ntypes", 0), 0u);
    EXPECT_TRUE(contains(volume, "\n volume     <string>     "));
    EXPECT_TRUE(contains(volume, "\n    fixed                  "));  // a constant of "precision"
    EXPECT_TRUE(contains(volume, "\nTotal: "));
    print_help_v(log);
    std::string list = log_text(g);
    EXPECT_EQ(list.rfind("Available libavfilter filters:\n", 0), 0u);
    EXPECT_TRUE(contains(list, "\n  hflip "));
    EXPECT_FALSE(contains(list, "\n  volume "));
    EXPECT_TRUE(contains(list, "This lists video->video filters only."));
    EXPECT_TRUE(contains(list, "\n \"--vf=lavfi=[gradfun=20:30]\"\n"));
}

// A graph naming a video-output interop asks the device registry for its
// device, which the output's loader adds on request; every filter of the
// graph gets it, and a pass-through graph runs with it.
TEST(Lavfi, InteropNameLoadsItsDeviceOnRequest)
{
    AVBufferRef *device = qv_vt_device_new();
    ASSERT_NE(device, nullptr);
    qov_test::TempDir dir;
    std::vector<qv_image *> clip = decode_all(make_clip(dir, "a.mkv", 64, 48, 2));
    Graph g;
    qv_hwdec_devices *devs = hwdec_devices_create();
    qv_hwdec_ctx ctx = {.driver_name = "videotoolbox", .av_device_ref = device, .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    struct Loader {
        qv_hwdec_devices *devs;
        qv_hwdec_ctx *ctx;
        int requests;
    } loader = {devs, &ctx, 0};
    hwdec_devices_set_loader(
        devs,
        [](void *p, hwdec_imgfmt_request *req) {
            Loader *l = (Loader *)p;
            l->requests++;
            if (req->imgfmt == IMGFMT_VIDEOTOOLBOX && !hwdec_devices_get_first(l->devs))
                hwdec_devices_add(l->devs, l->ctx);
        },
        &loader);
    qv_stream_info info = {.hwdec_devs = devs};
    g.root->stream_info = &info;
    qv_lavfi *l = qv_lavfi_create_graph(g.root, QV_FRAME_VIDEO, true, "videotoolbox", nullptr, "null");
    ASSERT_NE(l, nullptr);
    Source src(g.root);
    qv_pin_connect(l->f->pins[0], src.out());
    for (qv_image *img : clip)
        src.push(qv_make_frame(QV_FRAME_VIDEO, img));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(l->f->pins[1]);
    EXPECT_TRUE(r.eof);
    EXPECT_EQ(r.frames.size(), 2u);
    EXPECT_FALSE(qv_filter_has_failed(l->f));
    EXPECT_EQ(loader.requests, 1);
    std::string log = log_text(g);
    EXPECT_TRUE(contains(log, "Configuring hwdec_interop=videotoolbox for filter graph: null\n")) << log;
    hwdec_devices_remove(devs, &ctx);
    hwdec_devices_set_loader(devs, nullptr, nullptr);
    hwdec_devices_destroy(devs);
    g.root->stream_info = nullptr;
    av_buffer_unref(&device);
}

} // namespace

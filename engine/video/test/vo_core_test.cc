// The video output's registry, driver list walk, aliases, encode check,
// the drivers that cannot open in this build, events, reconfiguration
// warnings and parameters.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "input/cmd.h"
#include "input/input.h"
#include "video/test/vo_fixture.h"

namespace {

using qov_test::TestVo;

std::string log_text(qov_test::OsdEnv &env)
{
    std::string s;
    for (auto &e : env.entries())
        s += e.text;
    return s;
}

TEST(VoRegistry, TableInOrder)
{
    struct {
        const char *name, *description;
        int caps;
        bool encode;
    } want[] = {
        {"gpu-next", "Video output based on libplacebo", 0x49, false},
        {"gpu", "Shader-based GPU Renderer", 0x41, false},
        {"libqov", "render API for libqov", 0x41, false},
        {"null", "Null video output", 0, false},
        {"image", "Write video frames to image files", 0x10, false},
        {"tct", "true-color terminals", 0, false},
        {"kitty", "Kitty terminal graphics protocol", 0, false},
        {"lavc", "video encoding using libavcodec", 0x10, true},
    };
    for (int n = 0; n < 8; n++) {
        const vo_driver *d = vo_driver_at(n);
        ASSERT_TRUE(d) << n;
        EXPECT_STREQ(d->name, want[n].name);
        EXPECT_STREQ(d->description, want[n].description);
        EXPECT_EQ(d->caps, want[n].caps) << d->name;
        EXPECT_EQ(d->encode, want[n].encode) << d->name;
    }
    EXPECT_EQ(vo_driver_at(8), nullptr);
    EXPECT_STREQ(vo_driver_at(3)->options_prefix, "vo-null");
}

// The "vo" list, with a scripted "libqov" in its slot so that a successful
// autoprobe is seen ending there.
TEST(VoRegistry, DriverListWalk)
{
    struct {
        const char *list;
        const char *opened; // driver name, or null for no VO
        bool autoprobed;
        const char *message;
    } cases[] = {
        {"nonexistent,null", "null", false, "Video output nonexistent not found!\n"},
        {"nonexistent", nullptr, false, "Video output nonexistent not found!\n"},
        {"", "libqov", true, nullptr},
        {"null", "null", false, nullptr},
        {"direct3d_shaders", nullptr, false, "Video output direct3d_shaders not found!\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.list);
        TestVo t(0x41, "libqov", 2);
        t.env.set("vo", c.list);
        vo_extra e = t.extra();
        vo *v = init_best_video_out(t.env.global, &e);
        std::string log = log_text(t.env);
        if (c.opened) {
            ASSERT_TRUE(v);
            EXPECT_STREQ(v->driver->name, c.opened);
            vo_destroy(v);
        } else {
            EXPECT_EQ(v, nullptr);
        }
        EXPECT_EQ(t.preinits > 0, c.autoprobed);
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
        // Probed candidates stay quiet about failing.
        EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
    }
}

TEST(VoRegistry, AliasesAndEncodeMismatch)
{
    {
        TestVo t(0x41, "libqov", 2);
        vo_extra e = t.extra();
        vo *v = vo_create(false, t.env.global, &e, "opengl-cb");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->driver, &t.driver);
        vo_destroy(v);
    }
    TestVo t;
    vo_extra e = t.extra();
    // Without a render context the real "libqov" cannot open.
    EXPECT_EQ(vo_create(false, t.env.global, &e, "opengl-cb"), nullptr);
    EXPECT_NE(log_text(t.env).find("No render context set.\n"), std::string::npos);
    // "gpu-next" finds no GPU context with a libplacebo GPU.
    EXPECT_EQ(vo_create(false, t.env.global, &e, "gpu-next"), nullptr);
    EXPECT_NE(log_text(t.env).find("Failed initializing any suitable GPU context!\n"), std::string::npos);
    // "gpu" finds no GPU context that initialises.
    EXPECT_EQ(vo_create(false, t.env.global, &e, "gpu"), nullptr);
    EXPECT_NE(log_text(t.env).find("Failed initializing any suitable GPU context!\n"), std::string::npos);
    // An encoding driver needs the encoding context; the others refuse one.
    t.driver.encode = true;
    EXPECT_EQ(vo_create(false, t.env.global, &e, "test"), nullptr);
    EXPECT_EQ(t.preinits, 0);
    t.driver.encode = false;
    vo_extra enc = e;
    enc.encode_lavc_ctx = (encode_lavc_context *)&t;
    EXPECT_EQ(vo_create(false, t.env.global, &enc, "null"), nullptr);
    EXPECT_EQ(vo_create(false, t.env.global, &enc, "test"), nullptr);
    EXPECT_EQ(t.preinits, 0);
    // A failing preinit fails creation.
    t.preinit_result = -1;
    EXPECT_FALSE(t.create());
    EXPECT_EQ(t.preinits, 1);
}

TEST(VoCore, EventsAreQueuedPerBit)
{
    TestVo t;
    ASSERT_TRUE(t.create());
    vo_query_and_reset_events(t.v, 0xff); // what the thread raised at start
    int before = t.wakeups;
    vo_event(t.v, 0x0a);
    EXPECT_EQ(t.wakeups, before + 1);
    vo_event(t.v, 0x0a); // nothing new for the player
    EXPECT_EQ(t.wakeups, before + 1);
    EXPECT_EQ(vo_query_and_reset_events(t.v, 0x02), 0x02);
    EXPECT_EQ(vo_query_and_reset_events(t.v, 0xff), 0x08);
    EXPECT_EQ(vo_query_and_reset_events(t.v, 0xff), 0);
}

TEST(VoCore, ReconfigWarningsParamsAndFormats)
{
    struct {
        int caps, rotate;
        bool vflip;
        const char *warning;
    } cases[] = {
        {0x41, 270, false, nullptr},
        {0x41, 45, false, "rotated by 45 degrees"},
        {0, 90, false, "rotated by 90 degrees"},
        {0x41, 0, true, nullptr},
        {0, 0, true, "vertically flipped"},
    };
    for (auto &c : cases) {
        TestVo t(c.caps);
        t.accepted[IMGFMT_420P - IMGFMT_START] = true;
        ASSERT_TRUE(t.create());
        EXPECT_EQ(vo_get_current_params(t.v).imgfmt, 0);
        qv_image_params p = {};
        p.imgfmt = IMGFMT_420P;
        p.w = 64;
        p.h = 36;
        p.p_w = 2;
        p.p_h = 1;
        p.rotate = c.rotate;
        p.vflip = c.vflip;
        log_text(t.env);
        EXPECT_EQ(vo_reconfig(t.v, &p), 0);
        std::string log = log_text(t.env);
        EXPECT_EQ(log.find("Video is flagged as") == std::string::npos, c.warning == nullptr) << log;
        if (c.warning) {
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        }
        qv_image_params got = vo_get_current_params(t.v);
        EXPECT_EQ(got.w, 64);
        EXPECT_EQ(t.v->dwidth, 128);
        EXPECT_EQ(t.v->config_ok, 1);
        unsigned char list[VO_NUM_IMGFMTS];
        vo_query_formats(t.v, list);
        for (int n = 0; n < VO_NUM_IMGFMTS; n++)
            EXPECT_EQ(list[n], n == IMGFMT_420P - IMGFMT_START) << n;
    }
}

TEST(VoCore, ControlRequestsReachTheDriver)
{
    TestVo t;
    t.display_res[0] = 3840;
    t.display_res[1] = 2160;
    ASSERT_TRUE(t.create());
    int res[2] = {};
    EXPECT_EQ(vo_control(t.v, VO_CTRL_GET_DISPLAY_RES, res), VO_RES_TRUE);
    EXPECT_EQ(res[1], 2160);
    EXPECT_EQ(vo_control(t.v, VO_CTRL_GET_FOCUSED, res), VO_RES_NOT_IMPLEMENTED);
    unsigned char state[4] = {1, 2, 3, 4};
    vo_control_async(t.v, VO_CTRL_UPDATE_PLAYBACK_STATE, state);
    vo_control_async(t.v, VO_CTRL_KILL_SCREENSAVER, nullptr);
    EXPECT_TRUE(t.wait_until([&] {
        std::lock_guard<std::mutex> g(t.lock);
        int seen = 0;
        for (int r : t.controls)
            seen += r == VO_CTRL_UPDATE_PLAYBACK_STATE || r == VO_CTRL_KILL_SCREENSAVER;
        return seen == 2;
    }));
    t.destroy();
    EXPECT_TRUE(t.uninit_called);
}

// The mouse position the core takes after a move to (x, y).
void move_mouse(qv_input_ctx *ictx, int x, int y, int *out_x, int *out_y)
{
    qv_input_set_mouse_pos(ictx, x, y, false);
    while (qv_cmd *cmd = qv_input_read_cmd(ictx))
        qv_cmd_free(cmd);
    qv_input_get_mouse_pos(ictx, out_x, out_y);
}

// A new output starts without the mouse transform an earlier one set.
TEST(VoCore, CreationClearsTheMouseTransform)
{
    TestVo t;
    qv_input_ctx *ictx = qv_input_init(nullptr, t.env.global->log);
    const int dst[4] = {100, 50, 420, 230}, src[4] = {0, 0, 64, 36};
    qv_input_set_mouse_transform(ictx, dst, src);
    int x = 0, y = 0;
    move_mouse(ictx, 260, 140, &x, &y);
    EXPECT_EQ(x, 32); // the transform is in force
    EXPECT_EQ(y, 18);
    vo_extra e = t.extra();
    e.input_ctx = reinterpret_cast<input_ctx *>(ictx); // as the player core passes it
    t.v = vo_create(false, t.env.global, &e, t.driver.name);
    ASSERT_NE(t.v, nullptr);
    move_mouse(ictx, 300, 200, &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    t.destroy();
    ta_free(ictx);
}

// The driver's wakeup is not called once the VO thread has left its loop to
// uninitialise the driver: the wakeup of the destroying thread's last request
// may come after the VO thread has already run it. A driver that waits for its
// own events (here at once, so that the VO thread runs its queue all the
// time) and takes a moment to uninitialise shows any wakeup that comes late.
TEST(VoCore, NoDriverWakeupOnceTheDriverIsGone)
{
    static std::atomic<bool> gone{false};
    static std::atomic<int> late{0};
    late = 0;
    for (int cycle = 0; cycle < 300; cycle++) {
        TestVo t;
        gone = false;
        t.driver.wait_events = [](vo *, int64_t) {};
        t.driver.wakeup = [](vo *) {
            if (gone)
                late++;
        };
        t.driver.uninit = [](vo *) {
            gone = true;
            qv_sleep_ns(INT64_C(1000000));
        };
        ASSERT_TRUE(t.create());
        t.destroy();
    }
    EXPECT_EQ(late, 0);
}

TEST(VoCore, KeymapLookup)
{
    const qv_keymap table[] = {{5, 50}, {7, 70}, {0, -1}};
    EXPECT_EQ(lookup_keymap_table(table, 7), 70);
    EXPECT_EQ(lookup_keymap_table(table, 9), -1);
}

} // namespace

namespace {

// A driver allocating on its own thread: the image comes from the VO thread
// and its release, dropped on the test thread, runs there as well.
TEST(VoCore, DirectRenderingImagesThroughTheVoThread)
{
    TestVo t;
    static std::atomic<int> allocations{0};
    static pthread_t alloc_thread;
    allocations = 0;
    t.driver.get_image = [](vo *, int fmt, int w, int h, int, int) -> qv_image * {
        alloc_thread = pthread_self();
        allocations++;
        return qv_image_alloc(fmt, w, h);
    };
    ASSERT_TRUE(t.create());
    qv_image *img = vo_get_image(t.v, IMGFMT_420P, 64, 36, 64, 0);
    ASSERT_TRUE(img);
    EXPECT_FALSE(pthread_equal(alloc_thread, pthread_self()));
    ta_free(img);
    t.destroy(); // no buffer left out: no assertion
    EXPECT_EQ(allocations, 1);
    TestVo none;
    ASSERT_TRUE(none.create());
    EXPECT_EQ(vo_get_image(none.v, IMGFMT_420P, 64, 36, 64, 0), nullptr);
}

} // namespace

// Source, destination and OSD rectangles for the "vo" options.
#include <gtest/gtest.h>

#include "options/m_config_core.h"
#include "options/options.h"
#include "sub/test/osd_env.h"
#include "ta/ta.h"
#include "video/out/aspect.h"
#include "video/out/vo.h"
#include "video/test/vo_fixture.h"

namespace {

struct RectCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> options;
    int video_w, video_h, window_w, window_h;
    qv_rect src, dst;
    int osd_ml, osd_mt;
};

TEST(VoRects, CasesOverTheOptions)
{
    const RectCase cases[] = {
        {"fills a window of the same aspect", {}, 1920, 1080, 3840, 2160, {0, 0, 1920, 1080}, {0, 0, 3840, 2160}, 0, 0},
        {"letterboxed in a square window", {}, 1920, 1080, 1000, 1000, {0, 0, 1920, 1080}, {0, 219, 1000, 781}, 0,
         219},
        {"zoom 1 doubles and cuts the source", {{"video-zoom", "1"}}, 1920, 1080, 1920, 1080,
         {480, 270, 1440, 810}, {0, 0, 1920, 1080}, -960, -540},
        {"margins adding up past the window", {{"video-margin-ratio-left", "0.6"}, {"video-margin-ratio-right", "0.5"}},
         1920, 1080, 1000, 1000, {0, 0, 1920, 1080}, {0, 499, 1, 500}, 0, 499},
        {"without keepaspect the window is filled", {{"keepaspect", "no"}}, 1920, 1080, 1000, 1000,
         {0, 0, 1920, 1080}, {0, 0, 1000, 1000}, 0, 0},
    };
    for (const RectCase &c : cases) {
        SCOPED_TRACE(c.name);
        qov_test::OsdEnv env;
        for (auto &[k, v] : c.options)
            env.set(k, v);
        void *ta = ta_xnew(nullptr, char);
        qv_vo_opts *opts = (qv_vo_opts *)qv_get_config_group(ta, env.global, &vo_sub_opts);
        qv_image_params p = {};
        p.imgfmt = IMGFMT_420P;
        p.w = c.video_w;
        p.h = c.video_h;
        p.p_w = p.p_h = 1;
        qv_rect src, dst;
        osd_res osd;
        qv_get_src_dst_rects(env.global->log, opts, 0, &p, c.window_w, c.window_h, 1.0, &src, &dst, &osd);
        EXPECT_EQ(std::vector<int>({src.x0, src.y0, src.x1, src.y1}),
                  std::vector<int>({c.src.x0, c.src.y0, c.src.x1, c.src.y1}));
        EXPECT_EQ(std::vector<int>({dst.x0, dst.y0, dst.x1, dst.y1}),
                  std::vector<int>({c.dst.x0, c.dst.y0, c.dst.x1, c.dst.y1}));
        EXPECT_EQ(osd.w, c.window_w);
        EXPECT_EQ(osd.ml, c.osd_ml);
        EXPECT_EQ(osd.mt, c.osd_mt);
        ta_free(ta);
    }
}

// Each computation logs the six verbose lines in one order, with or without
// keepaspect.
TEST(VoRects, VerboseLinesInOrder)
{
    const char *prefixes[] = {"Window size: ", "Video source: ", "Video display: ",
                              "Video scale: ", "OSD borders: ",  "Video borders: "};
    for (const char *keep : {"yes", "no"}) {
        SCOPED_TRACE(keep);
        qov_test::OsdEnv env;
        env.set("keepaspect", keep);
        void *ta = ta_xnew(nullptr, char);
        qv_vo_opts *opts = (qv_vo_opts *)qv_get_config_group(ta, env.global, &vo_sub_opts);
        qv_image_params p = {};
        p.imgfmt = IMGFMT_420P;
        p.w = 1920;
        p.h = 1080;
        p.p_w = p.p_h = 1;
        qv_rect src, dst;
        osd_res osd;
        env.entries();
        qv_get_src_dst_rects(env.global->log, opts, 0, &p, 1000, 1000, 1.0, &src, &dst, &osd);
        std::vector<std::string> got;
        for (const qov_test::LogEntry &e : env.entries()) {
            if (e.level == QV_MSGL_V)
                got.push_back(e.text);
        }
        ASSERT_EQ(got.size(), 6u);
        for (size_t n = 0; n < got.size(); n++)
            EXPECT_EQ(got[n].rfind(prefixes[n], 0), 0u) << got[n];
        EXPECT_EQ(got[0], "Window size: 1000x1000 (Borders: l=0 t=0 r=0 b=0)\n");
        ta_free(ta);
    }
}

// Before the first successful reconfiguration the VO answers zero
// rectangles; afterwards the rotated source of a driver that rotates.
TEST(VoRects, ThroughTheVo)
{
    qov_test::TestVo t(VO_CAPS_ROTATE_90);
    ASSERT_TRUE(t.create());
    qv_rect src = {1, 1, 1, 1}, dst = {1, 1, 1, 1};
    osd_res osd;
    osd.w = 5;
    vo_get_src_dst_rects(t.v, &src, &dst, &osd); // nothing configured yet: no race
    EXPECT_EQ(std::vector<int>({src.x0, src.y1, dst.x1, dst.y1, osd.w}), std::vector<int>({0, 0, 0, 0, 0}));
    t.driver.reconfig = [](vo *v, const qv_image_params *) {
        qv_rect s, d;
        osd_res o;
        vo_get_src_dst_rects(v, &s, &d, &o);
        return s.x1 == 36 && s.y1 == 64 && d.y1 == 36 ? 0 : -1;
    };
    qv_image_params p = {};
    p.imgfmt = IMGFMT_420P;
    p.w = 64;
    p.h = 36;
    p.p_w = p.p_h = 1;
    p.rotate = 90;
    EXPECT_EQ(vo_reconfig(t.v, &p), 0);
}

} // namespace

// The "format" filter's parameter overrides: which options replace which
// fields, and the ones that leave the frame's values alone.
#include <gtest/gtest.h>

#include <functional>

#include "video/filter/vf_format.h"
#include "video/image_params.h"

namespace {

qv_image_params source()
{
    qv_image_params p = {};
    p.imgfmt = IMGFMT_420P;
    p.w = 1920;
    p.h = 1080;
    p.p_w = p.p_h = 1;
    p.repr.sys = QV_CSP_BT_709;
    p.repr.levels = QV_CSP_LEVELS_TV;
    p.color.primaries = QV_CSP_PRIM_BT_709;
    p.color.transfer = QV_CSP_TRC_BT_1886;
    p.color.hdr.max_cll = 400;
    p.stereo3d = 3;
    p.rotate = 90;
    return p;
}

struct Case {
    const char *what;
    std::function<void(format_filter_opts &)> set;
    bool set_size;
    std::function<void(const qv_image_params &)> check;
};

TEST(VfFormat, OverridesReplaceOnlyWhatIsSet)
{
    const Case cases[] = {
        {"defaults change nothing", [](format_filter_opts &) {}, true,
         [](const qv_image_params &p) {
             qv_image_params s = source();
             s.primaries_orig = s.color.primaries;
             s.transfer_orig = s.color.transfer;
             s.sys_orig = s.repr.sys;
             EXPECT_TRUE(qv_image_params_equal(&p, &s));
             EXPECT_EQ(p.stereo3d, 3);
             EXPECT_EQ(p.rotate, 90);
         }},
        {"stereo-in no", [](format_filter_opts &o) { o.stereo_in = -1; }, false,
         [](const qv_image_params &p) { EXPECT_EQ(p.stereo3d, -1); }},
        {"rotate 0", [](format_filter_opts &o) { o.rotate = 0; }, false,
         [](const qv_image_params &p) { EXPECT_EQ(p.rotate, 0); }},
        {"sig-peak 1", [](format_filter_opts &o) { o.sig_peak = 1; }, false,
         [](const qv_image_params &p) {
             EXPECT_FLOAT_EQ(p.color.hdr.max_luma, 203);
             EXPECT_EQ(p.color.hdr.max_cll, 0);
             EXPECT_EQ(p.color.hdr.min_luma, 0);
         }},
        {"colours", [](format_filter_opts &o) {
             o.colormatrix = QV_CSP_BT_2020_NC;
             o.colorlevels = QV_CSP_LEVELS_PC;
             o.primaries = QV_CSP_PRIM_BT_2020;
             o.gamma = QV_CSP_TRC_PQ;
         }, false,
         [](const qv_image_params &p) {
             EXPECT_EQ(p.repr.sys, QV_CSP_BT_2020_NC);
             EXPECT_EQ(p.repr.levels, QV_CSP_LEVELS_PC);
             EXPECT_EQ(p.color.primaries, QV_CSP_PRIM_BT_2020);
             EXPECT_EQ(p.color.transfer, QV_CSP_TRC_PQ);
             EXPECT_EQ(p.sys_orig, QV_CSP_BT_2020_NC);
             EXPECT_EQ(p.transfer_orig, QV_CSP_TRC_PQ);
         }},
        {"dar changes the pixel aspect only", [](format_filter_opts &o) { o.dar = 4.0 / 3.0; }, false,
         [](const qv_image_params &p) {
             EXPECT_EQ(p.w, 1920);
             EXPECT_EQ(p.h, 1080);
             int dw, dh;
             qv_image_params_get_dsize(&p, &dw, &dh);
             EXPECT_EQ(dw, 1920);
             EXPECT_EQ(dh, 1440);
         }},
        {"dw and dh set the display size", [](format_filter_opts &o) { o.dw = 3840; o.dh = 1080; }, false,
         [](const qv_image_params &p) {
             int dw, dh;
             qv_image_params_get_dsize(&p, &dw, &dh);
             EXPECT_EQ(dw, 3840);
             EXPECT_EQ(dh, 1080);
         }},
        {"w and h ignored without size changes", [](format_filter_opts &o) { o.w = 640; o.h = 360; }, false,
         [](const qv_image_params &p) {
             EXPECT_EQ(p.w, 1920);
             EXPECT_EQ(p.h, 1080);
         }},
        {"w and h with size changes", [](format_filter_opts &o) { o.w = 640; o.h = 360; }, true,
         [](const qv_image_params &p) {
             EXPECT_EQ(p.w, 640);
             EXPECT_EQ(p.h, 360);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        format_filter_opts o = vf_format_default_opts();
        c.set(o);
        qv_image_params p = source();
        vf_format_set_params(&o, &p, c.set_size);
        c.check(p);
    }
}

} // namespace

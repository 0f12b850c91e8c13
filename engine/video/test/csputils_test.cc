// Colour arithmetic: guesses from the picture size, integer factors, the
// YUV-to-RGB matrix (BT.709 limited range, equalizer, special systems), the
// XYZ matrix with white-point adaptation, fixed-point mapping, and the
// parameter helpers that use them.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "video/csputils.h"
#include "video/image_params.h"

namespace {

void apply(const pl_transform3x3 &t, const float in[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = t.mat.m[i][0] * in[0] + t.mat.m[i][1] * in[1] + t.mat.m[i][2] * in[2] + t.c[i];
}

qv_csp_params params_for(qv_csp sys, qv_csp_levels levels)
{
    qv_csp_params p = qv_csp_params_neutral();
    p.repr.sys = sys;
    p.repr.levels = levels;
    return p;
}

TEST(ColourSpace, Bt709LimitedMatrix)
{
    qv_csp_params p = params_for(QV_CSP_BT_709, QV_CSP_LEVELS_TV);
    pl_transform3x3 t;
    qv_get_csp_matrix(&p, &t);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(t.mat.m[i][0], 255.0 / 219, 1e-5);
    EXPECT_NEAR(t.mat.m[0][2], 2 * (1 - 0.2126) * 255 / 224, 1e-5);
    EXPECT_NEAR(t.mat.m[2][1], 2 * (1 - 0.0722) * 255 / 224, 1e-5);
    float black[3] = {16 / 255.f, 128 / 255.f, 128 / 255.f}, white[3] = {235 / 255.f, 128 / 255.f, 128 / 255.f};
    float out[3];
    apply(t, black, out);
    for (float v : out)
        EXPECT_NEAR(v, 0, 1e-5);
    apply(t, white, out);
    for (float v : out)
        EXPECT_NEAR(v, 1, 1e-5);

    qv_csp_params lim = params_for(QV_CSP_RGB, QV_CSP_LEVELS_PC);
    lim.levels_out = QV_CSP_LEVELS_TV;
    qv_get_csp_matrix(&lim, &t);
    float rgb0[3] = {0, 0, 0}, rgb1[3] = {1, 1, 1};
    apply(t, rgb0, out);
    EXPECT_NEAR(out[0], 16 / 255.0, 1e-5);
    apply(t, rgb1, out);
    EXPECT_NEAR(out[2], 235 / 255.0, 1e-5);
}

TEST(ColourSpace, MatrixSystemsAndEqualizer)
{
    pl_transform3x3 a, b;
    qv_csp_params unknown = params_for(QV_CSP_AUTO, QV_CSP_LEVELS_TV), bt601 = params_for(QV_CSP_BT_601, QV_CSP_LEVELS_TV);
    qv_get_csp_matrix(&unknown, &a);
    qv_get_csp_matrix(&bt601, &b);
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
    qv_csp_params big = params_for((qv_csp)40, QV_CSP_LEVELS_TV);
    qv_get_csp_matrix(&big, &a);
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);

    qv_csp_params pq = params_for(QV_CSP_BT_2100_PQ, QV_CSP_LEVELS_TV), ncl = params_for(QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV);
    pq.hue = ncl.hue = 0.5f;
    qv_get_csp_matrix(&pq, &a);
    qv_get_csp_matrix(&ncl, &b);
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);

    qv_csp_params gray = params_for(QV_CSP_BT_709, QV_CSP_LEVELS_TV);
    gray.gray = true;
    qv_get_csp_matrix(&gray, &a);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(a.mat.m[i][1] + a.mat.m[i][2], 0);

    // RGB ignores hue and saturation and counts as plain full range.
    qv_csp_params rgb = params_for(QV_CSP_RGB, QV_CSP_LEVELS_TV);
    rgb.saturation = 0;
    rgb.hue = 1;
    qv_get_csp_matrix(&rgb, &a);
    EXPECT_FLOAT_EQ(a.mat.m[0][0], 1);
    EXPECT_FLOAT_EQ(a.mat.m[1][1], 1);
    EXPECT_FLOAT_EQ(a.c[0], 0);

    for (qv_csp s : {QV_CSP_YCGCO_RE, QV_CSP_YCGCO_RO}) {
        qv_csp_params p = params_for(s, QV_CSP_LEVELS_PC);
        qv_get_csp_matrix(&p, &a);
        EXPECT_TRUE(std::isfinite(a.mat.m[0][0]));
    }

    qv_csp_params ten = params_for(QV_CSP_BT_709, QV_CSP_LEVELS_TV);
    ten.input_bits = 10;
    ten.texture_bits = 16;
    qv_get_csp_matrix(&ten, &a);
    double s = 1024.0 / 65535 * 255 / 256 / 255;
    EXPECT_NEAR(a.mat.m[0][0], 1.0 / (219 * s), 1e-3);
}

TEST(ColourSpace, XyzWithAdaptation)
{
    qv_csp_params p = params_for(QV_CSP_XYZ, QV_CSP_LEVELS_PC);
    pl_transform3x3 t;
    qv_get_csp_matrix(&p, &t);
    // Equal-energy white (X = Y = Z) maps to DCI-P3's own white: R = G = B.
    float white[3] = {1, 1, 1}, out[3];
    apply(t, white, out);
    EXPECT_NEAR(out[0], out[1], 1e-3);
    EXPECT_NEAR(out[1], out[2], 1e-3);
    // Without the adaptation the unadapted matrix does not give neutral grey.
    const pl_raw_primaries *prim = pl_raw_primaries_get(PL_COLOR_PRIM_DCI_P3);
    pl_matrix3x3 raw = pl_get_xyz2rgb_matrix(prim);
    float r = raw.m[0][0] + raw.m[0][1] + raw.m[0][2], b = raw.m[2][0] + raw.m[2][1] + raw.m[2][2];
    EXPECT_GT(fabs(r - b), 0.05);
}

TEST(ColourSpace, GuessesAndIntegerFactors)
{
    EXPECT_EQ(qv_csp_guess_colorspace(1280, 576), QV_CSP_BT_709);
    EXPECT_EQ(qv_csp_guess_colorspace(1279, 576), QV_CSP_BT_601);
    EXPECT_EQ(qv_csp_guess_colorspace(720, 577), QV_CSP_BT_709);
    EXPECT_EQ(qv_csp_guess_primaries(720, 486), QV_CSP_PRIM_BT_601_525);
    EXPECT_EQ(qv_csp_guess_primaries(720, 576), QV_CSP_PRIM_BT_601_625);
    EXPECT_EQ(qv_csp_guess_primaries(720, 540), QV_CSP_PRIM_BT_709);

    double m, o;
    qv_get_csp_uint_mul(QV_CSP_BT_709, QV_CSP_LEVELS_TV, 8, 2, &m, &o);
    EXPECT_DOUBLE_EQ(m, 1.0 / 224);
    EXPECT_NEAR(16 * m + o, -0.5, 1e-12);
    EXPECT_NEAR(128 * m + o, 0, 1e-12);
    qv_get_csp_uint_mul(QV_CSP_BT_709, QV_CSP_LEVELS_PC, 8, 3, &m, &o);
    EXPECT_DOUBLE_EQ(m, 1.0 / 255);
    EXPECT_NEAR(o, -128.0 / 255, 1e-12);
    qv_get_csp_uint_mul(QV_CSP_BT_709, QV_CSP_LEVELS_TV, 8, 1, &m, &o);
    EXPECT_DOUBLE_EQ(m, 1.0 / 219);
    EXPECT_NEAR(o, -16.0 / 219, 1e-12);

    qv_csp_params p = params_for(QV_CSP_BT_709, QV_CSP_LEVELS_TV);
    pl_transform3x3 t;
    qv_get_csp_matrix(&p, &t);
    int below[3] = {0, 128, 128}, above[3] = {255, 255, 255}, out[3];
    qv_map_fixp_color(&t, 8, below, 8, out);
    EXPECT_EQ(out[0], 0);
    qv_map_fixp_color(&t, 8, above, 8, out);
    EXPECT_EQ(out[0], 255);
}

qv_image_params untagged(int fmt, int w, int h)
{
    qv_image_params p = {};
    p.imgfmt = fmt;
    p.w = w;
    p.h = h;
    return p;
}

TEST(ImageParams, ColourGuessTable)
{
    struct Case {
        int fmt, w, h;
        qv_chroma_location tagged_loc;
        qv_csp sys;
        qv_csp_prim prim;
        qv_csp_trc trc;
        qv_csp_levels levels;
        qv_chroma_location loc;
    };
    const Case cases[] = {
        {IMGFMT_420P, 720, 480, QV_CHROMA_UNKNOWN, QV_CSP_BT_601, QV_CSP_PRIM_BT_601_525, QV_CSP_TRC_BT_1886,
         QV_CSP_LEVELS_TV, QV_CHROMA_LEFT},
        {IMGFMT_420P, 720, 576, QV_CHROMA_UNKNOWN, QV_CSP_BT_601, QV_CSP_PRIM_BT_601_625, QV_CSP_TRC_BT_1886,
         QV_CSP_LEVELS_TV, QV_CHROMA_LEFT},
        {IMGFMT_420P, 1280, 720, QV_CHROMA_UNKNOWN, QV_CSP_BT_709, QV_CSP_PRIM_BT_709, QV_CSP_TRC_BT_1886,
         QV_CSP_LEVELS_TV, QV_CHROMA_LEFT},
        {IMGFMT_Y8, 640, 480, QV_CHROMA_UNKNOWN, QV_CSP_BT_601, QV_CSP_PRIM_BT_601_525, QV_CSP_TRC_SRGB,
         QV_CSP_LEVELS_PC, QV_CHROMA_CENTER},
        {IMGFMT_BGRA, 640, 480, QV_CHROMA_UNKNOWN, QV_CSP_RGB, QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB,
         QV_CSP_LEVELS_PC, QV_CHROMA_CENTER},
        {pixfmt2imgfmt(AV_PIX_FMT_XYZ12LE), 640, 480, QV_CHROMA_UNKNOWN, QV_CSP_XYZ, QV_CSP_PRIM_AUTO,
         QV_CSP_TRC_ST428, QV_CSP_LEVELS_PC, QV_CHROMA_CENTER},
        {IMGFMT_444P, 640, 480, QV_CHROMA_LEFT, QV_CSP_BT_601, QV_CSP_PRIM_BT_601_525, QV_CSP_TRC_BT_1886,
         QV_CSP_LEVELS_TV, QV_CHROMA_CENTER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fmt << " " << c.w << "x" << c.h);
        qv_image_params p = untagged(c.fmt, c.w, c.h);
        p.chroma_location = c.tagged_loc;
        qv_image_params_guess_csp(&p);
        EXPECT_EQ(p.repr.sys, c.sys);
        EXPECT_EQ(p.color.primaries, c.prim);
        EXPECT_EQ(p.color.transfer, c.trc);
        EXPECT_EQ(p.repr.levels, c.levels);
        EXPECT_EQ(p.chroma_location, c.loc);
        EXPECT_EQ(p.light, QV_CSP_LIGHT_DISPLAY);
        EXPECT_EQ(p.color.hdr.max_luma, 0); // SDR: the HDR record is emptied
    }
    qv_image_params hdr = untagged(IMGFMT_P010, 3840, 2160);
    hdr.color.transfer = QV_CSP_TRC_PQ;
    qv_image_params_guess_csp(&hdr);
    EXPECT_EQ(hdr.color.primaries, QV_CSP_PRIM_BT_709);
    EXPECT_FLOAT_EQ(hdr.color.hdr.max_luma, 10000);
    qv_image_params hlg = untagged(IMGFMT_420P, 1920, 1080);
    hlg.color.transfer = QV_CSP_TRC_HLG;
    qv_image_params_guess_csp(&hlg);
    EXPECT_EQ(hlg.light, QV_CSP_LIGHT_SCENE_HLG);

    qv_image_params full = untagged(IMGFMT_420P, 1920, 1080);
    qv_image_params_guess_csp(&full);
    full.repr.alpha = QV_ALPHA_NONE;
    char buf[256];
    EXPECT_STREQ(qv_image_params_to_str_buf(buf, sizeof(buf), &full),
                 "1920x1080 [0:0] yuv420p bt.709/bt.709/bt.1886/limited/display CL=mpeg2/4/h264 A=none");
    full.p_w = full.p_h = 1;
    EXPECT_STREQ(qv_image_params_to_str_buf(buf, sizeof(buf), &full),
                 "1920x1080 yuv420p bt.709/bt.709/bt.1886/limited/display CL=mpeg2/4/h264 A=none");
    EXPECT_STREQ(qv_image_params_to_str_buf(buf, sizeof(buf), nullptr), "???");
}

TEST(ImageParams, DisplaySizeValidityEquality)
{
    struct Case {
        int p_w, p_h;
        bool crop;
        int d_w, d_h;
    };
    const Case cases[] = {{64, 45, false, 1024, 576}, {45, 64, false, 720, 819}, {0, 0, false, 720, 576},
                          {5, 0, false, 720, 576},    {64, 45, true, 1001, 576}};
    for (const Case &c : cases) {
        qv_image_params p = untagged(IMGFMT_420P, 720, 576);
        p.p_w = c.p_w;
        p.p_h = c.p_h;
        if (c.crop)
            p.crop = {8, 0, 712, 576};
        int w, h;
        qv_image_params_get_dsize(&p, &w, &h);
        EXPECT_EQ(w, c.d_w);
        EXPECT_EQ(h, c.d_h);
    }
    qv_image_params p = untagged(IMGFMT_420P, 720, 576);
    qv_image_params_set_dsize(&p, 1024, 576);
    EXPECT_EQ(p.p_w, 64);
    EXPECT_EQ(p.p_h, 45);

    qv_image_params v = untagged(IMGFMT_420P, 720, 576);
    EXPECT_TRUE(qv_image_params_valid(&v));
    for (int rot : {360, -90}) {
        qv_image_params r = v;
        r.rotate = rot;
        EXPECT_FALSE(qv_image_params_valid(&r));
    }
    qv_image_params neg = v;
    neg.p_w = -1;
    EXPECT_FALSE(qv_image_params_valid(&neg));
    qv_image_params huge = untagged(IMGFMT_420P, 16384, 16384);
    EXPECT_FALSE(qv_image_params_valid(&huge));
    qv_image_params sub = v;
    sub.hw_subfmt = IMGFMT_NV12;
    EXPECT_FALSE(qv_image_params_valid(&sub));
    sub.imgfmt = IMGFMT_VIDEOTOOLBOX;
    EXPECT_TRUE(qv_image_params_valid(&sub));

    qv_image_params a = v, b = v;
    b.color.hdr.max_cll = 1000;
    EXPECT_FALSE(qv_image_params_equal(&a, &b));
    EXPECT_TRUE(qv_image_params_static_equal(&a, &b));
}

}  // namespace

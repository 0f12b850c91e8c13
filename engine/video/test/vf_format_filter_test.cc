// The "format" filter on real frames: without convert it only restricts the
// format and relabels the frames (pixels converted with the source's own
// colours), with convert the pixels are converted to the overridden
// parameters.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>

#include "filters/test/graph_fixture.h"
#include "video/filter/vf_format.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace qov_test {
namespace {

// A 64x48 picture of pure red.
qv_image *red_bgra()
{
    qv_image *img = qv_image_alloc(IMGFMT_BGRA, 64, 48);
    for (int y = 0; y < img->h; y++) {
        uint8_t *row = img->planes[0] + (ptrdiff_t)y * img->stride[0];
        for (int x = 0; x < img->w; x++) {
            row[4 * x + 0] = 0;
            row[4 * x + 1] = 0;
            row[4 * x + 2] = 255;
            row[4 * x + 3] = 255;
        }
    }
    qv_image_params_guess_csp(&img->params);
    img->pts = 1;
    return img;
}

// Luma of pure red for a matrix's red coefficient, limited or full range.
double red_luma(double kr, bool full)
{
    return full ? 255 * kr : 16 + 219 * kr;
}

struct Case {
    const char *what;
    std::function<void(format_filter_opts &)> set;
    int imgfmt, w, h;
    qv_csp sys;
    qv_csp_levels levels;
    double luma;  // of the first pixel, within 1
    int p_w, p_h;
};

TEST(VfFormatFilter, RelabelVersusConvert)
{
    const double bt601 = 0.299, bt2020 = 0.2627;
    const Case cases[] = {
        {"nothing set passes the frame as it is", [](format_filter_opts &) {}, IMGFMT_BGRA, 64, 48, QV_CSP_RGB,
         QV_CSP_LEVELS_PC, NAN, 1, 1},
        // The converter keeps the RGB source's full range.
        {"relabel: fmt restricts, bt.2020 is only a label",
         [](format_filter_opts &o) {
             o.fmt = IMGFMT_420P;
             o.colormatrix = QV_CSP_BT_2020_NC;
             o.w = 32;
             o.h = 24;
         },
         IMGFMT_420P, 64, 48, QV_CSP_BT_2020_NC, QV_CSP_LEVELS_PC, red_luma(bt601, true), 1, 1},
        {"convert: bt.2020 pixels, RGB to YUV gives limited range",
         [](format_filter_opts &o) {
             o.fmt = IMGFMT_420P;
             o.colormatrix = QV_CSP_BT_2020_NC;
             o.convert = true;
         },
         IMGFMT_420P, 64, 48, QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV, red_luma(bt2020, false), 1, 1},
        {"convert: full range when asked",
         [](format_filter_opts &o) {
             o.fmt = IMGFMT_420P;
             o.colormatrix = QV_CSP_BT_2020_NC;
             o.colorlevels = QV_CSP_LEVELS_PC;
             o.convert = true;
         },
         IMGFMT_420P, 64, 48, QV_CSP_BT_2020_NC, QV_CSP_LEVELS_PC, red_luma(bt2020, true), 1, 1},
        {"convert: size and aspect",
         [](format_filter_opts &o) {
             o.fmt = IMGFMT_420P;
             o.w = 32;
             o.h = 24;
             o.dar = 2;
             o.convert = true;
         },
         IMGFMT_420P, 32, 24, QV_CSP_BT_601, QV_CSP_LEVELS_TV, red_luma(bt601, false), 3, 2},
        {"relabel: aspect only", [](format_filter_opts &o) { o.dar = 2; }, IMGFMT_BGRA, 64, 48, QV_CSP_RGB,
         QV_CSP_LEVELS_PC, NAN, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        Source src{g.root};
        auto *opts = (format_filter_opts *)ta_zalloc_size(nullptr, sizeof(format_filter_opts));
        *opts = vf_format_default_opts();
        c.set(*opts);
        qv_filter *f = vf_format_create(g.root, opts);
        ASSERT_TRUE(f);
        qv_pin_connect(f->pins[0], src.out());
        qv_image *in = red_bgra();
        src.push(qv_make_frame(QV_FRAME_VIDEO, in));
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(f->pins[1]);
        ASSERT_TRUE(r.eof);
        ASSERT_EQ(r.frames.size(), 1u);
        qv_image *out = (qv_image *)r.frames[0].data;
        EXPECT_EQ(out->imgfmt, c.imgfmt);
        EXPECT_EQ(out->w, c.w);
        EXPECT_EQ(out->h, c.h);
        EXPECT_EQ(out->params.w, c.w);
        EXPECT_EQ(out->params.repr.sys, c.sys);
        EXPECT_EQ(out->params.repr.levels, c.levels);
        EXPECT_EQ(out->params.p_w * c.p_h, out->params.p_h * c.p_w) << out->params.p_w << ":" << out->params.p_h;
        EXPECT_EQ(out->pts, 1);
        if (!isnan(c.luma)) {
            EXPECT_NEAR(out->planes[0][0], c.luma, 1);
        }
    }
}

// The metadata switches act on frames leaving the filter in both modes.
TEST(VfFormatFilter, MetadataSwitches)
{
    for (bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "convert" : "relabel");
        Graph g;
        Source src{g.root};
        auto *opts = (format_filter_opts *)ta_zalloc_size(nullptr, sizeof(format_filter_opts));
        *opts = vf_format_default_opts();
        opts->convert = convert;
        opts->hdr10plus = false;
        opts->film_grain = false;
        opts->max_cll = 1000;
        qv_filter *f = vf_format_create(g.root, opts);
        qv_pin_connect(f->pins[0], src.out());
        qv_image *in = red_bgra();
        // HDR values stay only on an HDR picture.
        in->params.color.primaries = QV_CSP_PRIM_BT_2020;
        in->params.color.transfer = QV_CSP_TRC_PQ;
        in->params.color.hdr.scene_max[0] = 500;
        in->params.color.hdr.scene_avg = 100;
        in->params.color.hdr.max_fall = 80;
        in->film_grain = av_buffer_alloc(16);
        src.push(qv_make_frame(QV_FRAME_VIDEO, in));
        Reader r;
        r.read_all(f->pins[1], 1);
        ASSERT_EQ(r.frames.size(), 1u);
        qv_image *out = (qv_image *)r.frames[0].data;
        EXPECT_EQ(out->params.color.hdr.scene_max[0], 0);
        EXPECT_EQ(out->params.color.hdr.scene_avg, 0);
        EXPECT_EQ(out->params.color.hdr.max_fall, 80);
        EXPECT_EQ(out->params.color.hdr.max_cll, 1000);
        EXPECT_EQ(out->film_grain, nullptr);
    }
}

// dolbyvision=no: the base layer's colours come back and the HDR values
// are only those of the static side data.
TEST(VfFormatFilter, DolbyVisionOffRestoresTheBaseLayer)
{
    Graph g;
    Source src{g.root};
    auto *opts = (format_filter_opts *)ta_zalloc_size(nullptr, sizeof(format_filter_opts));
    *opts = vf_format_default_opts();
    opts->dovi = false;
    qv_filter *f = vf_format_create(g.root, opts);
    qv_pin_connect(f->pins[0], src.out());
    qv_image *in = qv_image_alloc(IMGFMT_420P, 64, 48);
    in->params.repr.sys = QV_CSP_DOLBYVISION;
    in->params.color.primaries = QV_CSP_PRIM_BT_709;
    in->params.color.transfer = QV_CSP_TRC_BT_1886;
    in->params.sys_orig = QV_CSP_BT_2020_NC;
    in->params.primaries_orig = QV_CSP_PRIM_BT_2020;
    in->params.transfer_orig = QV_CSP_TRC_PQ;
    in->params.color.hdr.scene_max[1] = 700;
    in->params.color.hdr.max_cll = 50;
    AVBufferRef *buf = av_buffer_allocz(sizeof(AVContentLightMetadata));
    auto *cll = (AVContentLightMetadata *)buf->data;
    cll->MaxCLL = 1000;
    cll->MaxFALL = 400;
    in->ff_side_data = ta_xnew_array(nullptr, qv_ff_side_data, 1);
    in->ff_side_data[0] = {AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, buf};
    in->num_ff_side_data = 1;
    src.push(qv_make_frame(QV_FRAME_VIDEO, in));
    Reader r;
    r.read_all(f->pins[1], 1);
    ASSERT_EQ(r.frames.size(), 1u);
    const qv_image_params &p = ((qv_image *)r.frames[0].data)->params;
    EXPECT_EQ(p.repr.sys, QV_CSP_BT_2020_NC);
    EXPECT_EQ(p.color.primaries, QV_CSP_PRIM_BT_2020);
    EXPECT_EQ(p.color.transfer, QV_CSP_TRC_PQ);
    EXPECT_EQ(p.color.hdr.max_cll, 1000);
    EXPECT_EQ(p.color.hdr.max_fall, 400);
    EXPECT_EQ(p.color.hdr.scene_max[1], 0);
}

}  // namespace
}  // namespace qov_test

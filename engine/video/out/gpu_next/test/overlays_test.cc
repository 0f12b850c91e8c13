// The gpu-next overlays' colour spaces: a BGRA overlay on an HDR image drawn
// onto an SDR frame at SDR white, onto an HDR frame at "image-subs-hdr-peak"
// or, with "video", with the image's own metadata.
#include <gtest/gtest.h>

#include <string.h>

#include "sub/test/blend_check.h"
#include "video/image.h"
#include "video/out/gpu_next/test/config_env.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

class GpuNextOverlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gpu_.ok());
        p_->log = env_.capture.log;
        p_->gpu = gpu_.gpu();
        p_->osd_fmt[SUBBITMAP_LIBASS] = pl_find_named_fmt(gpu_.gpu(), "r8");
        p_->osd_fmt[SUBBITMAP_BGRA] = pl_find_named_fmt(gpu_.gpu(), "bgra8");
        vo_.priv = p_;
        vo_.osd = osd_create(env_.global);
        memset(packed_->planes[0], 0xff, (size_t)packed_->stride[0] * 8);
        part_ = qov_test::unscaled_bitmap(packed_->planes[0], packed_->stride[0], 2, 2, 8, 8);
        imgs_.format = SUBBITMAP_BGRA;
        imgs_.parts = &part_;
        imgs_.num_parts = 1;
        imgs_.packed = packed_;
        imgs_.packed_w = imgs_.packed_h = 8;
        imgs_.change_id = 1;
        osd_set_external2(vo_.osd, &imgs_);
        image_->params.color.primaries = QV_CSP_PRIM_BT_2020;
        image_->params.color.transfer = QV_CSP_TRC_PQ;
        image_->params.color.hdr.max_luma = 1000;
        image_->params.color.hdr.max_cll = 800;
    }
    void TearDown() override
    {
        osd_set_external2(vo_.osd, nullptr);
        osd_free(vo_.osd);
        for (auto &e : p_->osd_state.entries)
            pl_tex_destroy(gpu_.gpu(), &e.tex);
        ta_free(p_);
        ta_free(packed_);
        qv_image_unrefp(&image_);
    }
    // The overlay made for a frame of the given transfer.
    struct pl_overlay overlay_on(enum pl_color_transfer transfer)
    {
        struct pl_frame frame = {};
        frame.color.primaries = PL_COLOR_PRIM_BT_709;
        frame.color.transfer = transfer;
        struct osd_res res = {.w = 64, .h = 48, .display_par = 1};
        update_overlays(&vo_, res, 0, PL_OVERLAY_COORDS_DST_FRAME, &p_->osd_state, &frame, image_);
        EXPECT_EQ(frame.num_overlays, 1);
        return frame.num_overlays ? frame.overlays[0] : pl_overlay{};
    }

    gpu_next_test::ConfigEnv env_{QV_MSGL_WARN};
    pl_test::PlGpu gpu_{env_.capture.log};
    vo_gpu_next_state *p_ = ta_xnew(nullptr, vo_gpu_next_state);
    struct vo vo_ = {};
    qv_image *packed_ = qv_image_alloc(IMGFMT_BGRA, 8, 8);
    qv_image *image_ = qv_image_alloc(IMGFMT_420P, 64, 48);
    sub_bitmap part_ = {};
    sub_bitmaps imgs_ = {};
};

TEST_F(GpuNextOverlays, BgraOverlayLuminanceFollowsTheReceivingFrame)
{
    p_->next_opts = gl_next_opts{};
    struct pl_overlay ol = overlay_on(PL_COLOR_TRC_SRGB);
    EXPECT_EQ(ol.mode, PL_OVERLAY_NORMAL);
    EXPECT_EQ(ol.repr.alpha, PL_ALPHA_PREMULTIPLIED);
    EXPECT_EQ(ol.color.transfer, PL_COLOR_TRC_PQ);
    EXPECT_FLOAT_EQ(ol.color.hdr.max_luma, 203);
    EXPECT_EQ(ol.color.hdr.max_cll, 0);
    ASSERT_EQ(ol.num_parts, 1);
    EXPECT_FLOAT_EQ(ol.parts[0].dst.x1, 10);
    p_->next_opts.image_subs_hdr_peak = 400;
    ol = overlay_on(PL_COLOR_TRC_PQ);
    EXPECT_FLOAT_EQ(ol.color.hdr.max_luma, 400);
    p_->next_opts.image_subs_hdr_peak = -1; // "video"
    ol = overlay_on(PL_COLOR_TRC_PQ);
    EXPECT_FLOAT_EQ(ol.color.hdr.max_luma, 1000);
    EXPECT_FLOAT_EQ(ol.color.hdr.max_cll, 800);
}

} // namespace

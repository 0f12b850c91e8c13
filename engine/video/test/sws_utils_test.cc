// The scaler wrapper: libswscale contexts rebuilt only when parameters
// change, bit-exact agreement with `ffmpeg -vf scale` using the same flags,
// unaligned images, refused formats and the byte-order fix-up.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "ta/ta.h"
#include "video/sws_utils.h"

namespace {

std::string ffmpeg(const std::vector<std::string> &args)
{
    qov_test::ProcessResult r = qrb_test::ffmpeg(args);
    return r.status == 0 ? r.out : std::string();
}

qv_image *load_yuv420p(const std::string &raw, int w, int h)
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
    const char *p = raw.data();
    for (int pl = 0; pl < 3; pl++) {
        int pw = qv_image_plane_w(img, pl), ph = qv_image_plane_h(img, pl);
        for (int y = 0; y < ph; y++, p += pw)
            memcpy(img->planes[pl] + y * img->stride[pl], p, pw);
    }
    return img;
}

std::string image_bytes(const qv_image *img)
{
    std::string s;
    for (int p = 0; p < img->num_planes; p++)
        for (int y = 0; y < qv_image_plane_h(img, p); y++)
            s.append((const char *)img->planes[p] + y * img->stride[p], qv_image_plane_bytes(img, p, 0, img->w));
    return s;
}

TEST(SoftwareScaler, BitExactWithFfmpegAndRebuiltOnlyOnChange)
{
    qov_test::TempDir dir("qov-sws");
    std::string raw = ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180", "-frames:v", "1", "-pix_fmt", "yuv420p",
                              "-f", "rawvideo", "-"});
    ASSERT_EQ(raw.size(), 320u * 180 * 3 / 2);
    std::string in = dir.write("in.yuv", raw);
    std::string want = ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x180", "-i", in, "-vf",
                               "scale=160:90:flags=bicubic+bitexact+accurate_rnd:in_h_chr_pos=0:in_v_chr_pos=128:out_h_chr_pos=0:out_v_chr_pos=128", "-f", "rawvideo", "-"});
    ASSERT_EQ(want.size(), 160u * 90 * 3 / 2);

    qv_sws_context *ctx = qv_sws_alloc(nullptr);
    ctx->flags = SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND;
    qv_image *src = load_yuv420p(raw, 320, 180);
    qv_image *dst = qv_image_alloc(IMGFMT_420P, 160, 90);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_TRUE(image_bytes(dst) == want);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 1);
    src->params.repr.levels = QV_CSP_LEVELS_PC; // a parameter change
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 2);
    ctx->flags = SWS_BILINEAR;
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 3);

    // Planes off 32-byte boundaries go through aligned copies with the same result.
    ctx->flags = SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND;
    src->params.repr.levels = QV_CSP_LEVELS_AUTO;
    qv_image *shifted = qv_image_alloc(IMGFMT_420P, 322, 180);
    qv_image_crop(shifted, 2, 0, 322, 180);
    qv_image_copy(shifted, src);
    qv_image_copy_attributes(shifted, src);
    qv_image *dst2 = qv_image_alloc(IMGFMT_420P, 160, 90);
    ASSERT_EQ(qv_sws_scale(ctx, dst2, shifted), 0);
    EXPECT_NE(ctx->aligned_src, nullptr);
    EXPECT_TRUE(image_bytes(dst2) == want);
    for (qv_image *img : {src, dst, shifted, dst2})
        ta_free(img);
    ta_free(ctx);
}

TEST(SoftwareScaler, RefusalsAndSwap)
{
    qv_sws_context *ctx = qv_sws_alloc(nullptr);
    EXPECT_EQ(ctx->flags, SWS_BILINEAR);
    qv_image *f32 = qv_image_alloc(IMGFMT_420PF, 16, 16), *out = qv_image_alloc(IMGFMT_420P, 16, 16);
    EXPECT_LT(qv_sws_scale(ctx, out, f32), 0);
    EXPECT_FALSE(qv_sws_supported_format(IMGFMT_420PF));
    EXPECT_TRUE(qv_sws_supported_format(IMGFMT_NV12));
    ctx->force_scaler = 2;
    EXPECT_FALSE(qv_sws_supports_formats(ctx, IMGFMT_420P, IMGFMT_NV12));
    EXPECT_LT(qv_sws_scale(ctx, out, out), 0);
    ta_free(ctx);

    // XYZ input leaves the destination tagged BT.709 / gamma 2.2.
    qv_sws_context *xyz = qv_sws_alloc(nullptr);
    qv_image *xsrc = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_XYZ12LE), 16, 16);
    xsrc->params.repr.sys = QV_CSP_XYZ;
    qv_image *rgb = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_RGB24), 16, 16);
    ASSERT_EQ(qv_sws_scale(xyz, rgb, xsrc), 0);
    EXPECT_EQ(rgb->params.color.primaries, QV_CSP_PRIM_BT_709);
    EXPECT_EQ(rgb->params.color.transfer, QV_CSP_TRC_GAMMA22);
    ta_free(xyz);

    qv_image *be = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_GRAY16BE), 4, 2);
    be->planes[0][0] = 0x01;
    be->planes[0][1] = 0x02;
    EXPECT_EQ(qv_img_swap_to_native(be), be);
    EXPECT_EQ(be->imgfmt, IMGFMT_Y16);
    EXPECT_EQ(be->planes[0][0], 0x02);
    EXPECT_EQ(be->planes[0][1], 0x01);
    int y8 = out->imgfmt;
    qv_img_swap_to_native(out);
    EXPECT_EQ(out->imgfmt, y8);
    for (qv_image *img : {f32, out, xsrc, rgb, be})
        ta_free(img);
}

}  // namespace

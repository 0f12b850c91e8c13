// Source planes: chroma offsets by siting, rotation and odd sizes, plane
// sizes under rotation, the 10-in-16 multiplier, which planes are merged,
// when the rotated-chroma pass runs, and straight alpha premultiplied.
#include <algorithm>

#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::GlVideoTest;

class GlVideoPlanes : public GlVideoTest {
protected:
    // A grey frame of the format, configured and drawn once at 1:1.
    struct qv_image *frame(int imgfmt, int w, int h, int rotate, qv_chroma_location loc = QV_CHROMA_LEFT)
    {
        struct qv_image *img = qv_image_alloc(imgfmt, w, h);
        for (int n = 0; n < img->num_planes; n++)
            memset_pic(img->planes[n], 128, qv_image_plane_bytes(img, n, 0, img->w),
                       qv_image_plane_h(img, n), img->stride[n]);
        img->params.repr.sys = QV_CSP_BT_709;
        img->params.repr.levels = QV_CSP_LEVELS_TV;
        img->params.chroma_location = loc;
        img->params.rotate = rotate;
        return img;
    }
    std::vector<std::string> pass_names(struct qv_image *img)
    {
        bool rot90 = img->params.rotate % 180 == 90;
        int dw = rot90 ? img->params.h : img->params.w, dh = rot90 ? img->params.w : img->params.h;
        struct ra_tex *target = make_target("rgba8", dw, dh);
        prepare(img, dw, dh);
        render(img, 1, target);
        ra_tex_free(ra_, &target);
        struct perf_data perf;
        gl_video_perfdata(video_, &perf);
        std::vector<std::string> names;
        for (int n = 0; n < perf.fresh.count; n++)
            names.push_back(perf.fresh.desc[n]);
        return names;
    }
    // The pass images of the frame's planes after configuring for it.
    void get_images(struct qv_image *img, struct pass_image imgs[4], struct gl_transform off[4])
    {
        gl_video_config(video_, &img->params);
        video_->image.mpi = img;
        pass_get_images(video_, &video_->image, imgs, off);
        video_->image.mpi = nullptr;
    }
    static bool has(const std::vector<std::string> &names, const std::string &what)
    {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string &s) { return s.find(what) != std::string::npos; });
    }
};

TEST_F(GlVideoPlanes, ChromaOffsets)
{
    struct Case {
        int imgfmt, w, h, rotate;
        qv_chroma_location loc;
        float tx, ty;
    } cases[] = {
        {IMGFMT_420P, 64, 48, 0, QV_CHROMA_LEFT, 0.25f, 0.0f},
        {IMGFMT_420P, 64, 48, 0, QV_CHROMA_CENTER, 0.0f, 0.0f},
        {IMGFMT_420P, 64, 48, 0, QV_CHROMA_TOP_LEFT, 0.25f, 0.25f},
        {IMGFMT_444P, 64, 48, 0, QV_CHROMA_LEFT, 0.0f, 0.0f},
        {IMGFMT_444P, 64, 48, 0, QV_CHROMA_TOP_LEFT, 0.0f, 0.0f},
        {IMGFMT_420P, 1919, 1079, 0, QV_CHROMA_LEFT, 0.25f, 0.0f},
        {IMGFMT_420P, 1919, 1079, 180, QV_CHROMA_LEFT, 0.25f, 0.5f},
        {IMGFMT_420P, 64, 48, 90, QV_CHROMA_LEFT, 0.0f, 0.25f},
        {IMGFMT_420P, 64, 48, 180, QV_CHROMA_LEFT, -0.25f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rotate " + std::to_string(c.rotate) +
                     " location " + std::to_string(c.loc));
        struct qv_image *img = frame(c.imgfmt, c.w, c.h, c.rotate, c.loc);
        struct pass_image imgs[4];
        struct gl_transform off[4];
        get_images(img, imgs, off);
        EXPECT_EQ(imgs[0].type, PLANE_LUMA);
        EXPECT_EQ(imgs[1].type, PLANE_CHROMA);
        EXPECT_NEAR(off[1].t[0], c.tx, 1e-6);
        EXPECT_NEAR(off[1].t[1], c.ty, 1e-6);
        EXPECT_EQ(off[0].t[0], 0.0f);
        bool rot90 = c.rotate % 180 == 90;
        EXPECT_EQ(imgs[0].w, rot90 ? c.h : c.w);
        EXPECT_EQ(imgs[0].h, rot90 ? c.w : c.h);
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoPlanes, TenBitsInSixteenUseTheirOwnMultiplier)
{
    struct qv_image *img = frame(pixfmt2imgfmt(AV_PIX_FMT_YUV444P10), 16, 16, 0);
    struct pass_image imgs[4];
    struct gl_transform off[4];
    get_images(img, imgs, off);
    // A 10-bit code read from a 16-bit texture, in units of the 8-bit range.
    EXPECT_NEAR(imgs[0].multiplier, 65535.0 / (1024.0 * 255 / 256), 1e-3);
    qv_image_unrefp(&img);

    img = frame(IMGFMT_420P, 16, 16, 0);
    get_images(img, imgs, off);
    EXPECT_NEAR(imgs[0].multiplier, 1.0, 1e-6);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoPlanes, MergingAndTheRotatedChromaPass)
{
    struct Case {
        int imgfmt, rotate;
        bool merged, chroma_fix;
    } cases[] = {
        {IMGFMT_444P, 0, true, false},  {IMGFMT_420P, 0, true, false}, {IMGFMT_NV12, 0, false, false},
        {IMGFMT_NV12, 90, false, true}, {IMGFMT_NV12, 270, false, true}, {IMGFMT_NV12, 180, false, false},
        {IMGFMT_420P, 90, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.imgfmt) + " rotate " + std::to_string(c.rotate));
        struct qv_image *img = frame(c.imgfmt, 64, 48, c.rotate);
        std::vector<std::string> names = pass_names(img);
        EXPECT_EQ(has(names, "merging planes"), c.merged);
        EXPECT_EQ(has(names, "chroma fix for rotated plane"), c.chroma_fix);
        // The luma plane is never merged with the chroma planes.
        EXPECT_FALSE(video_->merge_tex[0]);
        EXPECT_EQ(!!video_->merge_tex[2], c.merged);
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoPlanes, StraightAlphaIsPremultiplied)
{
    struct qv_image *img = frame(IMGFMT_RGBA, 8, 8, 0);
    img->params.repr.sys = QV_CSP_RGB;
    img->params.repr.levels = QV_CSP_LEVELS_PC;
    img->params.repr.alpha = QV_ALPHA_STRAIGHT;
    capture_.text();
    pass_names(img);
    EXPECT_EQ(video_->components, 4);
    EXPECT_NE(capture_.text().find("color = vec4(color.rgb * color.a, color.a);"), std::string::npos);
    img->params.repr.alpha = QV_ALPHA_PREMUL;
    gl_video_uninit(video_);
    video_ = gl_video_init(ra_, capture_.log, global_);
    capture_.text();
    pass_names(img);
    EXPECT_EQ(capture_.text().find("color = vec4(color.rgb * color.a, color.a);"), std::string::npos);
    qv_image_unrefp(&img);
}

}  // namespace

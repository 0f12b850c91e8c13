// OSD textures: sizes in powers of two with a floor of 32, reuse and
// reallocation, vertex colours, side-by-side views, and a real OSD part
// drawn on the GPU against the software blend of the same frame.
#include "sub/osd_state.h"
#include "video/out/gpu/osd.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

// One bitmap part of the client overlay slot, w x h, in the given format.
struct Overlay {
    qv_image *packed = nullptr;
    sub_bitmap part;
    sub_bitmaps imgs;
    Overlay(int format, int w, int h, int change_id, uint32_t color = 0)
    {
        packed = qv_image_alloc(format == SUBBITMAP_BGRA ? IMGFMT_BGRA : IMGFMT_Y8, w, h);
        int bpp = format == SUBBITMAP_BGRA ? 4 : 1;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w * bpp; x++) {
                // A premultiplied gradient: alpha (every fourth byte) rises
                // along x, the colours stay below it.
                int a = 40 + (x / bpp) * 200 / w;
                packed->planes[0][y * packed->stride[0] + x] =
                    (uint8_t)(bpp == 1 || x % 4 == 3 ? a : a * (x % 4 + 1) / 4);
            }
        }
        part.bitmap = packed->planes[0];
        part.stride = packed->stride[0];
        part.w = part.dw = w;
        part.h = part.dh = h;
        part.x = 4;
        part.y = 2;
        part.color = color;
        imgs.render_index = OSD_PART_EXTERNAL2;
        imgs.format = format;
        imgs.parts = &part;
        imgs.num_parts = 1;
        imgs.packed = packed;
        imgs.packed_w = w;
        imgs.packed_h = h;
        imgs.change_id = change_id;
    }
    ~Overlay() { ta_free(packed); }
};

class GlVideoOsd : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        osd_ = osd_create(global_);
        drawer_ = qvgl_osd_init(ra_, capture_.log, osd_);
    }
    void TearDown() override
    {
        qvgl_osd_destroy(drawer_);
        gl_video_uninit(video_);
        video_ = nullptr;
        osd_free(osd_);
        GlVideoTest::TearDown();
    }
    qvgl_osd_part *show(const Overlay &o, int stereo = 0, int w = 320, int h = 240)
    {
        osd_set_external2(osd_, const_cast<sub_bitmaps *>(&o.imgs));
        struct osd_res res = {.w = w, .h = h, .display_par = 1.0};
        qvgl_osd_generate(drawer_, res, 0, stereo, 0);
        return drawer_->parts[OSD_PART_EXTERNAL2];
    }
    struct osd_state *osd_ = nullptr;
    struct qvgl_osd *drawer_ = nullptr;
};

TEST_F(GlVideoOsd, TexturesGrowInPowersOfTwo)
{
    struct Step {
        int format, w, h;
        int tex_w, tex_h;
        bool realloc;
    } steps[] = {
        {SUBBITMAP_BGRA, 33, 10, 64, 32, true},
        {SUBBITMAP_BGRA, 20, 20, 64, 32, false},
        {SUBBITMAP_BGRA, 70, 10, 128, 32, true},
        {SUBBITMAP_LIBASS, 20, 20, 32, 32, true},  // another format: a new texture even though it fits
    };
    int change_id = 1;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Overlay o(s.format, s.w, s.h, change_id++, 0xFF000080);
        capture_.text();
        qvgl_osd_part *part = show(o);
        EXPECT_EQ(part->w, s.tex_w);
        EXPECT_EQ(part->h, s.tex_h);
        ASSERT_TRUE(part->texture);
        EXPECT_EQ(part->texture->params.w, s.tex_w);
        EXPECT_EQ(capture_.text().find("Reallocating OSD texture") != std::string::npos, s.realloc);
        EXPECT_EQ(part->num_subparts, 1);
    }
}

TEST_F(GlVideoOsd, VertexColoursAndSideBySideViews)
{
    Overlay o(SUBBITMAP_LIBASS, 16, 8, 1, 0xFF000080);
    struct ra_tex *target = make_target("rgba8", 1920, 1080);
    struct ra_fbo fbo = {.tex = target};
    qvgl_osd_part *part = show(o, 0, 1920, 1080);
    ASSERT_TRUE(qvgl_osd_draw_prepare(drawer_, OSD_PART_EXTERNAL2, video_->sc));
    qvgl_osd_draw_finish(drawer_, OSD_PART_EXTERNAL2, video_->sc, &fbo);
    ASSERT_EQ(part->num_vertices, 6);
    const uint8_t expect[4] = {255, 0, 0, 127};
    EXPECT_EQ(memcmp(part->vertices[0].ass_color, expect, 4), 0);
    EXPECT_FLOAT_EQ(part->vertices[3].texcoord[0], 16.0f / part->w);

    show(o, 1, 1920, 1080);  // side by side, left eye first
    EXPECT_EQ(drawer_->osd_res.w, 960);
    EXPECT_EQ(drawer_->osd_res.h, 1080);
    ASSERT_TRUE(qvgl_osd_draw_prepare(drawer_, OSD_PART_EXTERNAL2, video_->sc));
    qvgl_osd_draw_finish(drawer_, OSD_PART_EXTERNAL2, video_->sc, &fbo);
    ASSERT_EQ(part->num_vertices, 12);
    // The second view is the first one moved by half the width.
    float x0, y0, x1, y1;
    x0 = part->vertices[0].position[0], y0 = part->vertices[0].position[1];
    x1 = part->vertices[6].position[0], y1 = part->vertices[6].position[1];
    EXPECT_NEAR(x1 - x0, 1.0, 1e-5);  // 960 pixels of 1920 in clip space
    EXPECT_NEAR(y1, y0, 1e-6);
    ra_tex_free(ra_, &target);
}

TEST_F(GlVideoOsd, EmptyPartDrawsNothing)
{
    struct osd_res res = {.w = 64, .h = 64, .display_par = 1.0};
    qvgl_osd_generate(drawer_, res, 0, 0, 0);
    EXPECT_FALSE(qvgl_osd_draw_prepare(drawer_, OSD_PART_EXTERNAL2, video_->sc));
    Overlay o(SUBBITMAP_BGRA, 8, 8, 1);
    show(o, 0, 64, 64);
    qvgl_osd_check_change(drawer_, &res, 0);  // the overlay is uploaded and seen
    sub_bitmaps none = {};
    osd_set_external2(osd_, &none);
    // The part vanished without a callback: the change is still seen.
    EXPECT_TRUE(qvgl_osd_check_change(drawer_, &res, 0));
    EXPECT_FALSE(qvgl_osd_draw_prepare(drawer_, OSD_PART_EXTERNAL2, video_->sc));
}

TEST_F(GlVideoOsd, GpuOsdMatchesTheSoftwareBlend)
{
    const int w = 96, h = 64;
    struct qv_image *img = qv_image_alloc(IMGFMT_RGB0, w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t *p = img->planes[0] + y * img->stride[0] + x * 4;
            p[0] = (uint8_t)(x * 2), p[1] = (uint8_t)(y * 3), p[2] = 90, p[3] = 255;
        }
    }
    img->params.repr.sys = QV_CSP_RGB;
    img->params.repr.levels = QV_CSP_LEVELS_PC;
    Overlay o(SUBBITMAP_BGRA, 60, 40, 1);
    osd_set_external2(osd_, &o.imgs);

    gl_video_set_osd_source(video_, osd_);
    struct ra_tex *target = make_target("rgba8", w, h);
    prepare(img, w, h);
    Picture gpu = render(img, 1, target, RENDER_FRAME_OSD);

    struct qv_image *soft = qv_image_new_copy(img);
    struct osd_res res = {.w = w, .h = h, .display_par = 1.0};
    osd_draw_on_image(osd_, res, 0, 0, soft);
    int worst = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t *s = soft->planes[0] + y * soft->stride[0] + x * 4;
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, abs((int)lrintf(gpu.at(x, y)[c] * 255) - s[c]));
        }
    }
    EXPECT_LE(worst, 2);
    // The overlay really is there: the blend changed the frame.
    EXPECT_GT(abs((int)lrintf(gpu.at(30, 20)[0] * 255) - img->planes[0][20 * img->stride[0] + 30 * 4]), 10);
    gl_video_set_osd_source(video_, nullptr);
    ra_tex_free(ra_, &target);
    qv_image_unrefp(&soft);
    qv_image_unrefp(&img);
}

}  // namespace

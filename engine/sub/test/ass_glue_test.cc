// The libass glue: style translation, packing of image lists into coverage
// bitmaps or premultiplied BGRA regions with the packer's cache, and the
// bounding box, on synthetic image lists and on text rendered by libass.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "sub/ass_qv.h"
#include "sub/test/ass_fixture.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

using qov_test::FontsDir;
using qov_test::LogCapture;

struct StyleCase {
    int align_x, align_y;
    double res_y;
    int alignment;
    double font_size, outline;
    int margin_l, margin_v;
};

TEST(AssGlue, StyleTranslation)
{
    const StyleCase cases[] = {
        {1, -1, 720, 7, 30, 1.65, 16, 16},
        {0, 0, 720, 10, 30, 1.65, 16, 16},
        {-1, 1, 720, 1, 30, 1.65, 16, 16},
        {-1, -1, 1440, 5, 60, 3.3, 32, 32},
    };
    for (const StyleCase &c : cases) {
        SCOPED_TRACE(c.alignment);
        osd_style_opts o = *(const osd_style_opts *)osd_style_conf.defaults;
        o.align_x = c.align_x;
        o.align_y = c.align_y;
        o.back_color = {0x10, 0x20, 0x30, 0xaf};
        ASS_Style style = {};
        qv_ass_set_style(&style, c.res_y, &o);
        EXPECT_EQ(style.Alignment, c.alignment);
        EXPECT_NEAR(style.FontSize, c.font_size, 1e-4);
        EXPECT_NEAR(style.Outline, c.outline, 1e-4);
        EXPECT_EQ(style.MarginL, c.margin_l);
        EXPECT_EQ(style.MarginR, c.margin_l);
        EXPECT_EQ(style.MarginV, c.margin_v);
        EXPECT_STREQ(style.FontName, "sans-serif");
        EXPECT_EQ(style.PrimaryColour, 0xFFFFFF00u);
        EXPECT_EQ(style.SecondaryColour, 0xFFFFFF00u);
        EXPECT_EQ(style.OutlineColour, 0x00000000u);
        EXPECT_EQ(style.BackColour, 0x10203050u);
        EXPECT_EQ(style.BorderStyle, 1);
        EXPECT_EQ(style.ScaleX, 1.0);
        free(style.FontName);
    }
    qv_ass_set_style(nullptr, 720, (const osd_style_opts *)osd_style_conf.defaults);
}

// Synthetic coverage images, in list order.
struct Images {
    std::vector<std::vector<uint8_t>> bits;
    std::vector<ASS_Image> imgs;
    Images(std::initializer_list<std::array<int, 5>> rects) // x, y, w, h, colour index
    {
        const uint32_t colors[] = {0xFF000000, 0x00FF8040, 0x2040FFFF};
        imgs.reserve(rects.size());
        for (const auto &r : rects) {
            std::vector<uint8_t> b((size_t)r[2] * r[3] + 8);
            for (size_t n = 0; n < b.size(); n++)
                b[n] = (uint8_t)(n * 37 + r[0]);
            bits.push_back(b);
            ASS_Image img = {};
            img.w = r[2];
            img.h = r[3];
            img.stride = r[2];
            img.color = colors[r[4]];
            img.dst_x = r[0];
            img.dst_y = r[1];
            imgs.push_back(img);
        }
        for (size_t n = 0; n < imgs.size(); n++) {
            imgs[n].bitmap = bits[n].data();
            imgs[n].next = n + 1 < imgs.size() ? &imgs[n + 1] : nullptr;
        }
    }
    ASS_Image *list() { return imgs.empty() ? nullptr : &imgs[0]; }
};

// The premultiplied BGRA pixel at (x, y) of the screen, blending every
// image in order with the integer formula.
std::array<int, 4> blend_at(const Images &in, int x, int y)
{
    std::array<int, 4> px = {0, 0, 0, 0};
    for (const ASS_Image &img : in.imgs) {
        if (x < img.dst_x || y < img.dst_y || x >= img.dst_x + img.w || y >= img.dst_y + img.h)
            continue;
        int v = img.bitmap[(y - img.dst_y) * img.stride + (x - img.dst_x)];
        int c[3] = {(int)(img.color >> 8) & 255, (int)(img.color >> 16) & 255, (int)(img.color >> 24)};
        int a = 255 - (int)(img.color & 255), k = a * v;
        for (int i = 0; i < 3; i++)
            px[i] = (v * c[i] * a + px[i] * (65025 - k)) / 65025;
        px[3] = (255 * k + px[3] * (65025 - k)) / 65025;
    }
    return px;
}

TEST(AssGlue, PackerCacheAndFormats)
{
    Images in({{{10, 10, 20, 8, 0}}, {{15, 12, 6, 30, 1}}, {{400, 300, 9, 9, 2}}, {{5, 5, 0, 4, 0}}});
    qv_ass_packer *p = qv_ass_packer_alloc(nullptr);
    ASS_Image *lists[1] = {in.list()};
    sub_bitmaps out;
    qv_ass_packer_pack(p, lists, 1, true, false, SUBBITMAP_LIBASS, &out);
    ASSERT_EQ(out.format, SUBBITMAP_LIBASS);
    ASSERT_EQ(out.num_parts, 3); // the empty image is skipped
    EXPECT_EQ(out.change_id, 1);
    for (int n = 0; n < 3; n++) {
        const sub_bitmap &b = out.parts[n];
        const ASS_Image &img = in.imgs[n];
        EXPECT_EQ(b.x, img.dst_x);
        EXPECT_EQ(b.dw, img.w);
        EXPECT_EQ(b.color, img.color);
        EXPECT_LE(b.src_x + b.w, out.packed_w);
        EXPECT_LE(b.src_y + b.h, out.packed_h);
        for (int y = -1; y <= img.h; y++) {
            for (int x = -1; x <= img.w; x++) {
                // Inside: the coverage; the padding repeats the edge.
                int sx = x < 0 ? 0 : x >= img.w ? img.w - 1 : x;
                int sy = y < 0 ? 0 : y >= img.h ? img.h - 1 : y;
                const uint8_t *row = (const uint8_t *)b.bitmap + (ptrdiff_t)y * b.stride;
                ASSERT_EQ(row[x], img.bitmap[sy * img.stride + sx]) << n << ": " << x << "," << y;
            }
        }
    }
    sub_bitmap *first = out.parts;
    qv_ass_packer_pack(p, lists, 1, false, false, SUBBITMAP_LIBASS, &out);
    EXPECT_EQ(out.change_id, 0);
    EXPECT_EQ(out.parts, first);
    EXPECT_EQ(out.num_parts, 3);

    // A format switch packs again, as BGRA regions.
    qv_ass_packer_pack(p, lists, 1, false, false, SUBBITMAP_BGRA, &out);
    ASSERT_EQ(out.format, SUBBITMAP_BGRA);
    EXPECT_EQ(out.change_id, 0); // the lists did not change
    ASSERT_EQ(out.num_parts, 2);  // the two overlapping images merge
    const int want_rc[2][4] = {{10, 10, 30, 42}, {400, 300, 409, 309}};
    for (int n = 0; n < 2; n++) {
        const sub_bitmap &r = out.parts[n];
        EXPECT_EQ(r.x, want_rc[n][0]);
        EXPECT_EQ(r.y, want_rc[n][1]);
        EXPECT_EQ(r.x + r.w, want_rc[n][2]);
        EXPECT_EQ(r.y + r.h, want_rc[n][3]);
        EXPECT_EQ(r.dw, r.w);
        for (int y = 0; y < r.h; y++) {
            for (int x = 0; x < r.w; x++) {
                const uint8_t *px = (const uint8_t *)r.bitmap + (ptrdiff_t)y * r.stride + x * 4;
                std::array<int, 4> want = blend_at(in, r.x + x, r.y + y);
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ(px[c], want[c]) << n << ": " << x << "," << y << " channel " << c;
            }
        }
    }
    qv_ass_packer_pack(p, lists, 1, false, false, SUBBITMAP_BGRA, &out);
    EXPECT_EQ(out.change_id, 0);
    ta_free(p);
}

TEST(AssGlue, EmptyAndTransparentLists)
{
    qv_ass_packer *p = qv_ass_packer_alloc(nullptr);
    ASS_Image *none[1] = {nullptr};
    sub_bitmaps out;
    qv_ass_packer_pack(p, none, 1, false, false, SUBBITMAP_LIBASS, &out);
    EXPECT_EQ(out.format, SUBBITMAP_EMPTY);
    EXPECT_EQ(out.num_parts, 0);
    EXPECT_EQ(out.change_id, 1);

    Images in({{{0, 0, 4, 4, 0}}});
    in.imgs[0].color = 0xFF00FFFF; // transparency 255
    ASS_Image *lists[1] = {in.list()};
    qv_ass_packer_pack(p, lists, 1, true, false, SUBBITMAP_BGRA, &out);
    ASSERT_EQ(out.num_parts, 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(((const uint8_t *)out.parts[0].bitmap)[y * out.parts[0].stride + x], 0);
    ta_free(p);
}

TEST(AssGlue, BoundingBox)
{
    ASS_Track track = {};
    track.PlayResY = 288;
    osd_res res = {.w = 1280, .h = 576, .display_par = 1};
    double rc[4] = {1, 2, 3, 4};
    qv_ass_get_bb(nullptr, &track, &res, rc);
    EXPECT_EQ(rc[0], INFINITY);
    EXPECT_EQ(rc[1], INFINITY);
    EXPECT_EQ(rc[2], -INFINITY);
    EXPECT_EQ(rc[3], -INFINITY);

    Images in({{{100, 50, 20, 10, 0}}, {{300, 200, 40, 4, 1}}, {{0, 0, 0, 0, 0}}});
    qv_ass_get_bb(in.list(), &track, &res, rc);
    EXPECT_DOUBLE_EQ(rc[0], 50);
    EXPECT_DOUBLE_EQ(rc[1], 25);
    EXPECT_DOUBLE_EQ(rc[2], 170);
    EXPECT_DOUBLE_EQ(rc[3], 102);

    track.PlayResY = 0;
    double kept[4] = {1, 2, 3, 4};
    qv_ass_get_bb(in.list(), &track, &res, kept);
    EXPECT_EQ(kept[0], 1);
}

// Text rendered by libass through the glue: the packed coverage bitmaps
// cover the images, and the bounding box spans them.
TEST(AssGlue, RendersTextWithThePinnedFont)
{
    LogCapture cap;
    FontsDir fonts;
    osd_style_opts style = qov_test::pinned_style(fonts);
    ASS_Library *lib = qv_ass_init(&cap.global, &style, cap.log);
    ASS_Renderer *r = ass_renderer_init(lib);
    ASSERT_TRUE(r);
    qv_ass_configure_fonts(r, &style, &cap.global, cap.log);
    ASS_Track *track = ass_new_track(lib);
    track->PlayResX = 640;
    track->PlayResY = 360;
    int sid = ass_alloc_style(track);
    track->styles[sid].Name = strdup("OSD");
    qv_ass_set_style(&track->styles[sid], track->PlayResY, &style);
    int eid = ass_alloc_event(track);
    track->events[eid].Start = 0;
    track->events[eid].Duration = 100;
    track->events[eid].Style = sid;
    track->events[eid].Text = strdup("Hello, OSD");
    ass_set_frame_size(r, 1280, 720);
    int changed = 0;
    ASS_Image *imgs = ass_render_frame(r, track, 0, &changed);
    ASSERT_TRUE(imgs);
    EXPECT_TRUE(changed);
    double rc[4];
    osd_res res = {.w = 1280, .h = 720, .display_par = 1};
    qv_ass_get_bb(imgs, track, &res, rc);
    // Top left alignment with margins of 16 at 720 lines.
    EXPECT_NEAR(rc[0], 8, 4);
    EXPECT_NEAR(rc[1], 8, 4);
    EXPECT_GT(rc[2] - rc[0], 60);
    EXPECT_GT(rc[3] - rc[1], 10);

    qv_ass_packer *p = qv_ass_packer_alloc(nullptr);
    sub_bitmaps out;
    qv_ass_packer_pack(p, &imgs, 1, true, false, SUBBITMAP_LIBASS, &out);
    int n = 0;
    for (ASS_Image *i = imgs; i; i = i->next)
        n += i->w > 0 && i->h > 0;
    EXPECT_EQ(out.num_parts, n);
    bool found = false;
    for (const std::string &line : cap.lines())
        found |= line.find("ASS library version: 0x") != std::string::npos;
    EXPECT_TRUE(found);
    ta_free(p);
    ass_free_track(track);
    ass_renderer_done(r);
    ass_library_done(lib);
}

} // namespace

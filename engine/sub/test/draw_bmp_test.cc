// Software blending of coverage and BGRA bitmaps into frames of many
// formats: 8-bit RGB exactly by the integer formulas, YUV against a float
// reference and ffmpeg's overlay filter; clipping and scaling of BGRA
// bitmaps, dirty slices, the overlay entry point and refused formats.
#include <gtest/gtest.h>

#include <vector>

#include "sub/draw_bmp.h"
#include "sub/draw_bmp_priv.h"
#include "sub/test/blend_check.h"
#include "sub/test/osd_env.h"

namespace {

using qov_test::RefOverlay;
using qov_test::dirty;
using qov_test::FormatCase;
using qov_test::formats;
using qov_test::target;

// A hand-made OSD: coverage bitmaps in three colours and one BGRA bitmap.
struct SyntheticOsd {
    std::vector<std::vector<uint8_t>> mem;
    std::vector<sub_bitmap> ass_parts, rgba_parts;
    sub_bitmaps ass, rgba;
    std::vector<sub_bitmaps *> items;
    sub_bitmap_list list;

    void *buffer(size_t size)
    {
        mem.emplace_back(size);
        return mem.back().data();
    }
    void coverage(int x, int y, int w, int h, uint32_t color)
    {
        sub_bitmap b = qov_test::unscaled_bitmap(buffer((size_t)w * h), w, x, y, w, h, color);
        // Runs without coverage (some spanning whole 8-pixel groups), full
        // coverage and a ramp.
        for (int yy = 0; yy < h; yy++)
            for (int xx = 0; xx < w; xx++)
                ((uint8_t *)b.bitmap)[yy * w + xx] = (xx + yy) % 29 < 11  ? 0
                                                     : (xx / 4 + yy / 3) % 3 ? 255
                                                                             : (uint8_t)(xx * 255 / w);
        ass_parts.push_back(b);
    }
    void premul(int x, int y, int w, int h)
    {
        sub_bitmap b = qov_test::unscaled_bitmap(buffer((size_t)(w * 4 + 12) * h), w * 4 + 12, x, y, w, h);
        for (int yy = 0; yy < h; yy++) {
            for (int xx = 0; xx < w; xx++) {
                uint8_t *p = (uint8_t *)b.bitmap + yy * b.stride + xx * 4;
                int a = (xx * 255) / (w - 1);
                p[0] = (uint8_t)(a * 200 / 255);
                p[1] = (uint8_t)(a * (yy * 255 / h) / 255);
                p[2] = (uint8_t)(a * 40 / 255);
                p[3] = (uint8_t)a;
            }
        }
        rgba_parts.push_back(b);
    }
    sub_bitmap_list *finish(int w, int h, int64_t change_id)
    {
        ass = {};
        ass.format = SUBBITMAP_LIBASS;
        ass.render_index = OSD_PART_TEXT;
        ass.parts = ass_parts.data();
        ass.num_parts = (int)ass_parts.size();
        ass.change_id = 1;
        rgba = {};
        rgba.format = SUBBITMAP_BGRA;
        rgba.render_index = OSD_PART_EXTERNAL2;
        rgba.parts = rgba_parts.data();
        rgba.num_parts = (int)rgba_parts.size();
        rgba.change_id = 1;
        items.clear();
        if (ass.num_parts)
            items.push_back(&ass);
        if (rgba.num_parts)
            items.push_back(&rgba);
        list = {};
        list.w = w;
        list.h = h;
        list.change_id = change_id;
        list.items = items.data();
        list.num_items = (int)items.size();
        return &list;
    }
};

SyntheticOsd sample_osd()
{
    SyntheticOsd o;
    o.coverage(40, 30, 300, 40, 0xFFFFFF00);  // opaque white
    o.coverage(60, 50, 120, 30, 0x20A0F060);  // translucent
    o.coverage(700, 500, 257, 20, 0xFF000080);
    o.premul(900, 80, 200, 120);
    return o;
}

TEST(DrawBmp, BlendsIntoEveryFormat)
{
    qov_test::OsdEnv env;
    const int w = 1280, h = 720;
    for (const FormatCase &f : formats) {
        SCOPED_TRACE(av_get_pix_fmt_name(f.pix));
        SyntheticOsd osd = sample_osd();
        sub_bitmap_list *list = osd.finish(w, h, 5);
        RefOverlay ov(w, h);
        ov.compose(list);
        qv_image *before = target(f.pix, w, h);
        qv_image *img = qv_image_new_copy(before);
        qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
        ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, list));
        if (f.rgb8) {
            EXPECT_EQ(qov_test::count_rgb_mismatches(before, img, f.pix, ov), 0);
        } else {
            ASSERT_TRUE(cache->video_overlay);
            qov_test::YuvDeviation dev =
                qov_test::yuv_deviation(before, img, f.pix, cache->video_overlay, cache->calpha_overlay,
                                        [&](int x, int y) { return dirty(cache, x, y); });
            EXPECT_LE(dev.max_luma, 1);
            EXPECT_LE(dev.max_chroma, 1);
        }
        EXPECT_GE(qov_test::psnr_against_ffmpeg(before, img, f.pix, ov, f.overlay_format), f.min_psnr);
        // The same list again blends again onto the frame, without composing.
        qv_image *again = qv_image_new_copy(before);
        qv_image *overlay = cache->rgba_overlay;
        ASSERT_TRUE(qv_draw_sub_bitmaps(cache, again, list));
        EXPECT_EQ(cache->rgba_overlay, overlay); // not prepared anew
        EXPECT_TRUE(qov_test::image_raw(again) == qov_test::image_raw(img));
        ta_free(again);
        ta_free(cache);
        ta_free(img);
        ta_free(before);
    }
}

// One coverage bitmap, opaque colour, full coverage.
struct Solid {
    std::vector<uint8_t> bits;
    sub_bitmap b;
    sub_bitmaps sb;
    sub_bitmaps *items[1] = {&sb};
    sub_bitmap_list list;
    Solid(int x, int y, int w, int h, uint32_t color, int list_w, int list_h, int64_t change_id)
        : bits((size_t)w * h, 255)
    {
        b = qov_test::unscaled_bitmap(bits.data(), w, x, y, w, h, color);
        sb.format = SUBBITMAP_LIBASS;
        sb.parts = &b;
        sb.num_parts = 1;
        list.w = list_w;
        list.h = list_h;
        list.change_id = change_id;
        list.items = items;
        list.num_items = 1;
    }
};

TEST(DrawBmp, EmptyListsAndRefusedTargets)
{
    qov_test::OsdEnv env;
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    qv_image *img = target(AV_PIX_FMT_YUV420P, 320, 240);
    std::string orig = qov_test::image_raw(img);
    sub_bitmap_list empty;
    empty.w = 320;
    empty.h = 240;
    empty.change_id = 1;
    EXPECT_TRUE(qv_draw_sub_bitmaps(cache, img, &empty));
    EXPECT_TRUE(qov_test::image_raw(img) == orig);

    // After OSD, an empty list clears the overlay and blends nothing.
    Solid solid(10, 10, 50, 20, 0xFF000000, 320, 240, 2);
    EXPECT_TRUE(qv_draw_sub_bitmaps(cache, img, &solid.list));
    EXPECT_FALSE(qov_test::image_raw(img) == orig);
    qv_image *fresh = target(AV_PIX_FMT_YUV420P, 320, 240);
    empty.change_id = 3;
    EXPECT_TRUE(qv_draw_sub_bitmaps(cache, fresh, &empty));
    EXPECT_TRUE(qov_test::image_raw(fresh) == orig);
    EXPECT_FALSE(cache->any_osd);
    char *info = qv_draw_sub_get_dbg_info(cache);
    EXPECT_STREQ(info, "align=2:2 ov=yuva420p, ov_f=yuva420pf, v_f=yuv420pf, a=gray, ca=gray, ca_f=grayf32");
    ta_free(info);

    // Straight alpha cannot be blended here: refused before anything is written.
    qv_image *straight = target(AV_PIX_FMT_BGRA, 320, 240);
    straight->params.repr.alpha = QV_ALPHA_STRAIGHT;
    std::string straight_orig = qov_test::image_raw(straight);
    solid.list.change_id = 4;
    EXPECT_FALSE(qv_draw_sub_bitmaps(cache, straight, &solid.list));
    EXPECT_TRUE(qov_test::image_raw(straight) == straight_orig);
    EXPECT_EQ(cache->rgba_overlay, nullptr);
    // The next call prepares anew.
    EXPECT_TRUE(qv_draw_sub_bitmaps(cache, fresh, &solid.list));
    ta_free(straight);
    ta_free(fresh);
    ta_free(img);
    ta_free(cache);

    qv_draw_sub_cache *t = qv_draw_sub_alloc_test();
    EXPECT_EQ(t->rgba_overlay, nullptr);
    ta_free(t);
}

TEST(DrawBmp, OpaqueCoverageAndThe257PixelTarget)
{
    qov_test::OsdEnv env;
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    qv_image *img = target(AV_PIX_FMT_RGB24, 257, 16);
    std::string orig = qov_test::image_raw(img);
    Solid solid(250, 2, 7, 5, 0x10FF2000, 257, 16, 1);
    ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, &solid.list));
    EXPECT_EQ(cache->s_w, 2);
    for (int y = 2; y < 7; y++) {
        const draw_slice &second = cache->slices[(size_t)y * cache->s_w + 1];
        EXPECT_LE(second.x1 - second.x0, 1);
        for (int x = 250; x < 257; x++) {
            const uint8_t *px = img->planes[0] + y * img->stride[0] + x * 3;
            EXPECT_EQ(px[0], 0x10);
            EXPECT_EQ(px[1], 0xFF);
            EXPECT_EQ(px[2], 0x20);
        }
    }
    // Rows without OSD stay as they were.
    EXPECT_EQ(qov_test::image_raw(img).substr(0, 257 * 3 * 2), orig.substr(0, 257 * 3 * 2));
    ta_free(img);
    ta_free(cache);
}

// A BGRA part of one bitmap.
struct RgbaPart {
    std::vector<uint8_t> px;
    std::vector<sub_bitmap> bitmaps;
    sub_bitmaps sb;
    sub_bitmaps *items[1] = {&sb};
    sub_bitmap_list list;
    RgbaPart(int w, int h, const uint8_t bgra[4]) : px((size_t)w * h * 4)
    {
        for (size_t n = 0; n < px.size(); n++)
            px[n] = bgra[n % 4];
        sb.format = SUBBITMAP_BGRA;
        sb.render_index = OSD_PART_EXTERNAL2;
        sb.change_id = 1;
        list.items = items;
        list.num_items = 1;
    }
    void place(int x, int y, int dw, int dh, int w, int h)
    {
        sub_bitmap b;
        b.bitmap = px.data();
        b.stride = w * 4;
        b.w = w;
        b.h = h;
        b.x = x;
        b.y = y;
        b.dw = dw;
        b.dh = dh;
        bitmaps.push_back(b);
        sb.parts = bitmaps.data();
        sb.num_parts = (int)bitmaps.size();
    }
};

TEST(DrawBmp, BgraBitmapsClippedScaledAndCached)
{
    qov_test::OsdEnv env;
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    const uint8_t red[4] = {0, 0, 255, 255};
    RgbaPart part(20, 10, red);
    part.place(-10, 5, 40, 20, 20, 10);  // doubled, half outside on the left
    part.place(500, 5, 10, 10, 20, 10);  // entirely outside
    part.place(100, 40, 20, 10, 20, 10); // unscaled
    part.list.w = 320;
    part.list.h = 240;
    part.list.change_id = 7;
    qv_image *img = target(AV_PIX_FMT_BGR0, 320, 240);
    ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, &part.list));
    auto px = [&](int x, int y) { return img->planes[0] + y * img->stride[0] + x * 4; };
    for (int y = 5; y < 25; y++) {
        for (int x = 0; x < 30; x++)
            ASSERT_EQ(px(x, y)[2], 255) << x << "," << y;
    }
    EXPECT_NE(px(30, 10)[2] == 255 && px(30, 10)[0] == 0 && px(30, 10)[1] == 0, true);
    EXPECT_EQ(px(100, 40)[2], 255);
    EXPECT_EQ(px(119, 49)[2], 255);
    draw_part *dp = cache->parts[OSD_PART_EXTERNAL2];
    ASSERT_TRUE(dp);
    ASSERT_TRUE(dp->imgs[0]);
    EXPECT_EQ(dp->imgs[0]->w, 30); // the visible part, scaled
    EXPECT_EQ(dp->imgs[0]->h, 20);
    EXPECT_EQ(dp->imgs[1], nullptr);
    EXPECT_EQ(dp->imgs[2], nullptr); // no scaling needed
    qv_image *scaled = dp->imgs[0];
    part.list.change_id = 8; // same part change id: the scaled image is reused
    ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, &part.list));
    EXPECT_EQ(dp->imgs[0], scaled);

    // Two overlapping opaque bitmaps: the later wins.
    const uint8_t blue[4] = {255, 0, 0, 255};
    RgbaPart two(10, 10, blue);
    two.place(50, 50, 10, 10, 10, 10);
    two.place(55, 55, 10, 10, 10, 10);
    two.px.resize(two.px.size());
    two.list.w = 320;
    two.list.h = 240;
    two.list.change_id = 9;
    two.sb.change_id = 2;
    ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, &two.list));
    EXPECT_EQ(px(57, 57)[0], 255);
    ta_free(img);
    ta_free(cache);
}

TEST(DrawBmp, OverlayEntryPoint)
{
    qov_test::OsdEnv env;
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    sub_bitmap_list empty;
    empty.w = 1000;
    empty.h = 600;
    empty.change_id = 1;
    qv_rect act[16], mod[16];
    int num_act, num_mod;
    qv_image *ov = qv_draw_sub_overlay(cache, &empty, act, 1, &num_act, mod, 1, &num_mod);
    ASSERT_TRUE(ov);
    EXPECT_EQ(ov->imgfmt, IMGFMT_BGRA);
    EXPECT_EQ(num_act, 0);
    ASSERT_EQ(num_mod, 1); // the first call reports everything
    EXPECT_EQ(mod[0].x0, 0);
    EXPECT_EQ(mod[0].y0, 0);
    EXPECT_EQ(mod[0].x1, 1000);
    EXPECT_EQ(mod[0].y1, 600);

    Solid a(10, 10, 20, 20, 0xFFFFFF00, 1000, 600, 2);
    ov = qv_draw_sub_overlay(cache, &a.list, act, 16, &num_act, mod, 16, &num_mod);
    ASSERT_TRUE(ov);
    ASSERT_EQ(num_act, 1);
    EXPECT_EQ(act[0].x0, 10);
    EXPECT_EQ(act[0].x1, 30);
    EXPECT_EQ(act[0].y1, 30);
    EXPECT_EQ(ov->planes[0][15 * ov->stride[0] + 15 * 4 + 3], 255);
    // Unchanged: nothing modified, the same active area.
    ov = qv_draw_sub_overlay(cache, &a.list, act, 16, &num_act, mod, 16, &num_mod);
    EXPECT_EQ(num_mod, 0);
    EXPECT_EQ(num_act, 1);
    ta_free(cache);
}

// Targets with chroma subsampling, odd sizes and explicit colour systems.
struct ConvertCase {
    AVPixelFormat pix;
    const char *overlay_format; // of ffmpeg's overlay filter
    int w, h;
    qv_csp sys;
    qv_csp_levels levels;
    double kr, kb;
};

const ConvertCase convert_cases[] = {
    {AV_PIX_FMT_YUV420P, "yuv420", 1279, 719, QV_CSP_BT_709, QV_CSP_LEVELS_TV, 0.2126, 0.0722},
    {AV_PIX_FMT_NV12, "yuv420", 641, 361, QV_CSP_BT_601, QV_CSP_LEVELS_TV, 0.299, 0.114},
    {AV_PIX_FMT_YUV422P, "yuv422", 257, 37, QV_CSP_BT_709, QV_CSP_LEVELS_PC, 0.2126, 0.0722},
    {AV_PIX_FMT_P010, "yuv420", 322, 181, QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV, 0.2627, 0.0593},
    // Decoded by the renderer with the BT.2020 matrix, so encoded with it.
    {AV_PIX_FMT_P010, "yuv420", 322, 181, QV_CSP_BT_2100_PQ, QV_CSP_LEVELS_TV, 0.2627, 0.0593},
    {AV_PIX_FMT_YUV420P, "yuv420", 321, 179, QV_CSP_BT_2100_HLG, QV_CSP_LEVELS_PC, 0.2627, 0.0593},
};

// Bitmaps on every edge of a w x h list: coverage touching the right and
// bottom edges and the top-left corner, BGRA ones cut off on the left and
// at the bottom, and a translucent one over the middle.
SyntheticOsd edge_osd(int w, int h)
{
    SyntheticOsd o;
    o.coverage(w - 150, h - 30, 150, 30, 0xFFFFFF00);
    o.coverage(0, 0, 37, 11, 0xFF000080);
    o.coverage(w / 3, h / 4, w / 3, h / 5, 0x20A0F060);
    o.premul(-7, h / 2 - 3, 60, 21);
    o.premul(w / 2 + 1, h - 9, 40, 20);
    return o;
}

struct OverlayDeviation {
    int luma = 0, chroma = 0, alpha = 0;
};

// The video overlay against the textbook conversion of the reference
// overlay: luma and alpha per pixel, chroma and the chroma-resolution alpha
// from the mean over each chroma block; over the pixels the blend visits.
OverlayDeviation overlay_deviation(const qv_draw_sub_cache *p, RefOverlay &ov, const ConvertCase &c, int w, int h)
{
    const qv_image *vo = p->video_overlay, *ca = p->calpha_overlay;
    int xs = vo->fmt.chroma_xs, ys = vo->fmt.chroma_ys;
    bool full = c.levels == QV_CSP_LEVELS_PC;
    double ys_ = full ? 255 : 219, cs = full ? 255 : 224, y0 = full ? 0 : 16;
    auto conv = [&](double r, double g, double b, double out[3]) {
        double ey = c.kr * r + (1 - c.kr - c.kb) * g + c.kb * b;
        out[0] = y0 + ys_ * ey / 255;
        out[1] = 128 + cs * (b - ey) / (2 * (1 - c.kb)) / 255;
        out[2] = 128 + cs * (r - ey) / (2 * (1 - c.kr)) / 255;
    };
    auto at = [](const qv_image *img, int pl, int x, int y) {
        return (int)img->planes[pl][(ptrdiff_t)y * img->stride[pl] + x];
    };
    OverlayDeviation dev;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (!dirty(p, x, y))
                continue;
            const uint8_t *px = ov.at(x, y);
            double want[3];
            conv(px[2], px[1], px[0], want);
            dev.luma = std::max(dev.luma, (int)fabs(at(vo, 0, x, y) - round(want[0])));
            dev.alpha = std::max(dev.alpha, abs(at(vo, 3, x, y) - px[3]));
            if ((x & ((1 << xs) - 1)) || (y & ((1 << ys) - 1)))
                continue;
            double sum[4] = {};
            for (int by = 0; by < 1 << ys; by++) {
                for (int bx = 0; bx < 1 << xs; bx++) {
                    for (int i = 0; i < 4; i++)
                        sum[i] += ov.at(x + bx, y + by)[i];
                }
            }
            double n = 1 << (xs + ys);
            conv(sum[2] / n, sum[1] / n, sum[0] / n, want);
            for (int i = 1; i < 3; i++)
                dev.chroma = std::max(dev.chroma, (int)fabs(at(vo, i, x >> xs, y >> ys) - round(want[i])));
            dev.alpha = std::max(dev.alpha, (int)fabs(at(ca, 0, x >> xs, y >> ys) - round(sum[3] / n)));
        }
    }
    return dev;
}

// PSNR over the box of two blends of the same frame.
double psnr_between(const qv_image *a, const qv_image *b, AVPixelFormat pix, const std::array<int, 4> &bb)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(pix);
    double peak = (1 << d->comp[0].depth) - 1, se = 0;
    long n = 0;
    for (int y = bb[1]; y < bb[3]; y++) {
        for (int x = bb[0]; x < bb[2]; x++) {
            for (int c = 0; c < 3; c++) {
                double e = qov_test::sample(a, pix, c, x, y) - qov_test::sample(b, pix, c, x, y);
                se += e * e;
                n++;
            }
        }
    }
    return se > 0 ? 10 * log10(peak * peak * n / se) : 100;
}

// The overlay of subsampled targets is converted from BGRA without the
// scaler: it matches the textbook conversion, its blend the float
// reference, ffmpeg's overlay filter and the scaler's conversion, up to the
// edges of odd sizes.
TEST(DrawBmp, DirectConversionOfSubsampledOverlays)
{
    qov_test::OsdEnv env;
    for (const ConvertCase &c : convert_cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.pix)) + " " + qov_test::size_arg(c.w, c.h));
        SyntheticOsd osd = edge_osd(c.w, c.h);
        sub_bitmap_list *list = osd.finish(c.w, c.h, 5);
        qv_image *before = target(c.pix, c.w, c.h);
        before->params.repr.sys = c.sys;
        before->params.repr.levels = c.levels;
        qv_image *img = qv_image_new_copy(before);
        qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
        ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, list));
        ASSERT_TRUE(cache->direct_convert);
        // The overlay as the blender holds it: its size rounded up to the
        // alignment, so that bitmaps cut off at the bottom reach the last
        // chroma row there too.
        RefOverlay full(cache->w, cache->h);
        full.compose(list);
        OverlayDeviation od = overlay_deviation(cache, full, c, c.w, c.h);
        EXPECT_LE(od.luma, 1);
        EXPECT_LE(od.chroma, 1);
        EXPECT_LE(od.alpha, 1);
        qov_test::YuvDeviation dev = qov_test::yuv_deviation(before, img, c.pix, cache->video_overlay,
                                                             cache->calpha_overlay,
                                                             [&](int x, int y) { return dirty(cache, x, y); });
        EXPECT_LE(dev.max_luma, 1);
        EXPECT_LE(dev.max_chroma, 1);
        RefOverlay ov(c.w, c.h);
        ov.compose(list);
        // ffmpeg takes raw frames as limited range.
        if (c.levels == QV_CSP_LEVELS_TV) {
            EXPECT_GE(qov_test::psnr_against_ffmpeg(before, img, c.pix, ov, c.overlay_format), 38);
        }

        // The scaler's conversion, tile by tile, on the same frame.
        qv_draw_sub_cache *scaled = qv_draw_sub_alloc(nullptr, env.global);
        qv_image *by_scaler = qv_image_new_copy(before);
        sub_bitmap_list empty = {};
        empty.w = c.w;
        empty.h = c.h;
        empty.change_id = 1;
        ASSERT_TRUE(qv_draw_sub_bitmaps(scaled, by_scaler, &empty));
        scaled->direct_convert = false;
        ASSERT_TRUE(qv_draw_sub_bitmaps(scaled, by_scaler, list));
        EXPECT_GE(psnr_between(img, by_scaler, c.pix, ov.bbox()), 40);
        // Both paths encode with the same matrix: the scaler's luma is the
        // textbook value too.
        EXPECT_LE(overlay_deviation(scaled, full, c, c.w, c.h).luma, 2);
        ta_free(by_scaler);
        ta_free(scaled);
        ta_free(cache);
        ta_free(img);
        ta_free(before);
    }
}

} // namespace

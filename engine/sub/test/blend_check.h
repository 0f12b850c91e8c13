// Checks of software blending: target frames made by ffmpeg's testsrc2, a
// reference overlay composed with the integer formulas, exact and float
// reference blends, and a comparison with ffmpeg's overlay filter.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <functional>
#include <string>
#include <vector>

#include "sub/draw_bmp_priv.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "test/support/process.h"
#include "test/support/raw_image.h"
#include "test/support/temp_dir.h"
#include "video/image.h"
#include "video/image_params.h"
#include "video/img_format.h"

namespace qov_test {

inline std::string run_ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/ffmpeg", "-v", "error", "-nostdin"});
    ProcessResult r = run_process(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Bytes of one row of a plane as ffmpeg's rawvideo lays it out: the plane's
// own width, which for odd widths is less than the format's alignment gives.
inline size_t rawvideo_row_bytes(const qv_image *img, int pl)
{
    return ((size_t)qv_image_plane_w(img, pl) * img->fmt.bpp[pl] + 7) / 8;
}

inline std::string rawvideo_bytes(const qv_image *img)
{
    std::string s;
    for (int pl = 0; pl < img->num_planes; pl++) {
        for (int y = 0; y < qv_image_plane_h(img, pl); y++)
            s.append((const char *)img->planes[pl] + (ptrdiff_t)y * img->stride[pl], rawvideo_row_bytes(img, pl));
    }
    return s;
}

// An image from ffmpeg's rawvideo bytes of its size and format.
inline void image_from_raw(qv_image *img, const std::string &raw)
{
    size_t want = rawvideo_bytes(img).size();
    EXPECT_EQ(raw.size(), want);
    if (raw.size() < want)
        return;
    const char *p = raw.data();
    for (int pl = 0; pl < img->num_planes; pl++) {
        size_t bytes = rawvideo_row_bytes(img, pl);
        for (int y = 0; y < qv_image_plane_h(img, pl); y++, p += bytes)
            memcpy(img->planes[pl] + (ptrdiff_t)y * img->stride[pl], p, bytes);
    }
}

// A bitmap drawn at its own size.
inline sub_bitmap unscaled_bitmap(void *bits, int stride, int x, int y, int w, int h, uint32_t color = 0)
{
    sub_bitmap b = {};
    b.bitmap = bits;
    b.stride = stride;
    b.w = b.dw = w;
    b.h = b.dh = h;
    b.x = x;
    b.y = y;
    b.color = color;
    return b;
}

inline std::string size_arg(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// One frame of testsrc2 in the pixel format.
inline qv_image *testsrc2_frame(AVPixelFormat pix, int w, int h)
{
    // testsrc2 makes even sizes only; an odd one is cut from the next even size.
    std::string src = "testsrc2=s=" + size_arg(w + w % 2, h + h % 2);
    if (w % 2 || h % 2)
        src += std::string(",format=") + av_get_pix_fmt_name(pix) + ",crop=" + std::to_string(w) + ":" +
               std::to_string(h) + ":0:0:exact=1";
    std::string raw = run_ffmpeg({"-f", "lavfi", "-i", src, "-frames:v", "1", "-pix_fmt", av_get_pix_fmt_name(pix),
                                  "-f", "rawvideo", "-"});
    qv_image *img = qv_image_alloc(pixfmt2imgfmt(pix), w, h);
    EXPECT_TRUE(img);
    if (img)
        image_from_raw(img, raw);
    return img;
}

// The premultiplied BGRA overlay that the integer formulas give for a list
// (coverage bitmaps, and BGRA bitmaps drawn at their source size).
struct RefOverlay {
    int w, h;
    std::vector<uint8_t> px;
    RefOverlay(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0) {}
    uint8_t *at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }

    void coverage(const sub_bitmap &b)
    {
        uint32_t c[3] = {(b.color >> 8) & 255, (b.color >> 16) & 255, b.color >> 24};
        uint32_t a = 255 - (b.color & 255);
        for (int y = 0; y < b.h; y++) {
            for (int x = 0; x < b.w; x++) {
                uint32_t v = ((const uint8_t *)b.bitmap)[y * b.stride + x], k = a * v;
                uint8_t *d = at(b.x + x, b.y + y);
                for (int i = 0; i < 3; i++)
                    d[i] = (uint8_t)((v * c[i] * a + d[i] * (65025 - k)) / 65025);
                d[3] = (uint8_t)((255 * k + d[3] * (65025 - k)) / 65025);
            }
        }
    }
    void bgra(const sub_bitmap &b)
    {
        for (int y = 0; y < b.h; y++) {
            for (int x = 0; x < b.w; x++) {
                if (b.x + x < 0 || b.y + y < 0 || b.x + x >= w || b.y + y >= h)
                    continue;
                const uint8_t *s = (const uint8_t *)b.bitmap + y * b.stride + x * 4;
                uint8_t *d = at(b.x + x, b.y + y);
                for (int i = 0; i < 4; i++)
                    d[i] = (uint8_t)(s[i] + d[i] * (255 - s[3]) / 255);
            }
        }
    }
    void compose(const sub_bitmap_list *list)
    {
        for (int n = 0; n < list->num_items; n++) {
            const sub_bitmaps *sb = list->items[n];
            for (int i = 0; i < sb->num_parts; i++) {
                const sub_bitmap &b = sb->parts[i];
                EXPECT_EQ(b.w, b.dw);
                EXPECT_EQ(b.h, b.dh);
                if (sb->format == SUBBITMAP_LIBASS)
                    coverage(b);
                else
                    bgra(b);
            }
        }
    }
    // Bounding box of everything drawn: x0, y0, x1, y1.
    std::array<int, 4> bbox()
    {
        std::array<int, 4> bb = {w, h, 0, 0};
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                if (at(x, y)[3]) {
                    bb = {std::min(bb[0], x), std::min(bb[1], y), std::max(bb[2], x + 1), std::max(bb[3], y + 1)};
                }
            }
        }
        return bb;
    }
};

// Component c of a pixel: YUV 0 Y, 1 U, 2 V (chroma at the block of x, y);
// RGB 0 R, 1 G, 2 B, 3 A.
inline int sample(const qv_image *img, AVPixelFormat pix, int c, int x, int y)
{
    auto u8 = [&](int pl, int xx, int yy, int bpp, int off) {
        return (int)img->planes[pl][(ptrdiff_t)yy * img->stride[pl] + xx * bpp + off];
    };
    auto u16 = [&](int pl, int xx, int yy, int step, int off) {
        const uint8_t *p = img->planes[pl] + (ptrdiff_t)yy * img->stride[pl] + (xx * step + off) * 2;
        return p[0] | p[1] << 8;
    };
    switch (pix) {
    case AV_PIX_FMT_YUV420P:
        return c ? u8(c, x / 2, y / 2, 1, 0) : u8(0, x, y, 1, 0);
    case AV_PIX_FMT_YUV422P:
        return c ? u8(c, x / 2, y, 1, 0) : u8(0, x, y, 1, 0);
    case AV_PIX_FMT_NV12:
        return c ? u8(1, x / 2, y / 2, 2, c - 1) : u8(0, x, y, 1, 0);
    case AV_PIX_FMT_YUV444P10:
        return u16(c, x, y, 1, 0);
    case AV_PIX_FMT_P010:
        return (c ? u16(1, x / 2, y / 2, 2, c - 1) : u16(0, x, y, 1, 0)) >> 6;
    case AV_PIX_FMT_RGB24:
        return u8(0, x, y, 3, c);
    case AV_PIX_FMT_BGRA:
        return u8(0, x, y, 4, c == 3 ? 3 : 2 - c);
    case AV_PIX_FMT_BGR0:
        return u8(0, x, y, 4, 2 - c);
    case AV_PIX_FMT_GBRP: {
        const int plane[3] = {2, 0, 1};
        return u8(plane[c], x, y, 1, 0);
    }
    default:
        ADD_FAILURE() << "no sampler";
        return 0;
    }
}

// 8-bit RGB: every component equals src + dst * (255 - alpha) / 255.
inline int count_rgb_mismatches(const qv_image *before, const qv_image *after, AVPixelFormat pix, RefOverlay &ov)
{
    int comps = pix == AV_PIX_FMT_BGRA ? 4 : 3;
    int bad = 0;
    const int ov_index[4] = {2, 1, 0, 3}; // R, G, B, A in BGRA memory order
    for (int y = 0; y < after->h; y++) {
        for (int x = 0; x < after->w; x++) {
            const uint8_t *o = ov.at(x, y);
            for (int c = 0; c < comps; c++) {
                int want = o[ov_index[c]] + sample(before, pix, c, x, y) * (255 - o[3]) / 255;
                bad += sample(after, pix, c, x, y) != want;
            }
        }
    }
    return bad;
}

struct YuvDeviation {
    int max_luma = 0, max_chroma = 0;
};

// YUV: the float blend of the converted 8-bit overlay (planes Y, U, V, A)
// with its alpha at chroma resolution, against the result; in the target's
// range (limited unless it says full), each side normalised the way the
// blender's unpackers do it.
// Pixels outside the dirty spans must be unchanged.
inline YuvDeviation yuv_deviation(const qv_image *before, const qv_image *after, AVPixelFormat pix,
                                  const qv_image *overlay, const qv_image *chroma_alpha,
                                  const std::function<bool(int x, int y)> &dirty)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(pix);
    bool full = before->params.repr.levels == QV_CSP_LEVELS_PC;
    // Black level (chroma: zero) and range of a component of the given depth.
    struct Level {
        double zero, range;
    };
    auto level = [&](int bits, bool chroma) {
        double s = 1 << (bits - 8);
        if (full)
            return Level{chroma ? 128 * s : 0, (1 << bits) - 1.0};
        return Level{(chroma ? 128 : 16) * s, (chroma ? 224 : 219) * s};
    };
    const Level vy = level(d->comp[0].depth, false), vc = level(d->comp[0].depth, true);
    const Level oy = level(8, false), oc = level(8, true);
    int cxs = d->log2_chroma_w, cys = d->log2_chroma_h;
    auto ov = [&](int pl, int x, int y) { return (double)overlay->planes[pl][(ptrdiff_t)y * overlay->stride[pl] + x]; };
    auto blend = [](const Level &v, const Level &o, double src, double dst, double a) {
        return v.zero + v.range * ((src - o.zero) / o.range + (dst - v.zero) / v.range * (1 - a));
    };
    YuvDeviation dev;
    for (int y = 0; y < after->h; y++) {
        for (int x = 0; x < after->w; x++) {
            bool blended = dirty(x, y);
            double a = ov(3, x, y) / 255;
            double dst = sample(before, pix, 0, x, y);
            double want = blended ? blend(vy, oy, ov(0, x, y), dst, a) : dst;
            dev.max_luma = std::max(dev.max_luma, (int)fabs(sample(after, pix, 0, x, y) - round(want)));
            if ((x & ((1 << cxs) - 1)) || (y & ((1 << cys) - 1)))
                continue;
            int cx = x >> cxs, cy = y >> cys;
            double ca = chroma_alpha ? chroma_alpha->planes[0][(ptrdiff_t)cy * chroma_alpha->stride[0] + cx] / 255.0
                                     : a;
            for (int c = 1; c < 3; c++) {
                double cd = sample(before, pix, c, x, y);
                double cw = blended ? blend(vc, oc, ov(c, cx, cy), cd, ca) : cd;
                dev.max_chroma = std::max(dev.max_chroma, (int)fabs(sample(after, pix, c, x, y) - round(cw)));
            }
        }
    }
    return dev;
}

// PSNR over the box between the result and ffmpeg's overlay filter of the
// same premultiplied overlay onto the same frame.
inline double psnr_against_ffmpeg(const qv_image *before, const qv_image *after, AVPixelFormat pix, RefOverlay &ov,
                                  const char *overlay_format)
{
    TempDir dir("qov-blend");
    std::string frame = dir.write("frame.raw", rawvideo_bytes(before));
    std::string overlay = dir.write("overlay.raw", std::string(ov.px.begin(), ov.px.end()));
    std::string size = size_arg(before->w, before->h);
    std::string name = av_get_pix_fmt_name(pix);
    std::string out = run_ffmpeg({"-f", "rawvideo", "-pix_fmt", name, "-s", size, "-i", frame, "-f", "rawvideo",
                                  "-pix_fmt", "bgra", "-s", size, "-i", overlay, "-filter_complex",
                                  std::string("[0][1]overlay=alpha=premultiplied:format=") + overlay_format,
                                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", name, "-"});
    qv_image *ref = qv_image_alloc(after->imgfmt, after->w, after->h);
    EXPECT_EQ(out.size(), rawvideo_bytes(after).size());
    image_from_raw(ref, out);
    std::array<int, 4> bb = ov.bbox();
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(pix);
    double peak = (1 << d->comp[0].depth) - 1, se = 0;
    long n = 0;
    const int comps = 3;
    for (int y = bb[1]; y < bb[3]; y++) {
        for (int x = bb[0]; x < bb[2]; x++) {
            for (int c = 0; c < comps; c++) {
                double e = sample(after, pix, c, x, y) - sample(ref, pix, c, x, y);
                se += e * e;
                n++;
            }
        }
    }
    ta_free(ref);
    double mse = n ? se / n : 0;
    return mse > 0 ? 10 * log10(peak * peak / mse) : 100;
}

// The target formats of the blending tests.
struct FormatCase {
    AVPixelFormat pix;
    const char *overlay_format; // of ffmpeg's overlay filter (8-bit paths)
    bool rgb8;
    double min_psnr; // over the OSD's box
};

inline const FormatCase formats[] = {
    {AV_PIX_FMT_YUV420P, "yuv420", false, 38}, {AV_PIX_FMT_NV12, "yuv420", false, 38},
    {AV_PIX_FMT_YUV444P10, "yuv444", false, 38}, {AV_PIX_FMT_P010, "yuv420", false, 38},
    {AV_PIX_FMT_RGB24, "rgb", true, 60}, {AV_PIX_FMT_BGRA, "rgb", true, 60},
    {AV_PIX_FMT_BGR0, "rgb", true, 60}, {AV_PIX_FMT_GBRP, "rgb", true, 60},
};

// Whether the blender visits pixel (x, y): inside a dirty span of its
// blend row.
inline bool dirty(const qv_draw_sub_cache *p, int x, int y)
{
    const draw_slice &s = p->slices[(size_t)(y / p->align_y * p->align_y) * p->s_w + x / SLICE_W];
    return x % SLICE_W >= s.x0 && x % SLICE_W < s.x1;
}

inline qv_image *target(AVPixelFormat pix, int w, int h)
{
    qv_image *img = qov_test::testsrc2_frame(pix, w, h);
    if (pix == AV_PIX_FMT_BGRA)
        img->params.repr.alpha = QV_ALPHA_PREMUL;
    return img;
}

} // namespace qov_test

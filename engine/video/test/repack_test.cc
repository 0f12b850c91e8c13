// Repacking: for every format that has a repacker, packing what was unpacked
// gives the same bytes, and unpacking agrees with libswscale converting to
// the same planar format; plus the named layouts and the float step.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "ta/ta.h"
#include "video/repack.h"

namespace {

constexpr int kW = 64, kH = 8;

// Random samples of each planar component within its significant bits.
void fill_planar(qv_image *img, std::mt19937 &rng)
{
    for (int p = 0; p < img->num_planes; p++) {
        const qv_imgfmt_comp_desc *c = nullptr;
        for (const qv_imgfmt_comp_desc &d : img->fmt.comps) {
            if (d.size && d.plane == p)
                c = &d;
        }
        ASSERT_NE(c, nullptr);
        int depth = c->size - abs(c->pad);
        int shift = c->pad > 0 ? c->pad : 0;
        int bytes = img->fmt.bpp[p] / 8;
        for (int y = 0; y < qv_image_plane_h(img, p); y++) {
            uint8_t *line = img->planes[p] + y * img->stride[p];
            for (int x = 0; x < qv_image_plane_w(img, p); x++) {
                uint32_t v = (uint32_t)((rng() & ((1ull << depth) - 1)) << shift);
                memcpy(line + x * bytes, &v, bytes); // little-endian host
            }
        }
    }
}

std::string plane_bytes(const qv_image *img, bool colour_only = false)
{
    std::string s;
    for (int p = 0; p < img->num_planes; p++) {
        if (colour_only && img->fmt.comps[3].size && img->fmt.comps[3].plane == p)
            continue;
        int line = qv_image_plane_bytes(img, p, 0, img->w);
        for (int y = 0; y < qv_image_plane_h(img, p); y++)
            s.append((const char *)img->planes[p] + y * img->stride[p], line);
    }
    return s;
}

void run(qv_repack *rp, qv_image *dst, qv_image *src)
{
    ASSERT_TRUE(repack_config_buffers(rp, 0, dst, 0, src, nullptr));
    for (int y = 0; y < src->h; y += qv_repack_get_align_y(rp))
        repack_line(rp, 0, y, 0, y, src->w);
}

// libswscale moves samples unchanged only between layouts of whole bytes:
// padded samples it rescales, XYZ it converts to RGB, and alpha it rounds
// through its generic path, so only the colour planes of unpadded formats
// are compared.
bool swscale_comparable(int packed, int planar)
{
    for (int fmt : {packed, planar}) {
        qv_imgfmt_desc d = qv_imgfmt_get_desc(fmt);
        if (d.flags & QV_FMTFLAG_XYZ)
            return false;
        for (const qv_imgfmt_comp_desc &c : d.comps) {
            if (c.pad)
                return false;
        }
    }
    return true;
}

bool sws_unpack_equal(int packed, int planar, qv_image *packed_img, const qv_image *unpacked)
{
    AVPixelFormat in = (AVPixelFormat)imgfmt2pixfmt(packed), out = (AVPixelFormat)imgfmt2pixfmt(planar);
    if (in < 0 || out < 0 || !sws_isSupportedInput(in) || !sws_isSupportedOutput(out))
        return true;
    SwsContext *sws = sws_getContext(kW, kH, in, kW, kH, out, SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr);
    qv_image *dst = qv_image_alloc(planar, kW, kH);
    sws_scale(sws, packed_img->planes, packed_img->stride, 0, kH, dst->planes, dst->stride);
    bool same = plane_bytes(dst, true) == plane_bytes(unpacked, true);
    sws_freeContext(sws);
    ta_free(dst);
    return same;
}

TEST(Repack, RoundTripEveryFormatAndAgreeWithSwscale)
{
    std::mt19937 rng(1234);
    int round_trips = 0, swscale_checked = 0;
    for (int fmt = 1001; fmt < IMGFMT_END; fmt++) {
        qv_repack *unpack = qv_repack_create_planar(fmt, false, 0);
        if (!unpack)
            continue;
        char name[16];
        SCOPED_TRACE(qv_imgfmt_to_name_buf(name, sizeof(name), fmt));
        qv_repack *pack = qv_repack_create_planar(fmt, true, 0);
        int planar = qv_repack_get_format_dst(unpack);
        if (!pack) {
            EXPECT_EQ(fmt, IMGFMT_PAL8); // the palette can only be unpacked
            ta_free(unpack);
            continue;
        }
        EXPECT_EQ(qv_repack_get_format_src(pack), planar);
        EXPECT_EQ(qv_repack_get_format_dst(pack), fmt);
        qv_image *y = qv_image_alloc(planar, kW, kH);
        qv_image *x = qv_image_alloc(fmt, kW, kH);
        qv_image *y2 = qv_image_alloc(planar, kW, kH);
        qv_image *x2 = qv_image_alloc(fmt, kW, kH);
        ASSERT_TRUE(y && x && y2 && x2);
        fill_planar(y, rng);
        run(pack, x, y);
        run(unpack, y2, x);
        run(pack, x2, y2);
        EXPECT_EQ(plane_bytes(x2), plane_bytes(x));
        round_trips++;
        int pf = imgfmt2pixfmt(fmt);
        if (pf >= 0 && imgfmt2pixfmt(planar) >= 0 && planar != fmt && swscale_comparable(fmt, planar)) {
            EXPECT_TRUE(sws_unpack_equal(fmt, planar, x, y2));
            swscale_checked++;
        }
        for (qv_image *img : {y, x, y2, x2})
            ta_free(img);
        ta_free(pack);
        ta_free(unpack);
    }
    EXPECT_GT(round_trips, 100);
    EXPECT_GT(swscale_checked, 20);
}

int planar_of(int fmt, int flags)
{
    qv_repack *rp = qv_repack_create_planar(fmt, false, flags);
    int res = rp ? qv_repack_get_format_dst(rp) : 0;
    ta_free(rp);
    return res;
}

TEST(Repack, NamedLayouts)
{
    EXPECT_EQ(planar_of(IMGFMT_PAL8, 0), pixfmt2imgfmt(AV_PIX_FMT_GBRAP));
    EXPECT_EQ(qv_repack_create_planar(IMGFMT_PAL8, true, 0), nullptr);
    EXPECT_EQ(planar_of(IMGFMT_RGB565, 0), IMGFMT_GBRP6);
    EXPECT_EQ(planar_of(IMGFMT_RGB565, REPACK_CREATE_ROUND_DOWN), IMGFMT_GBRP5);
    EXPECT_EQ(planar_of(IMGFMT_RGB565, REPACK_CREATE_EXPAND_8BIT), pixfmt2imgfmt(AV_PIX_FMT_GBRP));
    EXPECT_EQ(planar_of(pixfmt2imgfmt(AV_PIX_FMT_MONOBLACK), 0), IMGFMT_Y1);
    EXPECT_EQ(planar_of(pixfmt2imgfmt(AV_PIX_FMT_MONOBLACK), REPACK_CREATE_EXPAND_8BIT), IMGFMT_Y8);
    EXPECT_EQ(planar_of(IMGFMT_RGB30, 0), pixfmt2imgfmt(AV_PIX_FMT_GBRP10));

    // 0RGB and RGB0 write zero padding when packing.
    for (int fmt : {IMGFMT_0RGB, IMGFMT_RGB0}) {
        qv_repack *pack = qv_repack_create_planar(fmt, true, 0);
        qv_image *src = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_GBRP), 8, 1);
        qv_image *dst = qv_image_alloc(fmt, 8, 1);
        for (int p = 0; p < 3; p++)
            memset(src->planes[p], 0xff, 8);
        memset(dst->planes[0], 0x77, 32);
        run(pack, dst, src);
        EXPECT_EQ(dst->planes[0][fmt == IMGFMT_0RGB ? 0 : 3], 0);
        EXPECT_EQ(dst->planes[0][1], 0xff);
        for (qv_image *i : {src, dst})
            ta_free(i);
        ta_free(pack);
    }

    // Semi-planar V-then-U fills U from the second element.
    int nv21 = pixfmt2imgfmt(AV_PIX_FMT_NV21);
    qv_repack *rp = qv_repack_create_planar(nv21, false, 0);
    qv_image *src = qv_image_alloc(nv21, 4, 2), *dst = qv_image_alloc(IMGFMT_420P, 4, 2);
    memset(src->planes[0], 1, 4);
    memset(src->planes[0] + src->stride[0], 1, 4);
    src->planes[1][0] = 200; // V
    src->planes[1][1] = 100; // U
    bool passthrough[4] = {true, true, true, true};
    ASSERT_TRUE(repack_config_buffers(rp, 0, dst, 0, src, passthrough));
    EXPECT_TRUE(passthrough[0]);
    EXPECT_FALSE(passthrough[1]);
    EXPECT_FALSE(passthrough[2]);
    memset(dst->planes[0], 9, 4);
    repack_line(rp, 0, 0, 0, 0, 4);
    EXPECT_EQ(dst->planes[1][0], 100);
    EXPECT_EQ(dst->planes[2][0], 200);
    EXPECT_EQ(dst->planes[0][0], 9); // handed through by the caller, not copied
    for (qv_image *i : {src, dst})
        ta_free(i);
    ta_free(rp);

    // Big-endian 16-bit planar: the little-endian twin and a byte swap step.
    int be = pixfmt2imgfmt(AV_PIX_FMT_YUV420P16BE);
    qv_repack *swap = qv_repack_create_planar(be, false, 0);
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(qv_repack_get_format_dst(swap), pixfmt2imgfmt(AV_PIX_FMT_YUV420P16LE));
    qv_image *bsrc = qv_image_alloc(be, 2, 2), *bdst = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_YUV420P16LE), 2, 2);
    bsrc->planes[0][0] = 0x01;
    bsrc->planes[0][1] = 0x02;
    run(swap, bdst, bsrc);
    EXPECT_EQ(((uint16_t *)bdst->planes[0])[0], 0x0102);
    qv_repack *swapf = qv_repack_create_planar(be, false, REPACK_CREATE_PLANAR_F32);
    ASSERT_NE(swapf, nullptr);
    EXPECT_EQ(qv_imgfmt_get_component_type(qv_repack_get_format_dst(swapf)), QV_COMPONENT_TYPE_FLOAT);
    for (qv_image *i : {bsrc, bdst})
        ta_free(i);
    ta_free(swap);
    ta_free(swapf);
}

TEST(Repack, FloatPlanes)
{
    qv_repack *un = qv_repack_create_planar(IMGFMT_NV12, false, REPACK_CREATE_PLANAR_F32);
    qv_repack *pa = qv_repack_create_planar(IMGFMT_NV12, true, REPACK_CREATE_PLANAR_F32);
    ASSERT_TRUE(un && pa);
    int ffmt = qv_repack_get_format_dst(un);
    EXPECT_EQ(ffmt, IMGFMT_420PF);
    qv_image *src = qv_image_alloc(IMGFMT_NV12, 4, 2), *f = qv_image_alloc(ffmt, 4, 2);
    qv_image *back = qv_image_alloc(IMGFMT_NV12, 4, 2);
    src->params.repr.sys = back->params.repr.sys = QV_CSP_BT_709;
    src->params.repr.levels = back->params.repr.levels = QV_CSP_LEVELS_TV;
    uint8_t luma[4] = {16, 235, 126, 0};
    memcpy(src->planes[0], luma, 4);
    memcpy(src->planes[0] + src->stride[0], luma, 4);
    src->planes[1][0] = 128;
    src->planes[1][1] = 240;
    run(un, f, src);
    float *fy = (float *)f->planes[0];
    EXPECT_NEAR(fy[0], 0, 1e-6);
    EXPECT_NEAR(fy[1], 1, 1e-6);
    EXPECT_NEAR(fy[2], (126 - 16) / 219.0, 1e-6);
    EXPECT_NEAR(((float *)f->planes[1])[0], 0, 1e-6);
    EXPECT_NEAR(((float *)f->planes[2])[0], (240 - 128) / 224.0, 1e-6);
    fy[3] = -0.5f;
    fy[2] = 2.0f;
    run(pa, back, f);
    EXPECT_EQ(back->planes[0][0], 16);
    EXPECT_EQ(back->planes[0][1], 235);
    EXPECT_EQ(back->planes[0][2], 255); // clamped above
    EXPECT_EQ(back->planes[0][3], 0);   // clamped below
    EXPECT_EQ(back->planes[1][1], 240);
    for (qv_image *i : {src, f, back})
        ta_free(i);
    ta_free(un);
    ta_free(pa);
}

}  // namespace

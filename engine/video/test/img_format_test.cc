// Image format descriptors, names and libav numbers: one table over every
// libav pixel format against libavutil's own descriptors, and the formats
// whose layout the engine defines itself.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "ta/ta.h"
#include "video/img_format.h"

namespace {

std::string name_of(int fmt)
{
    char buf[16];
    return qv_imgfmt_to_name_buf(buf, sizeof(buf), fmt);
}

// Average bits per pixel of a descriptor, as libav's padded count.
int desc_bits_per_pixel(const qv_imgfmt_desc &d)
{
    int bits = 0;
    for (int p = 0; p < d.num_planes; p++)
        bits += (d.bpp[p] * 4) >> (d.xs[p] + d.ys[p]);
    return bits / 4;
}

TEST(ImageFormat, EveryLibavFormatMatchesLibavDescriptor)
{
    int checked = 0, with_comps = 0;
    for (const AVPixFmtDescriptor *pd = av_pix_fmt_desc_next(nullptr); pd; pd = av_pix_fmt_desc_next(pd)) {
        AVPixelFormat pixfmt = av_pix_fmt_desc_get_id(pd);
        SCOPED_TRACE(pd->name);
        int fmt = pixfmt2imgfmt(pixfmt);
        ASSERT_NE(fmt, 0);
        EXPECT_EQ(imgfmt2pixfmt(fmt) == pixfmt || pixfmt == AV_PIX_FMT_YUVJ444P || pixfmt == AV_PIX_FMT_YUVJ420P,
                  true);
        qv_imgfmt_desc d = qv_imgfmt_get_desc(fmt);
        ASSERT_EQ(d.id, fmt);
        checked++;
        EXPECT_EQ(d.chroma_xs, pd->log2_chroma_w);
        EXPECT_EQ(d.chroma_ys, pd->log2_chroma_h);
        EXPECT_EQ(!!(d.flags & QV_FMTFLAG_HW), !!(pd->flags & AV_PIX_FMT_FLAG_HWACCEL));
        EXPECT_EQ(!!(d.flags & QV_FMTFLAG_ALPHA), !!(pd->flags & AV_PIX_FMT_FLAG_ALPHA));
        EXPECT_EQ(!!(d.flags & QV_FMTFLAG_FLOAT), !!(pd->flags & AV_PIX_FMT_FLAG_FLOAT));
        if (pd->flags & AV_PIX_FMT_FLAG_HWACCEL) {
            EXPECT_EQ(d.num_planes, 0);
            EXPECT_EQ(d.flags & QV_FMTFLAG_COLOR_MASK, 0);
            continue;
        }
        int cls = d.flags & QV_FMTFLAG_COLOR_MASK;
        EXPECT_TRUE(cls == QV_FMTFLAG_YUV || cls == QV_FMTFLAG_RGB || cls == QV_FMTFLAG_XYZ);
        if (pd->flags & AV_PIX_FMT_FLAG_RGB) {
            EXPECT_EQ(cls, QV_FMTFLAG_RGB);
        }
        EXPECT_EQ(d.num_planes, av_pix_fmt_count_planes(pixfmt));
        if (d.flags & QV_FMTFLAG_PAL8 || av_get_padded_bits_per_pixel(pd) > 127 * 4)
            continue;
        EXPECT_EQ(desc_bits_per_pixel(d), av_get_padded_bits_per_pixel(pd));
        if (pd->comp[0].depth > 8 && !(pd->flags & AV_PIX_FMT_FLAG_BITSTREAM)) {
            EXPECT_EQ(!!(d.flags & QV_FMTFLAG_BE) && !(d.flags & QV_FMTFLAG_LE), !!(pd->flags & AV_PIX_FMT_FLAG_BE));
        }
        // rgb8's libav descriptor gives R 2 bits and B 3, the reverse of
        // its 3:3:2 layout; the engine describes what the bytes hold.
        if (!(d.flags & QV_FMTFLAG_COMPS) || pixfmt == AV_PIX_FMT_RGB8)
            continue;
        with_comps++;
        // Each libav component is described with its plane and significant depth.
        bool alpha = pd->flags & AV_PIX_FMT_FLAG_ALPHA;
        for (int c = 0; c < pd->nb_components; c++) {
            int slot = (alpha && c == pd->nb_components - 1) ? 3 : c;
            const qv_imgfmt_comp_desc &cd = d.comps[slot];
            EXPECT_EQ(cd.plane, pd->comp[c].plane) << "component " << c;
            EXPECT_EQ(cd.size - abs(cd.pad), pd->comp[c].depth) << "component " << c;
        }
    }
    EXPECT_GT(checked, 150);
    EXPECT_GT(with_comps, 100);
}

TEST(ImageFormat, NamedLayouts)
{
    qv_imgfmt_desc nv12 = qv_imgfmt_get_desc(IMGFMT_NV12);
    EXPECT_TRUE(nv12.flags & QV_FMTFLAG_SEMIPLANAR_YUV);
    EXPECT_EQ(nv12.bpp[0], 8);
    EXPECT_EQ(nv12.bpp[1], 16);

    qv_imgfmt_desc p010 = qv_imgfmt_get_desc(IMGFMT_P010);
    EXPECT_EQ(p010.comps[0].size, 16);
    EXPECT_EQ(p010.comps[0].pad, 6);
    EXPECT_EQ(p010.comps[1].pad, 6);

    qv_imgfmt_desc uyvy = qv_imgfmt_get_desc(IMGFMT_UYVY);
    EXPECT_TRUE(uyvy.flags & QV_FMTFLAG_PACKED_SUBSAMPLED);
    EXPECT_EQ(uyvy.align_x, 2);
    EXPECT_EQ(uyvy.bpp[0], 16);
    uint8_t luma[4] = {};
    ASSERT_TRUE(qv_imgfmt_get_packed_yuv_locations(IMGFMT_UYVY, luma));
    EXPECT_EQ(luma[0], 8);
    EXPECT_EQ(luma[1], 24);
    qv_regular_imgfmt reg;
    EXPECT_FALSE(qv_get_regular_imgfmt(&reg, IMGFMT_UYVY));

    qv_imgfmt_desc rgb565 = qv_imgfmt_get_desc(IMGFMT_RGB565);
    EXPECT_TRUE(rgb565.flags & QV_FMTFLAG_COMPS);
    EXPECT_FALSE(rgb565.flags & QV_FMTFLAG_BYTE_COMPS);
    EXPECT_TRUE(rgb565.flags & QV_FMTFLAG_LE);
    EXPECT_FALSE(rgb565.flags & QV_FMTFLAG_BE);
    EXPECT_EQ(rgb565.comps[0].offset, 11);
    EXPECT_EQ(rgb565.comps[0].size, 5);
    EXPECT_EQ(rgb565.comps[1].offset, 5);
    EXPECT_EQ(rgb565.comps[1].size, 6);
    EXPECT_EQ(rgb565.comps[2].offset, 0);
    EXPECT_EQ(rgb565.comps[2].size, 5);

    qv_imgfmt_desc pal8 = qv_imgfmt_get_desc(IMGFMT_PAL8);
    EXPECT_EQ(pal8.flags & (QV_FMTFLAG_RGB | QV_FMTFLAG_PAL8 | QV_FMTFLAG_COMPS), QV_FMTFLAG_RGB | QV_FMTFLAG_PAL8);
    EXPECT_EQ(qv_imgfmt_get_forced_csp(IMGFMT_PAL8), QV_CSP_RGB);

    qv_imgfmt_desc vt = qv_imgfmt_get_desc(IMGFMT_VIDEOTOOLBOX);
    EXPECT_EQ(vt.flags, QV_FMTFLAG_HW | QV_FMTFLAG_LE | QV_FMTFLAG_BE);
    EXPECT_EQ(vt.num_planes, 0);
    EXPECT_EQ(vt.align_x, 1);
    EXPECT_EQ(qv_imgfmt_desc_get_num_comps(&vt), 0);
    EXPECT_EQ(qv_imgfmt_get_forced_csp(IMGFMT_VIDEOTOOLBOX), QV_CSP_AUTO);
    EXPECT_EQ(qv_imgfmt_get_component_type(IMGFMT_VIDEOTOOLBOX), 0);
    EXPECT_EQ(imgfmt2pixfmt(IMGFMT_VIDEOTOOLBOX), AV_PIX_FMT_VIDEOTOOLBOX);
    EXPECT_EQ(name_of(IMGFMT_VIDEOTOOLBOX), "videotoolbox");

    EXPECT_EQ(qv_imgfmt_get_desc(IMGFMT_VDPAU_OUTPUT).flags, QV_FMTFLAG_HW | QV_FMTFLAG_RGB | QV_FMTFLAG_LE);
}

TEST(ImageFormat, OwnFormats)
{
    qv_imgfmt_desc yap8 = qv_imgfmt_get_desc(IMGFMT_YAP8);
    EXPECT_EQ(yap8.num_planes, 2);
    EXPECT_EQ(yap8.bpp[0], 8);
    EXPECT_EQ(yap8.bpp[1], 8);
    int want = QV_FMTFLAG_ALPHA | QV_FMTFLAG_GRAY | QV_FMTFLAG_BYTE_COMPS | QV_FMTFLAG_PLANAR_YUV;
    EXPECT_EQ(yap8.flags & want, want);
    qv_regular_imgfmt reg;
    ASSERT_TRUE(qv_get_regular_imgfmt(&reg, IMGFMT_YAP8));
    EXPECT_EQ(reg.component_type, QV_COMPONENT_TYPE_UINT);
    EXPECT_EQ(reg.component_size, 1);
    EXPECT_EQ(reg.planes[0].components[0], 1);
    EXPECT_EQ(reg.planes[1].components[0], 4);
    EXPECT_EQ(qv_find_regular_imgfmt(&reg), IMGFMT_YAP8);

    qv_imgfmt_desc y1 = qv_imgfmt_get_desc(IMGFMT_Y1);
    EXPECT_TRUE(y1.flags & QV_FMTFLAG_RGB);
    EXPECT_EQ(y1.comps[0].pad, -7);
    EXPECT_EQ(qv_imgfmt_get_forced_csp(IMGFMT_Y1), QV_CSP_RGB);
    ASSERT_TRUE(qv_get_regular_imgfmt(&reg, IMGFMT_Y1));
    EXPECT_EQ(reg.component_pad, -7);

    qv_imgfmt_desc gbrp3 = qv_imgfmt_get_desc(IMGFMT_GBRP3);
    EXPECT_EQ(gbrp3.num_planes, 3);
    EXPECT_TRUE(gbrp3.flags & QV_FMTFLAG_PLANAR_RGB);
    ASSERT_TRUE(qv_get_regular_imgfmt(&reg, IMGFMT_GBRP3));
    EXPECT_EQ(reg.planes[0].components[0], 2);
    EXPECT_EQ(reg.planes[1].components[0], 3);
    EXPECT_EQ(reg.planes[2].components[0], 1);

    qv_imgfmt_desc f420 = qv_imgfmt_get_desc(IMGFMT_420PF);
    EXPECT_EQ(f420.flags & QV_FMTFLAG_TYPE_MASK, QV_FMTFLAG_FLOAT);
    EXPECT_EQ(f420.bpp[0], 32);
    EXPECT_EQ(f420.xs[1], 1);
    EXPECT_EQ(f420.ys[2], 1);
    EXPECT_EQ(imgfmt2pixfmt(IMGFMT_420PF), AV_PIX_FMT_NONE);
}

TEST(ImageFormat, NumbersAndNames)
{
    for (int fmt : {0, 1027, 1556, IMGFMT_AVPIXFMT_START + AV_PIX_FMT_YUV444P}) {
        SCOPED_TRACE(fmt);
        EXPECT_EQ(qv_imgfmt_get_desc(fmt).id, 0);
        EXPECT_EQ(name_of(fmt), "unknown");
        EXPECT_EQ(imgfmt2pixfmt(fmt), -1);
    }
    EXPECT_EQ(pixfmt2imgfmt(AV_PIX_FMT_YUVJ444P), IMGFMT_444P);
    EXPECT_EQ(pixfmt2imgfmt(AV_PIX_FMT_YUVJ420P), IMGFMT_420P);
    EXPECT_EQ(imgfmt2pixfmt(IMGFMT_444P), AV_PIX_FMT_YUV444P);
    EXPECT_EQ(imgfmt2pixfmt(IMGFMT_420P), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(pixfmt2imgfmt(-1), 0);

    EXPECT_EQ(name_of(IMGFMT_Y16), "gray16");
    EXPECT_EQ(qv_imgfmt_from_name(bstr0("gray16")), IMGFMT_Y16);
    EXPECT_EQ(name_of(pixfmt2imgfmt(AV_PIX_FMT_GRAY16BE)), "gray16be");
    EXPECT_EQ(qv_imgfmt_from_name(bstr0("gray16be")), IMGFMT_AVPIXFMT_START + AV_PIX_FMT_GRAY16BE);
    EXPECT_EQ(qv_imgfmt_from_name(bstr0("yap8")), IMGFMT_YAP8);
    EXPECT_EQ(qv_imgfmt_from_name(bstr0("none")), 0);
    EXPECT_EQ(qv_imgfmt_from_name(bstr0("")), 0);
    EXPECT_EQ(qv_find_other_endian(IMGFMT_Y16), IMGFMT_AVPIXFMT_START + AV_PIX_FMT_GRAY16BE);
    EXPECT_EQ(qv_find_other_endian(IMGFMT_YAP16), 0);

    char **list = qv_imgfmt_name_list();
    bool has_vt = false, has_unknown = false;
    for (int n = 0; list[n]; n++) {
        has_vt |= std::string(list[n]) == "videotoolbox";
        has_unknown |= std::string(list[n]) == "unknown";
    }
    EXPECT_TRUE(has_vt);
    EXPECT_FALSE(has_unknown);
    ta_free(list);
}

TEST(ImageFormat, SelectBest)
{
    int one[] = {IMGFMT_NV12};
    EXPECT_EQ(qv_imgfmt_select_best_list(one, 1, IMGFMT_BGRA), IMGFMT_NV12);
    EXPECT_EQ(qv_imgfmt_select_best_list(one, 0, IMGFMT_BGRA), 0);
    int two[] = {IMGFMT_Y8, IMGFMT_444P};
    EXPECT_EQ(qv_imgfmt_select_best_list(two, 2, IMGFMT_420P), IMGFMT_444P);
}

}  // namespace

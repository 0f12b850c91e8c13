// Image formats described as libplacebo plane data, and which of them a
// real libplacebo GPU can take.
#include "video/out/gpu_next/planes.h"

extern "C" {
#include <libavutil/pixfmt.h>
}
#include <gtest/gtest.h>

#include <vector>

#include "video/img_format.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

struct PlaneCase {
    const char *name;
    int imgfmt;
    std::vector<std::vector<int>> sizes, pads, maps; // per plane, per component
    struct pl_bit_encoding bits;
    std::vector<size_t> strides; // bytes per pixel of each plane
};

TEST(GpuNextPlanes, DescribesPlanesComponentsAndBitEncoding)
{
    const PlaneCase cases[] = {
        {"nv12", IMGFMT_NV12, {{8}, {8, 8}}, {{0}, {0, 0}}, {{0}, {1, 2}}, {8, 8, 0}, {1, 2}},
        {"p010", IMGFMT_P010, {{16}, {16, 16}}, {{0}, {0, 0}}, {{0}, {1, 2}}, {16, 10, 6}, {2, 4}},
        {"yuv420p10", pixfmt2imgfmt(AV_PIX_FMT_YUV420P10LE), {{16}, {16}, {16}}, {{0}, {0}, {0}}, {{0}, {1}, {2}},
         {16, 10, 0}, {2, 2, 2}},
        {"bgr0", IMGFMT_BGR0, {{8, 8, 8}}, {{0, 0, 0}}, {{2, 1, 0}}, {8, 8, 0}, {4}},
        {"rgba", IMGFMT_RGBA, {{8, 8, 8, 8}}, {{0, 0, 0, 0}}, {{0, 1, 2, 3}}, {8, 8, 0}, {4}},
    };
    for (const PlaneCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct pl_plane_data data[4];
        struct pl_bit_encoding bits = {};
        ASSERT_EQ(plane_data_from_imgfmt(data, &bits, c.imgfmt, false), (int)c.sizes.size());
        for (size_t p = 0; p < c.sizes.size(); p++) {
            EXPECT_EQ(data[p].type, PL_FMT_UNORM);
            for (size_t i = 0; i < c.sizes[p].size(); i++) {
                EXPECT_EQ(data[p].component_size[i], c.sizes[p][i]) << p << "/" << i;
                EXPECT_EQ(data[p].component_pad[i], c.pads[p][i]) << p << "/" << i;
                EXPECT_EQ(data[p].component_map[i], c.maps[p][i]) << p << "/" << i;
            }
            if (c.sizes[p].size() < 4) {
                EXPECT_EQ(data[p].component_size[c.sizes[p].size()], 0);
            }
            EXPECT_EQ(data[p].pixel_stride, c.strides[p]);
        }
        EXPECT_TRUE(pl_bit_encoding_equal(&bits, &c.bits))
            << bits.sample_depth << " " << bits.color_depth << " " << bits.bit_shift;
        ASSERT_EQ(plane_data_from_imgfmt(data, nullptr, c.imgfmt, true), (int)c.sizes.size());
        EXPECT_EQ(data[0].type, PL_FMT_UINT);
    }
}

TEST(GpuNextPlanes, RefusesPaletteForeignEndianFloatYuvAndHardwareFormats)
{
    const int refused[] = {IMGFMT_PAL8, pixfmt2imgfmt(AV_PIX_FMT_YUV420P10BE), IMGFMT_420PF, IMGFMT_444PF,
                           IMGFMT_VIDEOTOOLBOX, IMGFMT_NONE};
    for (int fmt : refused) {
        struct pl_plane_data data[4];
        EXPECT_EQ(plane_data_from_imgfmt(data, nullptr, fmt, false), 0) << fmt;
    }
    // Float RGB is described, as float data.
    struct pl_plane_data data[4];
    ASSERT_EQ(plane_data_from_imgfmt(data, nullptr, pixfmt2imgfmt(AV_PIX_FMT_GBRPF32LE), true), 3);
    EXPECT_EQ(data[0].type, PL_FMT_FLOAT);
}

TEST(GpuNextPlanes, FormatsFoundOnARealGpu)
{
    qov_test::LogCapture capture(QV_MSGL_DEBUG);
    pl_test::PlGpu gpu(capture.log);
    ASSERT_TRUE(gpu.ok());
    for (int fmt : {IMGFMT_NV12, IMGFMT_420P, IMGFMT_P010, IMGFMT_BGR0, IMGFMT_RGBA})
        EXPECT_TRUE(gpu_next_plane_formats_found(gpu.gpu(), fmt)) << fmt;
    for (int fmt : {IMGFMT_PAL8, IMGFMT_420PF, IMGFMT_VIDEOTOOLBOX})
        EXPECT_FALSE(gpu_next_plane_formats_found(gpu.gpu(), fmt)) << fmt;
}

} // namespace

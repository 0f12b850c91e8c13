// The "sw" render backend: target checks (missing parameters, strides,
// formats it cannot write, sizes below one pixel), black before any video,
// and a stride-only change that keeps the scaler set up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/out/render_backend.h"
#include "video/out/render_sw.h"
#include "video/out/test/render_fixture.h"

namespace {

using qov_test::frame_of;
using qov_test::RenderFixture;
using qov_test::SwClient;

constexpr int kW = 64, kH = 48;

// The RGB bytes of every pixel are zero.
bool all_black(const std::vector<uint8_t> &mem, size_t stride)
{
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            const uint8_t *px = &mem[y * stride + x * 4];
            if (px[0] || px[1] || px[2])
                return false;
        }
    }
    return true;
}

TEST(RenderSw, TargetChecksAndBlackBeforeVideo)
{
    struct {
        const char *name;
        const char *format;
        long stride_delta; // against width x 4
        qov_render_param_type left_out;
        int result;
    } cases[] = {
        {"32-bit target, stride one byte short", "bgr0", -1, QOV_RENDER_PARAM_INVALID, QOV_ERROR_INVALID_PARAMETER},
        {"stride not a multiple of the pixel size", "bgr0", 2, QOV_RENDER_PARAM_INVALID, QOV_ERROR_INVALID_PARAMETER},
        {"no target memory", "bgr0", 0, QOV_RENDER_PARAM_SW_POINTER, QOV_ERROR_INVALID_PARAMETER},
        {"no stride", "bgr0", 0, QOV_RENDER_PARAM_SW_STRIDE, QOV_ERROR_INVALID_PARAMETER},
        {"no size", "bgr0", 0, QOV_RENDER_PARAM_SW_SIZE, QOV_ERROR_INVALID_PARAMETER},
        {"planar YUV target", "yuv420p", 0, QOV_RENDER_PARAM_INVALID, QOV_ERROR_UNSUPPORTED},
        {"palette target", "pal8", 0, QOV_RENDER_PARAM_INVALID, QOV_ERROR_UNSUPPORTED},
        {"grey target", "gray", 0, QOV_RENDER_PARAM_INVALID, QOV_ERROR_UNSUPPORTED},
        {"unknown format name", "nonsense", 0, QOV_RENDER_PARAM_INVALID, QOV_ERROR_UNSUPPORTED},
        {"bgr0, packed rows", "bgr0", 0, QOV_RENDER_PARAM_INVALID, 0},
        {"rgba, padded rows", "rgba", 16, QOV_RENDER_PARAM_INVALID, 0},
    };
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        int size[2] = {kW, kH};
        size_t stride = (size_t)(kW * 4 + c.stride_delta);
        std::vector<uint8_t> mem(stride * kH + 64, 0x55);
        std::vector<qov_render_param> params = {
            {QOV_RENDER_PARAM_SW_SIZE, size},
            {QOV_RENDER_PARAM_SW_FORMAT, (void *)c.format},
            {QOV_RENDER_PARAM_SW_STRIDE, &stride},
            {QOV_RENDER_PARAM_SW_POINTER, mem.data()},
        };
        std::erase_if(params, [&](const qov_render_param &p) { return p.type == c.left_out; });
        params.push_back({QOV_RENDER_PARAM_INVALID, nullptr});
        EXPECT_EQ(qov_render_context_render(f.rc, params.data()), c.result);
        if (c.result < 0) {
            EXPECT_EQ(mem, std::vector<uint8_t>(mem.size(), 0x55)); // nothing written
        } else {
            EXPECT_TRUE(all_black(mem, stride));
        }
    }
}

// A 4:2:0 picture of three flat planes.
qv_image *flat_picture()
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, kW, kH);
    img->params.p_w = img->params.p_h = 1;
    qv_image_params_guess_csp(&img->params);
    for (int p = 0; p < 3; p++)
        memset_pic(img->planes[p], 40 + 60 * p, qv_image_plane_w(img, p), qv_image_plane_h(img, p), img->stride[p]);
    return img;
}

// Opens the output and shows `img` on it; false when it did not arrive.
bool show(RenderFixture &f, SwClient &c, qv_image *img)
{
    if (!f.open_vo() || f.configure(kW, kH) != 0)
        return false;
    int seen = c.update_count();
    vo_queue_frame(f.v, frame_of(img, qv_time_ns()));
    return c.wait_update(seen);
}

// A minimised window's size (zero or negative in either direction) is
// refused without touching the memory, and the next valid target renders.
TEST(RenderSw, EmptyOrNegativeTargetSizesAreRefused)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, kW, kH);
    qv_image *img = flat_picture();
    ASSERT_TRUE(show(f, c, img));
    const int sizes[][2] = {{0, kH}, {kW, 0}, {0, 0}, {kW, -kH}, {-kW, kH}};
    for (auto &sz : sizes) {
        SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
        c.size[0] = sz[0];
        c.size[1] = sz[1];
        EXPECT_EQ(c.render(), QOV_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(c.mem, std::vector<uint8_t>(c.mem.size(), 0x55));
    }
    c.size[0] = kW;
    c.size[1] = kH;
    ASSERT_EQ(c.render(), 0);
    EXPECT_TRUE(c.picture() == qov_test::sws_reference(f.env.global, img, kW, kH));
    ta_free(img);
}

TEST(RenderSw, StrideOnlyChangeKeepsTheScaler)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, kW, kH);
    qv_image *img = flat_picture();
    ASSERT_TRUE(show(f, c, img));
    ASSERT_EQ(c.render(), 0);
    std::string want = qov_test::sws_reference(f.env.global, img, kW, kH);
    EXPECT_TRUE(c.picture() == want);
    int configured = render_sw_configurations(f.rc->renderer);
    // The same target with wider rows: redrawn without setting up again.
    c.stride = kW * 4 + 32;
    c.mem.assign(c.stride * kH, 0x55);
    ASSERT_EQ(c.render(), 0);
    EXPECT_TRUE(c.picture() == want);
    EXPECT_EQ(render_sw_configurations(f.rc->renderer), configured);
    // Another size or format sets the scaler up again.
    c.size[0] = kW / 2;
    ASSERT_EQ(c.render(), 0);
    EXPECT_EQ(render_sw_configurations(f.rc->renderer), configured + 1);
    snprintf(c.format, sizeof(c.format), "rgb0");
    ASSERT_EQ(c.render(), 0);
    EXPECT_EQ(render_sw_configurations(f.rc->renderer), configured + 2);
    ta_free(img);
}

} // namespace

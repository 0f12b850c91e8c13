// The interop framework over a CGL context: what each value of the interop
// option loads at start and on demand (with the device registry it fills),
// the option's validators, the name look-ups, and a mapper whose mapping
// fails holding nothing.
#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>

#include <string>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include "filters/hwdec_devices.h"
#include "options/m_option.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/opengl/test/cgl_gpu.h"
#include "video/vt_frames.h"

namespace qov_test {
namespace {

struct HwdecFixture {
    LogCapture capture{QV_MSGL_V};
    CglGpu gpu{capture.log, &capture.global};
    qv_hwdec_devices *devs = hwdec_devices_create();
    ra_hwdec_ctx ctx = {.log = capture.log, .global = &capture.global, .ra_ctx = &gpu.ctx};

    ~HwdecFixture()
    {
        gpu.make_current();
        ra_hwdec_ctx_uninit(&ctx);
        hwdec_devices_destroy(devs);
    }
    std::string device_names()
    {
        char *names = hwdec_devices_get_names(devs);
        std::string res = names ? names : "";
        ta_free(names);
        return res;
    }
};

TEST(HwdecFramework, InteropOptionAtStartAndOnDemand)
{
    struct Case {
        const char *option;
        bool load_all_by_default;
        int loaded_at_start;
        bool loading_done;
        int loaded_on_demand;  // after a request for IMGFMT_VIDEOTOOLBOX
        bool probing;
    } cases[] = {
        {"no", true, 0, true, 0, false},
        {"no", false, 0, true, 0, false},
        {"auto", true, 1, true, 1, true},
        {"", true, 1, true, 1, true},
        {nullptr, true, 1, true, 1, true},
        {"auto", false, 0, false, 1, true},
        {nullptr, false, 0, false, 1, true},
        {"all", false, 1, true, 1, true},
        {"videotoolbox", false, 1, true, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option ? c.option : "(none)") + (c.load_all_by_default ? " all" : " none"));
        HwdecFixture f;
        ASSERT_TRUE(f.gpu.ok());
        ra_hwdec_ctx_init(&f.ctx, f.devs, c.option, c.load_all_by_default);
        EXPECT_EQ(f.ctx.num_hwdecs, c.loaded_at_start);
        EXPECT_EQ(f.ctx.loading_done, c.loading_done);
        EXPECT_EQ(f.device_names(), c.loaded_at_start ? "videotoolbox" : "");
        hwdec_imgfmt_request request = {.imgfmt = IMGFMT_VIDEOTOOLBOX, .probing = true};
        ra_hwdec_ctx_load_fmt(&f.ctx, f.devs, &request);
        ASSERT_EQ(f.ctx.num_hwdecs, c.loaded_on_demand);
        EXPECT_EQ(f.device_names(), c.loaded_on_demand ? "videotoolbox" : "");
        if (c.loaded_on_demand) {
            EXPECT_EQ(ra_hwdec_get(&f.ctx, IMGFMT_VIDEOTOOLBOX), f.ctx.hwdecs[0]);
            EXPECT_EQ(f.ctx.hwdecs[0]->probing, c.probing);
            // The registered device is the engine's VideoToolbox device.
            qv_hwdec_ctx *dev = hwdec_devices_get_by_imgfmt_and_type(f.devs, IMGFMT_VIDEOTOOLBOX,
                                                                     AV_HWDEVICE_TYPE_VIDEOTOOLBOX);
            ASSERT_NE(dev, nullptr);
            EXPECT_TRUE(qv_vt_device_is_vt(dev->av_device_ref));
        } else {
            EXPECT_EQ(ra_hwdec_get(&f.ctx, IMGFMT_VIDEOTOOLBOX), nullptr);
        }
        EXPECT_EQ(ra_hwdec_get(&f.ctx, IMGFMT_NV12), nullptr);
    }
}

TEST(HwdecFramework, LoadingTwiceLoadsOnce)
{
    HwdecFixture f;
    ASSERT_TRUE(f.gpu.ok());
    ra_hwdec_ctx_init(&f.ctx, f.devs, "all", false);
    ra_hwdec_ctx_init(&f.ctx, f.devs, "all", false);
    ra_hwdec_ctx_init(&f.ctx, f.devs, "videotoolbox", false);
    EXPECT_EQ(f.ctx.num_hwdecs, 1);
    EXPECT_EQ(f.device_names(), "videotoolbox");
    // On demand for every format, after everything was loaded: nothing more.
    hwdec_imgfmt_request all = {};
    ra_hwdec_ctx_load_fmt(&f.ctx, f.devs, &all);
    EXPECT_EQ(f.ctx.num_hwdecs, 1);
    f.capture.text();
    // Loading on demand, twice, before anything was loaded.
    HwdecFixture g;
    ra_hwdec_ctx_init(&g.ctx, g.devs, "auto", false);
    hwdec_imgfmt_request vt = {.imgfmt = IMGFMT_VIDEOTOOLBOX, .probing = false};
    ra_hwdec_ctx_load_fmt(&g.ctx, g.devs, &vt);
    ra_hwdec_ctx_load_fmt(&g.ctx, g.devs, &vt);
    EXPECT_EQ(g.ctx.num_hwdecs, 1);
    EXPECT_FALSE(g.ctx.loading_done);
    std::string log = g.capture.text();
    EXPECT_NE(log.find("v: Loading hwdec drivers for format: 'videotoolbox'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("v: Loading hwdec driver 'videotoolbox'\n"), std::string::npos) << log;
    // Format 0 loads all and ends loading.
    ra_hwdec_ctx_load_fmt(&g.ctx, g.devs, &all);
    EXPECT_TRUE(g.ctx.loading_done);
    EXPECT_EQ(g.ctx.num_hwdecs, 1);
    EXPECT_NE(g.capture.text().find("v: Loading hwdec drivers for all formats\n"), std::string::npos);
}

TEST(HwdecFramework, OptionValidators)
{
    struct Case {
        const char *value;
        int full, drivers_only;
    } cases[] = {
        {"", 1, 1},
        {"videotoolbox", 1, 1},
        {"auto", 1, OPT_ERR_INVALID},
        {"all", 1, OPT_ERR_INVALID},
        {"no", 1, OPT_ERR_INVALID},
        {"vaapi", OPT_ERR_INVALID, OPT_ERR_INVALID},
        {"help", OPT_EXIT, OPT_EXIT},
    };
    LogCapture capture{QV_MSGL_INFO};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const char *value = c.value;
        EXPECT_EQ(ra_hwdec_validate_opt(capture.log, nullptr, bstr0("gpu-hwdec-interop"), &value), c.full);
        std::string full = capture.text();
        EXPECT_EQ(ra_hwdec_validate_drivers_only_opt(capture.log, nullptr, bstr0("hwdec-interop"), &value),
                  c.drivers_only);
        std::string drivers_only = capture.text();
        if (std::string(c.value) == "help") {
            EXPECT_EQ(full, "info: Available hwdecs:\ninfo:     videotoolbox\n"
                            "info:     auto (behavior depends on context)\n"
                            "info:     all (load all hwdecs)\n"
                            "info:     no (do not load any and block loading on demand)\n");
            EXPECT_EQ(drivers_only, "info: Available hwdecs:\ninfo:     videotoolbox\n");
        } else {
            std::string refusal = "fatal: No hwdec backend named '" + std::string(c.value) + "' found!\n";
            EXPECT_EQ(full, c.full == 1 ? "" : refusal);
            EXPECT_EQ(drivers_only, c.drivers_only == 1 ? "" : refusal);
        }
    }
    EXPECT_EQ(ra_hwdec_driver_get_imgfmt_for_name("videotoolbox"), IMGFMT_VIDEOTOOLBOX);
    EXPECT_EQ(ra_hwdec_driver_get_imgfmt_for_name("vaapi"), 0);
    EXPECT_EQ(ra_hwdec_driver_get_device_type_for_name("videotoolbox"), AV_HWDEVICE_TYPE_VIDEOTOOLBOX);
    EXPECT_EQ(ra_hwdec_driver_get_device_type_for_name("no"), AV_HWDEVICE_TYPE_NONE);
}

// A VideoToolbox image over a pixel buffer without an IOSurface.
qv_image *frame_without_surface()
{
    CVPixelBufferRef pb = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, &pb),
              kCVReturnSuccess);
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, 64, 32);
    qv_image *img = qv_vt_image_wrap(frames, pb);
    CVPixelBufferRelease(pb);
    av_buffer_unref(&frames);
    return img;
}

TEST(HwdecFramework, FailedMapHoldsNothing)
{
    HwdecFixture f;
    ASSERT_TRUE(f.gpu.ok());
    ra_hwdec_ctx_init(&f.ctx, f.devs, "all", false);
    ASSERT_EQ(f.ctx.num_hwdecs, 1);
    qv_image *img = frame_without_surface();
    ASSERT_TRUE(img);
    ra_hwdec_mapper *mapper = ra_hwdec_mapper_create(f.ctx.hwdecs[0], &img->params);
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->dst_params.imgfmt, IMGFMT_NV12);
    EXPECT_EQ(mapper->dst_params.hw_subfmt, 0);
    EXPECT_EQ(mapper->src_params.imgfmt, IMGFMT_VIDEOTOOLBOX);
    CVPixelBufferRef pb = (CVPixelBufferRef)img->planes[3];
    CFIndex refs = CFGetRetainCount(pb);
    EXPECT_EQ(ra_hwdec_mapper_map(mapper, img), -1);
    EXPECT_EQ(mapper->src, nullptr);
    EXPECT_EQ(CFGetRetainCount(pb), refs);
    ra_hwdec_mapper_free(&mapper);
    EXPECT_EQ(mapper, nullptr);
    ta_free(img);
}

}  // namespace
}  // namespace qov_test

// The hardware decoding device registry: lookups by hardware image format and
// device type, the loader, names, and access from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include "filters/hwdec_devices.h"
#include "ta/ta.h"
#include "video/img_format.h"

namespace {

// A device context of some type this libavutil knows (allocated, not
// opened), or null when it knows none.
AVBufferRef *some_device(AVHWDeviceType *type)
{
    for (AVHWDeviceType t = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); t != AV_HWDEVICE_TYPE_NONE;
         t = av_hwdevice_iterate_types(t)) {
        if (AVBufferRef *ref = av_hwdevice_ctx_alloc(t)) {
            *type = t;
            return ref;
        }
    }
    return nullptr;
}

struct HwdecDevices : ::testing::Test {
    qv_hwdec_devices *devs = hwdec_devices_create();
    void TearDown() override
    {
        while (qv_hwdec_ctx *ctx = hwdec_devices_get_first(devs))
            hwdec_devices_remove(devs, ctx);
        hwdec_devices_set_loader(devs, nullptr, nullptr);
        hwdec_devices_destroy(devs);
    }
};

TEST_F(HwdecDevices, EmptyRegistryFindsNothing)
{
    EXPECT_EQ(hwdec_devices_get_first(devs), nullptr);
    EXPECT_EQ(hwdec_devices_get_n(devs, 0), nullptr);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, 0), nullptr);
    EXPECT_EQ(hwdec_devices_get_names(devs), nullptr);
    hwdec_imgfmt_request req = {.imgfmt = IMGFMT_VIDEOTOOLBOX};
    hwdec_devices_request_for_img_fmt(devs, &req);  // no loader: nothing happens
    EXPECT_EQ(hwdec_devices_get_first(devs), nullptr);
    EXPECT_EQ(hwdec_get_hwcontext_fns(0), nullptr);
    hwdec_devices_destroy(nullptr);
}

TEST_F(HwdecDevices, FirstRegisteredOfAFormatWinsUntilRemoved)
{
    qv_hwdec_ctx a = {.driver_name = "a", .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    qv_hwdec_ctx b = {.driver_name = "b", .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    qv_hwdec_ctx other = {.driver_name = "other", .hw_imgfmt = IMGFMT_NV12};
    for (qv_hwdec_ctx *ctx : {&other, &a, &b})
        hwdec_devices_add(devs, ctx);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, 0), &a);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_NV12, 0), &other);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_420P, 0), nullptr);
    char *names = hwdec_devices_get_names(devs);
    EXPECT_STREQ(names, "other,a,b");
    ta_free(names);
    EXPECT_EQ(hwdec_devices_get_n(devs, 2), &b);
    EXPECT_EQ(hwdec_devices_get_n(devs, 3), nullptr);

    hwdec_devices_remove(devs, &a);
    hwdec_devices_remove(devs, &a);  // absent: nothing
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, 0), &b);
    EXPECT_EQ(hwdec_devices_get_n(devs, 0), &other);  // the order of the others stays
    EXPECT_EQ(hwdec_devices_get_n(devs, 1), &b);
}

TEST_F(HwdecDevices, DeviceTypeMustMatchWhenTheContextHasADevice)
{
    AVHWDeviceType type = AV_HWDEVICE_TYPE_NONE;
    AVBufferRef *device = some_device(&type);
    if (!device)
        GTEST_SKIP() << "this libavutil allocates no hardware device context";
    AVHWDeviceType wrong = type == AV_HWDEVICE_TYPE_VAAPI ? AV_HWDEVICE_TYPE_VDPAU : AV_HWDEVICE_TYPE_VAAPI;
    qv_hwdec_ctx with_device = {.driver_name = "dev", .av_device_ref = device, .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    qv_hwdec_ctx without = {.driver_name = "plain", .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    hwdec_devices_add(devs, &with_device);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, type), &with_device);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, wrong), nullptr);
    // A context without a device matches any type.
    hwdec_devices_add(devs, &without);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, wrong), &without);
    EXPECT_EQ(hwdec_devices_get_by_imgfmt_and_type(devs, IMGFMT_VIDEOTOOLBOX, type), &with_device);
    hwdec_devices_remove(devs, &with_device);
    av_buffer_unref(&device);
}

TEST_F(HwdecDevices, LoaderRunsWithoutTheLockAndMayRegister)
{
    qv_hwdec_ctx vt = {.driver_name = "videotoolbox", .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    struct Ctx {
        qv_hwdec_devices *devs;
        qv_hwdec_ctx *vt;
        std::vector<std::pair<int, bool>> requests;
    } ctx = {devs, &vt, {}};
    hwdec_devices_set_loader(
        devs,
        [](void *p, hwdec_imgfmt_request *req) {
            Ctx *c = (Ctx *)p;
            c->requests.push_back({req->imgfmt, req->probing});
            if (!hwdec_devices_get_first(c->devs))  // takes the registry's lock
                hwdec_devices_add(c->devs, c->vt);
        },
        &ctx);
    hwdec_imgfmt_request req = {.imgfmt = IMGFMT_VIDEOTOOLBOX, .probing = true};
    hwdec_devices_request_for_img_fmt(devs, &req);
    hwdec_devices_request_for_img_fmt(devs, &req);
    EXPECT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[0], std::make_pair((int)IMGFMT_VIDEOTOOLBOX, true));
    EXPECT_EQ(hwdec_devices_get_first(devs), &vt);
    EXPECT_EQ(hwdec_devices_get_n(devs, 1), nullptr);
}

TEST_F(HwdecDevices, ConcurrentAddRemoveAndLookups)
{
    const int threads = 4, rounds = 2000;
    std::vector<qv_hwdec_ctx> ctxs(threads);
    std::atomic<int> misses{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        ctxs[t] = qv_hwdec_ctx{.driver_name = "worker", .hw_imgfmt = IMGFMT_AVPIXFMT_START + t};
        workers.emplace_back([&, t] {
            qv_hwdec_ctx *own = &ctxs[t];
            for (int n = 0; n < rounds; n++) {
                hwdec_devices_add(devs, own);
                if (hwdec_devices_get_by_imgfmt_and_type(devs, own->hw_imgfmt, 0) != own)
                    misses++;
                // Every entry seen is a live context of some worker.
                for (int k = 0; qv_hwdec_ctx *c = hwdec_devices_get_n(devs, k); k++) {
                    if (c->hw_imgfmt < IMGFMT_AVPIXFMT_START || c->hw_imgfmt >= IMGFMT_AVPIXFMT_START + threads)
                        misses++;
                }
                ta_free(hwdec_devices_get_names(devs));
                hwdec_devices_remove(devs, own);
                if (hwdec_devices_get_by_imgfmt_and_type(devs, own->hw_imgfmt, 0))
                    misses++;
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(hwdec_devices_get_first(devs), nullptr);
}

}  // namespace

// Mapping 1920x1080 and 3840x2160 NV12 VideoToolbox frames through the
// interop's mapper on Mesa's software renderer (bind both IOSurface planes,
// wrap them, glFinish), in the CGL layer's copy mode and, where the driver
// takes foreign memory, its import mode; printed as the median milliseconds
// per frame and as a ratio to memcpy of the same bytes in the same run.
#include <CoreVideo/CoreVideo.h>
#include <sim/cgl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

#include "filters/hwdec_devices.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/opengl/test/cgl_gpu.h"
#include "video/vt_frames.h"

namespace {

double median_ms(int runs, const std::function<void()> &frame)
{
    std::vector<double> t;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        frame();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A frame over a new IOSurface-backed '420v' pixel buffer.
qv_image *new_frame(int w, int h)
{
    CFDictionaryRef surface =
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCVPixelBufferIOSurfacePropertiesKey};
    const void *values[] = {surface};
    CFDictionaryRef attrs =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferRef pb = nullptr;
    CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, attrs, &pb);
    CFRelease(attrs);
    CFRelease(surface);
    if (!pb)
        return nullptr;
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, w, h);
    qv_image *img = qv_vt_image_wrap(frames, pb);
    CVPixelBufferRelease(pb);
    av_buffer_unref(&frames);
    return img;
}

void bench_size(qov_test::CglGpu &gpu, ra_hwdec *hw, int w, int h)
{
    size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<uint8_t> src(bytes), dst(bytes);
    for (size_t i = 0; i < bytes; i++)
        src[i] = static_cast<uint8_t>(i * 31 >> 3);
    const int runs = 15;
    double ref = median_ms(runs, [&] {
        memcpy(dst.data(), src.data(), bytes);
        src[bytes / 2]++;
    });
    qv_image *img = new_frame(w, h);
    if (!img) {
        printf("NV12 %dx%d: no pixel buffer\n", w, h);
        return;
    }
    ra_hwdec_mapper *mapper = ra_hwdec_mapper_create(hw, &img->params);
    bool ok = mapper != nullptr;
    auto map = [&] {
        ok &= ra_hwdec_mapper_map(mapper, img) == 0;
        gpu.gl.Finish();
    };
    printf("NV12 %dx%d: memcpy %.2f ms\n", w, h, ref);
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_COPY);
    double copy = mapper ? median_ms(runs, map) : 0;
    printf("  map, copy mode    %7.2f ms  %5.2fx memcpy (goal <= 1.5x)%s\n", copy, copy / ref,
           ok ? "" : "  MAPPING FAILED");
    if (mapper && qrb_sim_cgl_driver_imports_surfaces()) {
        qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_IMPORT);
        qrb_sim_cgl_reset_counts();
        double import = median_ms(runs, map);
        printf("  map, import mode  %7.2f ms  %5.2fx memcpy, %llu copies in %d maps (goal: no per-frame copy)%s\n",
               import, import / ref, (unsigned long long)qrb_sim_cgl_copy_count(), runs, ok ? "" : "  MAPPING FAILED");
    } else {
        printf("  map, import mode: this driver takes no foreign memory as texture storage\n");
    }
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
    ra_hwdec_mapper_free(&mapper);
    ta_free(img);
}

}  // namespace

int main()
{
    qov_test::CglGpu gpu;
    if (!gpu.ok()) {
        fprintf(stderr, "hwdec_vt_bench: no OpenGL context\n");
        return 1;
    }
    qv_hwdec_devices *devs = hwdec_devices_create();
    ra_hwdec *hw = ra_hwdec_load_driver(&gpu.ctx, qv_null_log, nullptr, devs, &ra_hwdec_videotoolbox, false);
    if (!hw) {
        fprintf(stderr, "hwdec_vt_bench: the interop did not load\n");
        return 1;
    }
    bench_size(gpu, hw, 1920, 1080);
    bench_size(gpu, hw, 3840, 2160);
    ra_hwdec_uninit(hw);
    hwdec_devices_destroy(devs);
    return 0;
}

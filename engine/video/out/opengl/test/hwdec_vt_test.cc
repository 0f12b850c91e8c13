// The VideoToolbox interop over CGL: refusal without a suitable OpenGL
// context, mapper and mapping failures in their own words with nothing left
// retained, buffer retains across maps, and a pooled pixel buffer whose new
// content reaches the texture, in the CGL layer's copy and import modes.
#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>
#include <OpenGL/CGLIOSurface.h>
#include <sim/cgl.h>
#include <sim/corevideo.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

#include "filters/hwdec_devices.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/opengl/test/cgl_gpu.h"
#include "video/out/opengl/test/egl_context.h"
#include "video/vt_frames.h"

namespace qov_test {
namespace {

CFDictionaryRef buffer_attributes(int w, int h, bool iosurface)
{
    int32_t values[] = {w, h, (int32_t)kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange};
    const void *nums[3];
    for (int i = 0; i < 3; i++)
        nums[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]);
    CFDictionaryRef surface =
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCVPixelBufferWidthKey, kCVPixelBufferHeightKey, kCVPixelBufferPixelFormatTypeKey,
                          kCVPixelBufferIOSurfacePropertiesKey};
    const void *vals[] = {nums[0], nums[1], nums[2], surface};
    CFDictionaryRef attrs = CFDictionaryCreate(nullptr, keys, vals, iosurface ? 4 : 3, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    for (const void *n : nums)
        CFRelease(n);
    CFRelease(surface);
    return attrs;
}

// A '420v' pixel buffer with luma `y` and chroma `c` everywhere.
CVPixelBufferRef new_buffer(int w, int h, bool iosurface = true)
{
    CFDictionaryRef attrs = buffer_attributes(w, h, iosurface);
    CVPixelBufferRef pb = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, attrs, &pb),
              kCVReturnSuccess);
    CFRelease(attrs);
    return pb;
}

void fill(CVPixelBufferRef pb, uint8_t y, uint8_t c)
{
    ASSERT_EQ(CVPixelBufferLockBaseAddress(pb, 0), kCVReturnSuccess);
    for (size_t p = 0; p < 2; p++) {
        memset(CVPixelBufferGetBaseAddressOfPlane(pb, p), p ? c : y,
               CVPixelBufferGetBytesPerRowOfPlane(pb, p) * CVPixelBufferGetHeightOfPlane(pb, p));
    }
    CVPixelBufferUnlockBaseAddress(pb, 0);
}

// The buffer as an IMGFMT_VIDEOTOOLBOX image of sub-format `subfmt` (the
// image takes its own retain).
qv_image *wrap(CVPixelBufferRef pb, int subfmt = IMGFMT_NV12)
{
    int w = (int)CVPixelBufferGetWidth(pb), h = (int)CVPixelBufferGetHeight(pb);
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, w, h);
    qv_image *img = qv_vt_image_wrap(frames, pb);
    av_buffer_unref(&frames);
    img->params.hw_subfmt = subfmt;
    return img;
}

struct VtFixture {
    LogCapture capture{QV_MSGL_V};
    CglGpu gpu;
    qv_hwdec_devices *devs = hwdec_devices_create();
    ra_hwdec *hw = nullptr;
    size_t live_before = qrb_cv_live_pixel_buffer_count();

    explicit VtFixture(const char *fake_version = nullptr) : gpu(capture.log, &capture.global, fake_version)
    {
        capture.text();  // what the GPU abstraction logged
        if (gpu.ok())
            hw = ra_hwdec_load_driver(&gpu.ctx, capture.log, &capture.global, devs, &ra_hwdec_videotoolbox, false);
    }
    ~VtFixture()
    {
        gpu.make_current();
        ra_hwdec_uninit(hw);
        hwdec_devices_destroy(devs);
        qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
        EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live_before);
    }
};

TEST(HwdecVt, RefusedWithoutASuitableContext)
{
    // A lookup reporting OpenGL 2.1.
    {
        VtFixture f("2.1 Mesa");
        ASSERT_TRUE(f.gpu.ok());
        EXPECT_EQ(f.hw, nullptr);
        EXPECT_EQ(hwdec_devices_get_first(f.devs), nullptr);
        EXPECT_EQ(f.capture.text(), "v: Loading hwdec driver 'videotoolbox'\n"
                                    "error: need >= OpenGL 3.0 for core rectangle texture support\n"
                                    "v: VT hwdec only works with OpenGL or Vulkan backends.\n"
                                    "v: Loading failed.\n");
    }
    // An OpenGL 4.5 context that was not made through CGL.
    LogCapture capture{QV_MSGL_V};
    gl_test::EglContext egl(false);
    ASSERT_TRUE(egl.ok());
    GL gl{};
    qvgl_load_functions2(&gl, gl_test::egl_get_proc, nullptr, nullptr, qv_null_log);
    ra_ctx ctx = {.ra = ra_create_gl(&gl, qv_null_log)};
    ASSERT_TRUE(ctx.ra);
    qv_hwdec_devices *devs = hwdec_devices_create();
    EXPECT_EQ(ra_hwdec_load_driver(&ctx, capture.log, &capture.global, devs, &ra_hwdec_videotoolbox, true),
              nullptr);
    EXPECT_EQ(hwdec_devices_get_first(devs), nullptr);
    std::string log = capture.text();
    EXPECT_NE(log.find("error: need cocoa opengl backend to be active\n"), std::string::npos) << log;
    EXPECT_NE(log.find("v: VT hwdec only works with OpenGL or Vulkan backends.\n"), std::string::npos) << log;
    hwdec_devices_destroy(devs);
    ra_free(&ctx.ra);
    ta_free(gl.extensions);
}

TEST(HwdecVt, FailuresInTheirWordsRetainNothing)
{
    VtFixture f;
    ASSERT_NE(f.hw, nullptr);
    qv_hwdec_ctx *dev = hwdec_devices_get_first(f.devs);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->driver_name, "videotoolbox");
    EXPECT_EQ(dev->hw_imgfmt, IMGFMT_VIDEOTOOLBOX);
    EXPECT_TRUE(qv_vt_device_is_vt(dev->av_device_ref));
    // The first software format the GPU abstraction has no textures for.
    int untextured = 0;
    for (int fmt = IMGFMT_START; fmt <= IMGFMT_END && !untextured; fmt++) {
        ra_imgfmt_desc unused;
        if (!(qv_imgfmt_get_desc(fmt).flags & QV_FMTFLAG_HW) && !ra_get_imgfmt_desc(f.gpu.ctx.ra, fmt, &unused))
            untextured = fmt;
    }
    ASSERT_NE(untextured, 0);
    char bind_error[128];
    snprintf(bind_error, sizeof(bind_error), "error: error creating IOSurface texture for plane 0: %s (0)\n",
             CGLErrorString(kCGLBadAlloc));
    struct Case {
        const char *what;
        bool iosurface;
        int subfmt;
        int bind_failures;
        bool mapper;  // the mapper is made; only mapping fails
        std::string message;
    } cases[] = {
        {"no sub-format", true, 0, 0, false, "error: Unsupported CVPixelBuffer format.\n"},
        {"sub-format without textures", true, untextured, 0, false, "error: Unsupported texture format.\n"},
        {"no IOSurface", false, IMGFMT_NV12, 0, true, "error: CVPixelBuffer has no IOSurface\n"},
        {"CGL error", true, IMGFMT_NV12, 1, true, bind_error},
    };
    f.capture.text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CVPixelBufferRef pb = new_buffer(64, 32, c.iosurface);
        qv_image *img = wrap(pb, c.subfmt);
        CFIndex refs = CFGetRetainCount(pb);
        ra_hwdec_mapper *mapper = ra_hwdec_mapper_create(f.hw, &img->params);
        ASSERT_EQ(mapper != nullptr, c.mapper);
        if (mapper) {
            qrb_sim_cgl_fail_next_binds(c.bind_failures);
            EXPECT_EQ(ra_hwdec_mapper_map(mapper, img), -1);
            EXPECT_EQ(mapper->src, nullptr);
            EXPECT_EQ(CFGetRetainCount(pb), refs);
            ra_hwdec_mapper_free(&mapper);
        }
        EXPECT_EQ(f.capture.text(), c.message);
        EXPECT_EQ(CFGetRetainCount(pb), refs);
        ta_free(img);
        CVPixelBufferRelease(pb);
    }
    qrb_sim_cgl_fail_next_binds(0);
}

TEST(HwdecVt, MappingReleasesThePreviousBufferFirst)
{
    VtFixture f;
    ASSERT_NE(f.hw, nullptr);
    CVPixelBufferRef pb[2] = {new_buffer(64, 32), new_buffer(64, 32)};
    qv_image *img[2] = {wrap(pb[0]), wrap(pb[1])};
    CFIndex base[2] = {CFGetRetainCount(pb[0]), CFGetRetainCount(pb[1])};
    ra_hwdec_mapper *mapper = ra_hwdec_mapper_create(f.hw, &img[0]->params);
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->dst_params.imgfmt, IMGFMT_NV12);
    ASSERT_EQ(ra_hwdec_mapper_map(mapper, img[0]), 0);
    EXPECT_EQ(CFGetRetainCount(pb[0]), base[0] + 1);
    // NV12: luma as a one-component 8-bit rectangle texture, chroma as a
    // two-component one at half size.
    ASSERT_TRUE(mapper->tex[0] && mapper->tex[1]);
    EXPECT_EQ(mapper->tex[2], nullptr);
    EXPECT_EQ(mapper->tex[0]->params.format->num_components, 1);
    EXPECT_EQ(mapper->tex[1]->params.format->num_components, 2);
    EXPECT_EQ(mapper->tex[0]->params.w, 64);
    EXPECT_EQ(mapper->tex[0]->params.h, 32);
    EXPECT_EQ(mapper->tex[1]->params.w, 32);
    EXPECT_EQ(mapper->tex[1]->params.h, 16);
    EXPECT_TRUE(mapper->tex[0]->params.non_normalized);
    ASSERT_EQ(ra_hwdec_mapper_map(mapper, img[1]), 0);
    EXPECT_EQ(CFGetRetainCount(pb[0]), base[0]);
    EXPECT_EQ(CFGetRetainCount(pb[1]), base[1] + 1);
    // A failed map after a good one leaves neither buffer retained.
    qrb_sim_cgl_fail_next_binds(1);
    EXPECT_EQ(ra_hwdec_mapper_map(mapper, img[0]), -1);
    EXPECT_EQ(CFGetRetainCount(pb[0]), base[0]);
    EXPECT_EQ(CFGetRetainCount(pb[1]), base[1]);
    ASSERT_EQ(ra_hwdec_mapper_map(mapper, img[1]), 0);
    ra_hwdec_mapper_unmap(mapper);
    EXPECT_EQ(CFGetRetainCount(pb[1]), base[1]);
    ra_hwdec_mapper_free(&mapper);
    for (int i = 0; i < 2; i++) {
        ta_free(img[i]);
        CVPixelBufferRelease(pb[i]);
    }
}

// The first byte of each plane texture of the mapper, read back.
std::vector<uint8_t> first_bytes(CglGpu &gpu, ra_hwdec_mapper *mapper)
{
    auto get_image = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(qrb_cgl_get_proc_address("glGetTexImage"));
    std::vector<uint8_t> res;
    for (int p = 0; p < 2; p++) {
        GLuint tex;
        GLenum target;
        ra_gl_get_raw_tex(mapper->ra, mapper->tex[p], &tex, &target);
        std::vector<uint8_t> data((size_t)mapper->tex[p]->params.w * mapper->tex[p]->params.h * (p + 1));
        gpu.gl.BindTexture(target, tex);
        gpu.gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        get_image(target, 0, p ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, data.data());
        gpu.gl.BindTexture(target, 0);
        res.push_back(data[0]);
        res.push_back(data.back());
    }
    return res;
}

// A pool hands a buffer's surface out again once nothing holds it (the
// textures hold the surface they were last bound to until they are bound to
// another): the reused surface with new content maps to the new content. An
// import the driver refuses fails the map in its own words.
TEST(HwdecVt, PooledBufferReusedWithNewContent)
{
    for (qrb_cgl_bind_mode mode : {QRB_CGL_BIND_COPY, QRB_CGL_BIND_IMPORT}) {
        SCOPED_TRACE(mode == QRB_CGL_BIND_COPY ? "copy" : "import");
        VtFixture f;
        ASSERT_NE(f.hw, nullptr);
        bool binds = mode == QRB_CGL_BIND_COPY || qrb_sim_cgl_driver_imports_surfaces();
        qrb_sim_cgl_set_bind_mode(mode);
        CFDictionaryRef attrs = buffer_attributes(64, 32, true);
        CVPixelBufferPoolRef pool = nullptr;
        ASSERT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, attrs, &pool), kCVReturnSuccess);
        CFRelease(attrs);
        CVPixelBufferRef other = new_buffer(64, 32);
        qv_image *other_img = wrap(other);
        ra_hwdec_mapper *mapper = ra_hwdec_mapper_create(f.hw, &other_img->params);
        ASSERT_NE(mapper, nullptr);
        IOSurfaceRef first = nullptr;
        const uint8_t contents[][2] = {{16, 128}, {200, 60}, {90, 240}};
        qrb_sim_cgl_reset_counts();
        f.capture.text();
        for (const auto &content : contents) {
            CVPixelBufferRef pb = nullptr;
            ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &pb), kCVReturnSuccess);
            IOSurfaceRef surface = CVPixelBufferGetIOSurface(pb);
            if (!first)
                first = surface;
            EXPECT_EQ(surface, first);  // the pool's one surface, again
            fill(pb, content[0], content[1]);
            qv_image *img = wrap(pb);
            CVPixelBufferRelease(pb);
            if (binds) {
                ASSERT_EQ(ra_hwdec_mapper_map(mapper, img), 0);
                EXPECT_EQ(first_bytes(f.gpu, mapper),
                          (std::vector<uint8_t>{content[0], content[0], content[1], content[1]}));
            } else {
                EXPECT_EQ(ra_hwdec_mapper_map(mapper, img), -1);
                char msg[128];
                snprintf(msg, sizeof(msg), "error: error creating IOSurface texture for plane 0: %s (0)\n",
                         CGLErrorString(kCGLBadAlloc));
                EXPECT_EQ(f.capture.text(), msg);
            }
            ta_free(img);
            // Binding the textures to another surface lets the pool's go.
            qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_COPY);
            ASSERT_EQ(ra_hwdec_mapper_map(mapper, other_img), 0);
            ra_hwdec_mapper_unmap(mapper);
            qrb_sim_cgl_set_bind_mode(mode);
        }
        if (mode == QRB_CGL_BIND_IMPORT && binds) {
            EXPECT_EQ(qrb_sim_cgl_import_count(), 6u);
        }
        ra_hwdec_mapper_free(&mapper);
        ta_free(other_img);
        CVPixelBufferRelease(other);
        CVPixelBufferPoolRelease(pool);
    }
}

}  // namespace
}  // namespace qov_test

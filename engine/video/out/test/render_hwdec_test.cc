// VideoToolbox frames of real files through a render context with the
// "gpu" backend over CGL: drawn through the interop into an FBO within 1 LSB
// of the same frames decoded in software and drawn as NV12 (copy and import
// mode of the CGL layer), the interop option at context creation, and the
// direct hand-out of 3840x2160 frames without any bind or draw.
#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>
#include <sim/cgl.h>
#include <sim/corevideo.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "filters/hwdec_devices.h"
#include "video/out/opengl/test/cgl_gpu.h"
#include "video/out/render_backend.h"
#include "video/out/test/render_fixture.h"
#include "video/test/vdec_fixture.h"

namespace qov_test {
namespace {

void *cgl_lookup(void *, const char *name)
{
    return qrb_cgl_get_proc_address(name);
}

// The frames of a file, decoded with or without hwdec=videotoolbox.
std::vector<qv_image *> decode(const std::string &file, bool hw)
{
    VdecEnv env;
    if (hw)
        env.set("hwdec", "videotoolbox");
    EXPECT_TRUE(env.open_video(file)) << env.log_text();
    return env.read_frames();
}

// The software frame as NV12 with the hardware frame's description.
qv_image *as_nv12(qv_image *sw, const qv_image *hw)
{
    qv_image *nv = qv_image_alloc(IMGFMT_NV12, sw->w, sw->h);
    for (int y = 0; y < sw->h; y++)
        memcpy(nv->planes[0] + y * nv->stride[0], sw->planes[0] + y * sw->stride[0], sw->w);
    for (int y = 0; y < sw->h / 2; y++) {
        uint8_t *dst = nv->planes[1] + y * nv->stride[1];
        for (int x = 0; x < sw->w / 2; x++) {
            dst[2 * x] = sw->planes[1][y * sw->stride[1] + x];
            dst[2 * x + 1] = sw->planes[2][y * sw->stride[2] + x];
        }
    }
    nv->params = hw->params;
    nv->params.imgfmt = IMGFMT_NV12;
    nv->params.hw_subfmt = 0;
    nv->pts = hw->pts;
    return nv;
}

// A render context with the "gpu" backend drawing into a w x h FBO of a CGL
// context current on the test's thread.
struct GlRender : RenderFixture {
    CglGpu gpu;
    qov_opengl_init_params init{cgl_lookup, nullptr};
    int width, height;
    GLuint tex = 0, fbo = 0;

    GlRender(int pic_w, int pic_h, const char *interop = "auto") : width(pic_w), height(pic_h)
    {
        for (auto [name, value] : {std::pair{"gpu-shader-cache", "no"}, {"cscale", "bilinear"}, {"dither", "no"},
                                   {"gpu-hwdec-interop", interop}})
            EXPECT_GE(qov_set_option_string(RenderFixture::h, name, value), 0) << name;
        GL &gl = gpu.gl;
        gl.GenTextures(1, &tex);
        gl.BindTexture(GL_TEXTURE_2D, tex);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~GlRender()
    {
        gpu.make_current();
        free_context();
        gpu.gl.DeleteFramebuffers(1, &fbo);
        gpu.gl.DeleteTextures(1, &tex);
    }
    int create_gl()
    {
        qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"},
                                     {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                     {QOV_RENDER_PARAM_INVALID, nullptr}};
        return qov_render_context_create(&rc, RenderFixture::h, params);
    }
    // Queues the image, renders it (with the direct-frame record when given)
    // and returns the FBO's picture.
    std::string show(qv_image *img, qov_ostrel_frame *direct = nullptr)
    {
        vo_wait_frame(v);
        vo_queue_frame(v, frame_of(img, qv_time_ns()));
        EXPECT_TRUE(wait_for([&] { return qov_render_context_update(rc) != 0; }));
        qov_opengl_fbo target = {.fbo = (int)fbo, .w = width, .h = height, .internal_format = 0};
        int block = 0;
        std::vector<qov_render_param> params = {{QOV_RENDER_PARAM_OPENGL_FBO, &target},
                                                {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block}};
        if (direct)
            params.push_back({QOV_RENDER_PARAM_DIRECT_FRAME, direct});
        params.push_back({QOV_RENDER_PARAM_INVALID, nullptr});
        EXPECT_EQ(qov_render_context_render(rc, params.data()), 0);
        std::string pic((size_t)width * height * 4, '\0');
        gpu.gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gpu.gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gpu.gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pic.data());
        gpu.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return pic;
    }
};

// The largest difference of two pictures' bytes (256 for different sizes).
int max_difference(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 256;
    int res = 0;
    for (size_t i = 0; i < a.size(); i++)
        res = std::max(res, std::abs((uint8_t)a[i] - (uint8_t)b[i]));
    return res;
}

class RenderHwdec : public ClipSuite<RenderHwdec> {};

TEST_F(RenderHwdec, DecodedFramesMatchSoftwareWithinOneStep)
{
    const int w = 320, h = 240;
    const std::string source = "testsrc2=size=320x240:rate=25:duration=0.32";
    struct Codec {
        const char *name, *file, *args;
    } codecs[] = {
        {"h264", "h264.mp4", "-c:v libx264 -bf 2 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
                             "-color_trc bt709"},
        {"hevc8", "hevc8.mkv", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p"},
    };
    for (const Codec &codec : codecs) {
        std::string file = make_clip(dir->path, codec.file, codec.args, source.c_str());
        ASSERT_FALSE(file.empty());
        Images sw, hw, nv12;
        sw.list = decode(file, false);
        hw.list = decode(file, true);
        ASSERT_EQ(hw.list.size(), 8u) << codec.name;
        ASSERT_EQ(sw.list.size(), hw.list.size()) << codec.name;
        for (size_t n = 0; n < hw.list.size(); n++) {
            ASSERT_EQ(hw.list[n]->imgfmt, IMGFMT_VIDEOTOOLBOX) << codec.name;
            ASSERT_EQ(hw.list[n]->params.hw_subfmt, IMGFMT_NV12) << codec.name;
            nv12.list.push_back(as_nv12(sw.list[n], hw.list[n]));
        }
        for (qrb_cgl_bind_mode mode : {QRB_CGL_BIND_COPY, QRB_CGL_BIND_IMPORT}) {
            SCOPED_TRACE(std::string(codec.name) + (mode == QRB_CGL_BIND_COPY ? " copy" : " import"));
            GlRender f(w, h);
            ASSERT_TRUE(f.gpu.ok());
            ASSERT_EQ(f.create_gl(), 0);
            ASSERT_TRUE(f.open_vo());
            // A driver that takes no foreign memory refuses every import:
            // the frames are then not shown, in the interop's words.
            bool refused = mode == QRB_CGL_BIND_IMPORT && !qrb_sim_cgl_driver_imports_surfaces();
            qov_request_log_messages(f.RenderFixture::h, "error");
            qrb_sim_cgl_set_bind_mode(mode);
            qrb_sim_cgl_reset_counts();
            std::vector<std::string> hw_pics, sw_pics;
            ASSERT_EQ(vo_reconfig(f.v, &hw.list[0]->params), 0);
            for (qv_image *img : hw.list)
                hw_pics.push_back(f.show(img));
            qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
            if (refused) {
                std::string log = player_errors(f.RenderFixture::h);
                EXPECT_NE(log.find("Mapping hardware decoded surface failed.\n"), std::string::npos) << log;
                EXPECT_NE(log.find("error creating IOSurface texture for plane 0: "), std::string::npos) << log;
                EXPECT_EQ(qrb_sim_cgl_import_count(), 0u);
                continue;
            }
            // Two planes bound per frame, in the mode asked for.
            uint64_t binds = mode == QRB_CGL_BIND_COPY ? qrb_sim_cgl_copy_count() : qrb_sim_cgl_import_count();
            EXPECT_GE(binds, 2 * hw.list.size());
            if (mode == QRB_CGL_BIND_IMPORT) {
                EXPECT_EQ(qrb_sim_cgl_copy_count(), 0u);
            }
            ASSERT_EQ(vo_reconfig(f.v, &nv12.list[0]->params), 0);
            for (qv_image *img : nv12.list)
                sw_pics.push_back(f.show(img));
            for (size_t n = 0; n < hw_pics.size(); n++) {
                EXPECT_LE(max_difference(hw_pics[n], sw_pics[n]), 1) << "frame " << n;
                // Not a blank picture.
                EXPECT_NE(hw_pics[n], std::string(hw_pics[n].size(), hw_pics[n][0])) << "frame " << n;
            }
        }
    }
}

TEST_F(RenderHwdec, InteropOptionAtContextCreation)
{
    struct Case {
        const char *option;
        const char *devices;
    } cases[] = {{"auto", "videotoolbox"}, {"all", "videotoolbox"}, {"videotoolbox", "videotoolbox"}, {"no", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        GlRender f(16, 16, c.option);
        ASSERT_TRUE(f.gpu.ok());
        ASSERT_EQ(f.create_gl(), 0);
        char *names = hwdec_devices_get_names(f.rc->hwdec_devs);
        EXPECT_EQ(std::string(names ? names : ""), c.devices);
        ta_free(names);
        // Hardware frames are accepted only with the interop loaded.
        EXPECT_EQ(f.rc->imgfmt_supported[IMGFMT_VIDEOTOOLBOX - 1000] != 0, c.devices[0] != 0);
    }
}

TEST_F(RenderHwdec, DirectFramesOf4kAnd1080pOnASoftwareRasteriser)
{
    const char *args = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
                       "-color_trc bt709";
    std::string uhd = make_clip(dir->path, "uhd.mp4", args, "testsrc2=size=3840x2160:rate=25:duration=0.12");
    std::string hd = make_clip(dir->path, "hd.mp4", args, "testsrc2=size=1920x1080:rate=25:duration=0.12");
    ASSERT_FALSE(uhd.empty());
    ASSERT_FALSE(hd.empty());
    size_t live_before = qrb_cv_live_pixel_buffer_count();
    {
        Images frames4k, frames1080;
        frames4k.list = decode(uhd, true);
        frames1080.list = decode(hd, true);
        ASSERT_EQ(frames4k.list.size(), 3u);
        ASSERT_EQ(frames1080.list.size(), 3u);
        GlRender f(64, 36);
        ASSERT_TRUE(f.gpu.ok());
        ASSERT_EQ(f.create_gl(), 0);
        ASSERT_TRUE(f.open_vo());
        ASSERT_EQ(vo_reconfig(f.v, &frames4k.list[0]->params), 0);
        qrb_sim_cgl_reset_counts();
        for (qv_image *img : frames4k.list) {
            ASSERT_EQ(img->imgfmt, IMGFMT_VIDEOTOOLBOX);
            CVPixelBufferRef pb = (CVPixelBufferRef)img->planes[3];
            CFIndex refs = CFGetRetainCount(pb);
            qov_ostrel_frame out = {};
            f.show(img, &out);
            EXPECT_EQ(out.handled, 1);
            ASSERT_EQ(out.buffer, (void *)pb);
            EXPECT_EQ(out.pts, img->pts);
            EXPECT_EQ(out.rotate, 0);
            // One retain for the caller, which it gives back.
            EXPECT_EQ(CFGetRetainCount(pb), refs + 1);
            CVPixelBufferRelease((CVPixelBufferRef)out.buffer);
            EXPECT_EQ(CFGetRetainCount(pb), refs);
        }
        EXPECT_EQ(qrb_sim_cgl_import_count() + qrb_sim_cgl_copy_count(), 0u);
        EXPECT_EQ(qrb_sim_cgl_draw_count(), 0u);
        // llvmpipe is a software rasteriser: 1920x1080 frames into a 16:9
        // target are handed out as well.
        EXPECT_TRUE(f.rc->renderer->software_renderer);
        ASSERT_EQ(vo_reconfig(f.v, &frames1080.list[0]->params), 0);
        for (qv_image *img : frames1080.list) {
            qov_ostrel_frame out = {};
            f.show(img, &out);
            EXPECT_EQ(out.buffer, img->planes[3]);
            if (out.buffer)
                CVPixelBufferRelease((CVPixelBufferRef)out.buffer);
        }
        EXPECT_EQ(qrb_sim_cgl_draw_count(), 0u);
        // With a hardware renderer 1920x1080 frames of the same source are
        // mapped and drawn.
        f.rc->renderer->software_renderer = false;
        for (qv_image *img : frames1080.list) {
            qov_ostrel_frame out = {};
            std::string pic = f.show(img, &out);
            EXPECT_EQ(out.handled, 1);
            EXPECT_EQ(out.buffer, nullptr);
            EXPECT_TRUE(pic != std::string(pic.size(), pic[0])) << "a picture of one colour";
        }
        EXPECT_GE(qrb_sim_cgl_import_count() + qrb_sim_cgl_copy_count(), 2 * frames1080.list.size());
        EXPECT_GT(qrb_sim_cgl_draw_count(), 0u);
        f.close_vo();
    }
    EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live_before);
}

}  // namespace
}  // namespace qov_test

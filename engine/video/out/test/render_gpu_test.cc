// The "gpu" render backend through qov_render_context_create with Mesa's
// OpenGL through EGL: backend selection without touching OpenGL for "sw",
// parameter and capability errors, the default framebuffer of a pbuffer,
// set_parameter and the vertical flip, and a client thread rendering the
// frames of a libx264 clip into its FBO.
#include <gtest/gtest.h>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <math.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <atomic>
#include <vector>

#include "options/m_config_frontend.h"
#include "options/tables/rows.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/raw_image.h"
#include "test/support/temp_dir.h"
#include "video/out/gpu/video.h"
#include "video/out/render_backend.h"
#include "video/out/test/gpu_clip.h"
#include "video/out/test/pbuffer_context.h"
#include "video/out/test/render_fixture.h"

namespace {

// The OpenGL calls of the test client, looked up like the engine does.
template <class Fn>
Fn gl_fn(const char *name)
{
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}
#define GL_CALL(type, name) gl_fn<type>(#name)

using qov_test::frame_of;
using qov_test::kMs;
using qov_test::PbufferContext;
using qov_test::player_errors;
using qov_test::RenderFixture;

// The real entry points, seen through a lookup that counts the names asked
// and can play an older context: with `version` set, a context of that
// version text (null: none at all) without any extension, so without
// framebuffer objects below 3.0.
struct Lookup {
    int calls = 0;
    bool fake = false;
    const char *version = nullptr;
    // glDebugMessageCallback calls that set a callback and that cleared it.
    int debug_installs = 0, debug_removals = 0;
};

Lookup *active_lookup;

const GLubyte *APIENTRY legacy_get_string(GLenum name)
{
    switch (name) {
    case GL_VERSION: return (const GLubyte *)active_lookup->version;
    case GL_SHADING_LANGUAGE_VERSION: return (const GLubyte *)"1.20";
    case GL_EXTENSIONS: return (const GLubyte *)"";
    default: return gl_fn<const GLubyte *(APIENTRY *)(GLenum)>("glGetString")(name);
    }
}

void APIENTRY counted_debug_callback(GLDEBUGPROC callback, const void *user)
{
    (callback ? active_lookup->debug_installs : active_lookup->debug_removals)++;
    GL_CALL(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback)(callback, user);
}

void *lookup_proc(void *ctx, const char *name)
{
    Lookup *l = (Lookup *)ctx;
    l->calls++;
    active_lookup = l;
    if (l->fake && std::string(name) == "glGetString")
        return (void *)legacy_get_string;
    if (std::string(name) == "glDebugMessageCallback")
        return (void *)counted_debug_callback;
    return (void *)eglGetProcAddress(name);
}

// The renderer's options the tests rely on: no disk cache, bilinear chroma
// and no dithering, so that pictures compare against a plain reference.
struct RendererOptions {
    explicit RendererOptions(qov_handle *h)
    {
        for (auto [name, value] : {std::pair{"gpu-shader-cache", "no"}, {"cscale", "bilinear"}, {"dither", "no"}})
            EXPECT_GE(qov_set_option_string(h, name, value), 0) << name;
    }
};

// A render context with the "gpu" backend, the renderer's options in place;
// the pbuffer context is current on the creating thread.
struct GpuFixture : RenderFixture {
    PbufferContext gl{64, 48};
    RendererOptions options{h};
    Lookup lookup;
    qov_opengl_init_params init{lookup_proc, &lookup};

    ~GpuFixture()
    {
        gl.make_current(); // the backend frees its GL objects with it current
        close_vo();
        free_context();
    }
    int create_gl(std::vector<qov_render_param> params)
    {
        params.push_back({QOV_RENDER_PARAM_INVALID, nullptr});
        return qov_render_context_create(&rc, h, params.data());
    }
    int create_gl()
    {
        return create_gl({{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"},
                          {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init}});
    }
};

int render_fbo(qov_render_context *rc, qov_opengl_fbo fbo, int block = 0)
{
    qov_render_param params[] = {
        {QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {QOV_RENDER_PARAM_INVALID, nullptr},
    };
    return qov_render_context_render(rc, params);
}

TEST(RenderGpu, SwApiNeverTouchesOpenGl)
{
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    qov_render_param params[] = {
        {QOV_RENDER_PARAM_API_TYPE, (void *)"sw"},
        {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &f.init},
        {QOV_RENDER_PARAM_INVALID, nullptr},
    };
    render_backend backend = {.global = qv_client_get_global(f.h), .fns = &render_backend_gpu};
    EXPECT_EQ(render_backend_gpu.init(&backend, params), QOV_ERROR_NOT_IMPLEMENTED);
    render_backend_gpu.destroy(&backend);
    ASSERT_EQ(qov_render_context_create(&f.rc, f.h, params), 0);
    EXPECT_EQ(f.rc->renderer->fns, &render_backend_sw);
    EXPECT_EQ(f.lookup.calls, 0);
}

TEST(RenderGpu, MissingParametersAndCapabilities)
{
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    qov_request_log_messages(f.h, "error");
    qov_opengl_init_params no_lookup = {nullptr, nullptr};
    struct Case {
        const char *what;
        std::vector<qov_render_param> params;
        int result;
    } cases[] = {
        {"no API type", {{QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &f.init}}, QOV_ERROR_INVALID_PARAMETER},
        {"no OpenGL parameters", {{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"}}, QOV_ERROR_INVALID_PARAMETER},
        {"no lookup function",
         {{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"}, {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &no_lookup}},
         QOV_ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.create_gl(c.params), c.result) << c.what;
        EXPECT_EQ(f.rc, nullptr) << c.what;
    }
    // A context without any version is refused at creation.
    f.lookup = Lookup{.fake = true, .version = nullptr};
    EXPECT_EQ(f.create_gl(), QOV_ERROR_UNSUPPORTED);
    EXPECT_NE(player_errors(f.h).find("OpenGL not initialized.\n"), std::string::npos);
    // Below OpenGL 2.1 the swapchain's GPU abstraction cannot be made.
    f.lookup = Lookup{.fake = true, .version = "2.0 Mesa"};
    EXPECT_EQ(f.create_gl(), QOV_ERROR_UNSUPPORTED);
    EXPECT_EQ(f.rc, nullptr);
    EXPECT_NE(player_errors(f.h).find("At least OpenGL 2.1 or OpenGL ES 2.0 required.\n"), std::string::npos);
    // OpenGL 2.1 without framebuffer objects renders only into the default
    // framebuffer.
    f.lookup = Lookup{.fake = true, .version = "2.1 Mesa"};
    ASSERT_EQ(f.create_gl(), 0);
    EXPECT_EQ(render_fbo(f.rc, {.fbo = 1, .w = 64, .h = 48}), QOV_ERROR_UNSUPPORTED);
    EXPECT_NE(player_errors(f.h).find("Rendering to FBO requested, but no FBO extension found!\n"),
              std::string::npos);
    // No framebuffer parameter at render time.
    qov_render_param none[] = {{QOV_RENDER_PARAM_INVALID, nullptr}};
    EXPECT_EQ(qov_render_context_render(f.rc, none), QOV_ERROR_INVALID_PARAMETER);
}

// The w x h picture of the current read framebuffer as packed "bgr0" rows
// in the order OpenGL reads them (the renderer draws a framebuffer object's
// top row first).
std::string read_bgr0(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    GL_CALL(PFNGLPIXELSTOREIPROC, glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    GL_CALL(PFNGLREADPIXELSPROC, glReadPixels)(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::string s((size_t)w * h * 4, '\0');
    for (int y = 0; y < h; y++) {
        const uint8_t *src = &rgba[(size_t)y * w * 4];
        for (int x = 0; x < w; x++) {
            char *d = &s[((size_t)y * w + x) * 4];
            d[0] = (char)src[x * 4 + 2];
            d[1] = (char)src[x * 4 + 1];
            d[2] = (char)src[x * 4 + 0];
        }
    }
    return s;
}

// "gpu-debug" makes the client's context a debugging one: the GL debug
// messages go to the log from creation until the context is freed.
TEST(RenderGpu, GpuDebugLogsGlMessagesWhileTheContextLives)
{
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "gpu-debug=yes" : "gpu-debug=no");
        GpuFixture f;
        ASSERT_TRUE(f.gl.ok());
        ASSERT_GE(qov_set_option_string(f.h, "gpu-debug", debug ? "yes" : "no"), 0);
        ASSERT_EQ(f.create_gl(), 0);
        EXPECT_EQ(f.lookup.debug_installs, debug ? 1 : 0);
        EXPECT_EQ(f.lookup.debug_removals, 0);
        f.gl.make_current();
        f.close_vo();
        f.free_context();
        EXPECT_EQ(f.lookup.debug_installs, debug ? 1 : 0);
        EXPECT_EQ(f.lookup.debug_removals, debug ? 1 : 0);
    }
}

TEST(RenderGpu, DefaultFramebufferOfAPbuffer)
{
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    ASSERT_EQ(f.create_gl(), 0);
    EXPECT_EQ(f.rc->renderer->fns, &render_backend_gpu);
    // Nothing queued yet: the target is cleared to the background (black).
    GL_CALL(PFNGLCLEARCOLORPROC, glClearColor)(1, 0, 1, 1);
    GL_CALL(PFNGLCLEARPROC, glClear)(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(render_fbo(f.rc, {.fbo = 0, .w = 64, .h = 48}), 0);
    GL_CALL(PFNGLFINISHPROC, glFinish)();
    std::string pic = read_bgr0(64, 48);
    EXPECT_EQ(pic, std::string(pic.size(), '\0'));
}

// An unusable "fbo-format" switches compute shaders off for that
// configuration only: once a usable format is back, error diffusion runs
// again instead of falling back to "fruit".
TEST(RenderGpu, UnusableFboFormatDisablesComputeUntilTheNextChange)
{
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    ASSERT_GE(qov_set_option_string(f.h, "dither", "error-diffusion"), 0);
    qov_request_log_messages(f.h, "warn");
    const char *fallback = "Disabling error diffusion dithering because compute shader was not supported.";
    struct {
        const char *fbo_format;
        bool falls_back;
    } steps[] = {{"auto", false}, {"bogus", true}, {"auto", false}};
    for (size_t n = 0; n < QV_ARRAY_SIZE(steps); n++) {
        SCOPED_TRACE(std::to_string(n) + ": " + steps[n].fbo_format);
        ASSERT_GE(qov_set_option_string(f.h, "fbo-format", steps[n].fbo_format), 0);
        if (n == 0) {
            ASSERT_EQ(f.create_gl(), 0);
        }
        ASSERT_EQ(render_fbo(f.rc, {.fbo = 0, .w = 64, .h = 48}), 0);
        std::string log = player_errors(f.h);
        EXPECT_EQ(log.find(fallback) != std::string::npos, steps[n].falls_back) << log;
    }
}

using qov_test::make_gpu_clip;
using qov_test::psnr_bgr0;
using Clip = qov_test::GpuClip;

TEST(RenderGpu, SetParameterFlipAndCapabilities)
{
    const int w = 64, h = 48; // the pbuffer's size
    Clip clip;
    make_gpu_clip(clip, w, h, 1);
    ASSERT_EQ((int)clip.frames.size(), 1);
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    qov_request_log_messages(f.h, "warn");
    ASSERT_EQ(f.create_gl(), 0);
    EXPECT_EQ(f.rc->renderer->driver_caps, VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP);
    EXPECT_NE(f.rc->hwdec_devs, nullptr);
    int lux = 100;
    EXPECT_EQ(qov_render_context_set_parameter(f.rc, {QOV_RENDER_PARAM_AMBIENT_LIGHT, nullptr}),
              QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_render_context_set_parameter(f.rc, {QOV_RENDER_PARAM_AMBIENT_LIGHT, &lux}), 0);
    EXPECT_NE(player_errors(f.h).find("QOV_RENDER_PARAM_AMBIENT_LIGHT is deprecated and might be removed in the "
                                      "future (replacement: gamma-auto.lua)\n"),
              std::string::npos);
    // An ICC profile is copied; a null one clears it.
    std::string icc(128, 'x');
    qov_byte_array profile = {icc.data(), icc.size()};
    EXPECT_EQ(qov_render_context_set_parameter(f.rc, {QOV_RENDER_PARAM_ICC_PROFILE, &profile}), 0);
    EXPECT_EQ(qov_render_context_set_parameter(f.rc, {QOV_RENDER_PARAM_ICC_PROFILE, nullptr}), 0);
    EXPECT_EQ(qov_render_context_set_parameter(f.rc, {QOV_RENDER_PARAM_DEPTH, &lux}), QOV_ERROR_NOT_IMPLEMENTED);
    // One frame into the pbuffer's default framebuffer, then its redraw
    // flipped: the rows come out in reverse order.
    ASSERT_TRUE(f.open_vo());
    ASSERT_EQ(vo_reconfig(f.v, &clip.frames[0]->params), 0);
    vo_queue_frame(f.v, frame_of(clip.frames[0], qv_time_ns()));
    ASSERT_TRUE(RenderFixture::wait_for([&] { return qov_render_context_update(f.rc) & QOV_RENDER_UPDATE_FRAME; }));
    qov_opengl_fbo fbo = {.fbo = 0, .w = w, .h = h};
    int block = 0, flip = 1;
    qov_render_param plain[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                {QOV_RENDER_PARAM_INVALID, nullptr}};
    ASSERT_EQ(qov_render_context_render(f.rc, plain), 0);
    std::string upright = read_bgr0(w, h);
    qov_render_param flipped[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                  {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                  {QOV_RENDER_PARAM_FLIP_Y, &flip},
                                  {QOV_RENDER_PARAM_INVALID, nullptr}};
    ASSERT_EQ(qov_render_context_render(f.rc, flipped), 0);
    std::string reversed = read_bgr0(w, h), rows;
    for (int y = h - 1; y >= 0; y--)
        rows += reversed.substr((size_t)y * w * 4, (size_t)w * 4);
    EXPECT_GT(psnr_bgr0(upright, clip.refs[0]), 40.0);
    EXPECT_GT(psnr_bgr0(rows, clip.refs[0]), 40.0) << "the flip reverses the rows";
}

// The index of the reference picture closest to pic, with its PSNR.
std::pair<int, double> closest(const std::string &pic, const std::vector<std::string> &refs)
{
    std::pair<int, double> best = {-1, 0.0};
    for (int n = 0; n < (int)refs.size(); n++) {
        double q = psnr_bgr0(pic, refs[n]);
        if (q > best.second)
            best = {n, q};
    }
    return best;
}

TEST(RenderGpu, ClientThreadRendersClipFramesIntoItsFbo)
{
    const int w = 128, h = 72, count = 6;
    Clip clip;
    make_gpu_clip(clip, w, h, count);
    ASSERT_EQ((int)clip.frames.size(), count);
    const std::vector<qv_image *> &frames = clip.frames;
    GpuFixture f;
    ASSERT_TRUE(f.gl.ok());
    ASSERT_EQ(f.create_gl(), 0);
    f.gl.release();
    std::atomic<bool> done{false};
    std::vector<std::string> got;
    std::thread client([&] {
        ASSERT_TRUE(f.gl.make_current());
        GLuint tex = 0, fbo = 0;
        GL_CALL(PFNGLGENTEXTURESPROC, glGenTextures)(1, &tex);
        GL_CALL(PFNGLBINDTEXTUREPROC, glBindTexture)(GL_TEXTURE_2D, tex);
        GL_CALL(PFNGLTEXIMAGE2DPROC, glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                                   nullptr);
        auto bind_fb = GL_CALL(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer);
        GL_CALL(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)(1, &fbo);
        bind_fb(GL_FRAMEBUFFER, fbo);
        GL_CALL(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                                       GL_TEXTURE_2D, tex, 0);
        // Renders every frame offered until the player has shown the last.
        while (!done) {
            if (!(qov_render_context_update(f.rc) & QOV_RENDER_UPDATE_FRAME)) {
                qv_sleep_ns(kMs);
                continue;
            }
            ASSERT_EQ(render_fbo(f.rc, {.fbo = (int)fbo, .w = w, .h = h}, 1), 0);
            bind_fb(GL_FRAMEBUFFER, fbo);
            got.push_back(read_bgr0(w, h));
        }
        GL_CALL(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)(1, &fbo);
        GL_CALL(PFNGLDELETETEXTURESPROC, glDeleteTextures)(1, &tex);
        f.gl.release();
    });
    ASSERT_TRUE(f.open_vo());
    ASSERT_EQ(vo_reconfig(f.v, &frames[0]->params), 0);
    for (qv_image *img : frames) {
        vo_wait_frame(f.v);
        vo_queue_frame(f.v, frame_of(img, qv_time_ns() + 5 * kMs));
    }
    vo_wait_frame(f.v);
    done = true;
    client.join();
    // A frame the client took longer than the player's wait to render (the
    // first one compiles the shaders) is dropped; every other one arrives
    // once, in order, close to ffmpeg's conversion.
    EXPECT_EQ((int)got.size() + vo_get_drop_count(f.v), count);
    ASSERT_FALSE(got.empty());
    int last = -1;
    for (const std::string &pic : got) {
        auto [index, quality] = closest(pic, clip.refs);
        EXPECT_GT(quality, 40.0) << "frame " << index;
        EXPECT_GT(index, last);
        last = index;
    }
}

} // namespace

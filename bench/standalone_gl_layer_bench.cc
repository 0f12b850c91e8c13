// The stand-alone back end's OpenGL layer: one 1920x1080 frame drawn
// through the layer (the render call into the layer's framebuffer, then the
// copy into its contents surface that the window server composes) against
// the same render call drawing it into a plain framebuffer, as the render
// test client does, on the same context in the same run (goal: at most
// 1.2x). The goal holds where the driver takes the contents surface's memory
// as the texture's storage, as IOSurface-backed textures are on the system
// this is built for; where it cannot (Mesa's software rasteriser here), the
// platform copies each drawn frame back into the surface (8 MB at 1080p),
// and the line says so instead of judging the goal.
#include <AppKit/AppKit.hpp>
#include <GL/glcorearb.h>
#include <dispatch/main_queue_host.h>
#include <sim/cgl.h>
#include <sim/window_server.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "osdep/mac/gl_layer.h"
#include "osdep/mac/libqov_helper.h"
#include "osdep/mac/vadidoz.h"
#include "osdep/mac/video_window.h"
#include "qov/client.h"
#include "qrb_test/temp_dir.h"

namespace {

constexpr int kRounds = 40;

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

template <class F>
F gl(const char *name)
{
    return reinterpret_cast<F>(qrb_cgl_get_proc_address(name));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-layer-bench");
    const std::string clip = dir.path + "/clip.mp4";
    const std::string make = "ffmpeg -y -loglevel error -f lavfi -i testsrc2=s=1920x1080:d=2:r=25,format=yuv420p " + clip;
    if (system(make.c_str()) != 0) {
        fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    qrb::dispatch::MainQueueRunner runner;
    qrb::sim::window_server::AddDisplay(qrb::sim::window_server::DisplaySpec{});
    qov_handle *player = qov_create();
    qov_set_option_string(player, "vo", "libqov");
    qov_set_option_string(player, "pause", "yes");
    qov_set_option_string(player, "audio", "no");
    qov_set_option_string(player, "terminal", "no");
    if (qov_initialize(player) < 0)
        return 1;
    VadidOZ *backend = new VadidOZ(qov_create_client(player, "vadidoz"));
    GLLayer *layer = backend->layer();
    const char *load[] = {"loadfile", clip.c_str(), nullptr};
    qov_command(player, load);
    bool shown = runner.RunUntil([&] { return backend->window() && layer->drawCount() > 0; }, std::chrono::seconds(30));
    if (!shown) {
        fprintf(stderr, "no frame reached the layer\n");
        return 1;
    }
    backend->window()->NS::Window::setFrame(CGRect{{0, 0}, {1920, 1080}});
    LibqovHelper *helper = backend->libqov();
    CGLContextObj ctx = layer->cglContext();
    auto finish = gl<PFNGLFINISHPROC>("glFinish");

    std::vector<double> viaLayer, plain;
    GLuint fbo = 0, tex = 0;
    for (int round = 0; round < kRounds; round++) {
        const unsigned before = layer->drawCount();
        double t0 = now();
        layer->update(true);
        runner.RunUntil([&] { return layer->drawCount() > before; }, std::chrono::seconds(5));
        CGLLockContext(ctx);
        CGLSetCurrentContext(ctx);
        finish();
        viaLayer.push_back(now() - t0);
        if (!fbo) {
            gl<PFNGLGENTEXTURESPROC>("glGenTextures")(1, &tex);
            gl<PFNGLBINDTEXTUREPROC>("glBindTexture")(GL_TEXTURE_2D, tex);
            gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D")(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_RGBA,
                                                   GL_UNSIGNED_BYTE, nullptr);
            gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers")(1, &fbo);
            gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo);
            gl<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D")(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                                       GL_TEXTURE_2D, tex, 0);
        }
        gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo);
        gl<PFNGLVIEWPORTPROC>("glViewport")(0, 0, 1920, 1080);
        t0 = now();
        helper->drawRender(1920, 1080, 8, ctx);
        finish();
        plain.push_back(now() - t0);
        CGLUnlockContext(ctx);
    }
    CGLLockContext(ctx);
    CGLSetCurrentContext(ctx);
    const bool imports = qrb_sim_cgl_driver_imports_surfaces();
    CGLUnlockContext(ctx);
    const double a = median(viaLayer), b = median(plain);
    printf("1080p frame through the OpenGL layer: %.2f ms; into a framebuffer: %.2f ms; ratio %.2fx (goal <= 1.2x%s)\n",
           a * 1e3, b * 1e3, a / b,
           imports ? "" : " where the driver imports surface memory; it copies here, not judged");
    backend->shutdown();
    qov_terminate_destroy(player);
    return 0;
}

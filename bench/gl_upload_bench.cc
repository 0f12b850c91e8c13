// Uploading 1920x1080 and 3840x2160 NV12 frames into OpenGL textures on
// Mesa's software renderer: directly from host memory, through the GPU
// abstraction's pooled pixel buffers, and by binding an IOSurface to
// rectangle textures (copy mode; import mode where the driver offers it).
// Each is printed as milliseconds per frame (the median) and as a ratio to
// memcpy of the same bytes in the same run. Then a shader-cache pass: its
// cached dispatch against its first (compiling) one.
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/OpenGL.h>
#include <sim/cgl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "ta/ta.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/opengl/ra_gl.h"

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

void *lookup(void *, const char *name)
{
    return qrb_cgl_get_proc_address(name);
}

IOSurfaceRef make_nv12(int w, int h)
{
    int32_t values[] = {w, h, 0x34323076};
    const void *keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
    const void *nums[3];
    for (int i = 0; i < 3; i++)
        nums[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]);
    CFDictionaryRef props = CFDictionaryCreate(nullptr, keys, nums, 3, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    IOSurfaceRef s = IOSurfaceCreate(props);
    CFRelease(props);
    for (const void *n : nums)
        CFRelease(n);
    return s;
}

struct Planes {
    struct ra_tex *luma, *chroma;
};

Planes make_planes(struct ra *ra, int w, int h)
{
    struct ra_tex_params p = {.dimensions = 2, .w = w, .h = h, .d = 1, .format = ra_find_named_format(ra, "r8"),
                              .render_src = true, .host_mutable = true};
    Planes planes;
    planes.luma = ra_tex_create(ra, &p);
    p.w = w / 2;
    p.h = h / 2;
    p.format = ra_find_named_format(ra, "rg8");
    planes.chroma = ra_tex_create(ra, &p);
    return planes;
}

void upload(struct ra *ra, const Planes &planes, const uint8_t *frame, int w, int h)
{
    struct ra_tex_upload_params luma = {.tex = planes.luma, .src = frame, .stride = w};
    struct ra_tex_upload_params chroma = {.tex = planes.chroma, .src = frame + w * h, .stride = w};
    ra->fns->tex_upload(ra, &luma);
    ra->fns->tex_upload(ra, &chroma);
}

void bench_size(struct ra *ra, GL *gl, CGLContextObj ctx, int w, int h)
{
    size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<uint8_t> frame(bytes), copy(bytes);
    for (size_t i = 0; i < bytes; i++)
        frame[i] = static_cast<uint8_t>(i * 31 >> 3);
    const int runs = 15;
    double ref = median_ms(runs, [&] {
        memcpy(copy.data(), frame.data(), bytes);
        frame[bytes / 2]++;
    });
    Planes planes = make_planes(ra, w, h);
    ra->use_pbo = false;
    double direct = median_ms(runs, [&] {
        upload(ra, planes, frame.data(), w, h);
        gl->Finish();
    });
    ra->use_pbo = true;
    double pbo = median_ms(runs, [&] {
        upload(ra, planes, frame.data(), w, h);
        gl->Finish();
    });
    ra->use_pbo = false;
    IOSurfaceRef surface = make_nv12(w, h);
    GLuint textures[2];
    gl->GenTextures(2, textures);
    auto bind = [&] {
        for (int p = 0; p < 2; p++) {
            gl->BindTexture(GL_TEXTURE_RECTANGLE, textures[p]);
            CGLTexImageIOSurface2D(ctx, GL_TEXTURE_RECTANGLE, p ? GL_RG8 : GL_R8, p ? w / 2 : w, p ? h / 2 : h,
                                   p ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, surface, p);
        }
        gl->BindTexture(GL_TEXTURE_RECTANGLE, 0);
        gl->Finish();
    };
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_COPY);
    double bind_copy = median_ms(runs, bind);
    bool import = qrb_sim_cgl_driver_imports_surfaces();
    double bind_import = 0;
    if (import) {
        qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_IMPORT);
        bind_import = median_ms(runs, bind);
    }
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
    gl->DeleteTextures(2, textures);
    CFRelease(surface);
    ra_tex_free(ra, &planes.luma);
    ra_tex_free(ra, &planes.chroma);

    printf("NV12 %dx%d: memcpy %.2f ms\n", w, h, ref);
    printf("  direct upload      %7.2f ms  %5.2fx memcpy (goal <= 1.5x)\n", direct, direct / ref);
    printf("  pooled PBO upload  %7.2f ms  %5.2fx memcpy (goal <= 2.5x)\n", pbo, pbo / ref);
    printf("  IOSurface bind, copy   %7.2f ms  %5.2fx memcpy (goal <= 1.5x)\n", bind_copy, bind_copy / ref);
    if (import)
        printf("  IOSurface bind, import %7.2f ms  %5.2fx memcpy (goal: no per-frame copy)\n", bind_import,
               bind_import / ref);
    else
        printf("  IOSurface bind, import: this driver takes no foreign memory as texture storage\n");
}

void bench_shader_cache(struct ra *ra, GL *gl)
{
    struct ra_tex_params p = {.dimensions = 2, .w = 64, .h = 64, .d = 1, .format = ra_find_named_format(ra, "rgba8"),
                              .render_dst = true};
    struct ra_tex *target = ra_tex_create(ra, &p);
    struct gl_shader_cache *sc = gl_sc_create(ra, nullptr, ra->log);
    static const struct ra_renderpass_input position = {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2,
                                                        .dim_m = 1};
    float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    auto dispatch = [&](int variant) {
        gl_sc_addf(sc, "color = vec4(sin(float(%d) + gl_FragCoord.x), 0.5, 0.25, 1.0);\n", variant);
        gl_sc_uniform_f(sc, "unused", 1.0f);
        gl_sc_dispatch_draw(sc, target, false, &position, 1, 8, quad, 6);
        gl->Finish();
    };
    int variant = 0;
    double first = median_ms(9, [&] { dispatch(variant++); });
    double cached = median_ms(51, [&] { dispatch(0); });
    printf("shader cache: first dispatch (compiling) %.3f ms, cached %.3f ms: cached is %.3fx the first\n", first,
           cached, cached / first);
    gl_sc_destroy(sc);
    ra_tex_free(ra, &target);
}

}  // namespace

int main()
{
    const CGLPixelFormatAttribute attributes[] = {
        kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
    CGLPixelFormatObj pix = nullptr;
    GLint count = 0;
    CGLContextObj ctx = nullptr;
    if (CGLChoosePixelFormat(attributes, &pix, &count) || !pix || CGLCreateContext(pix, nullptr, &ctx) ||
        CGLSetCurrentContext(ctx)) {
        fprintf(stderr, "gl_upload_bench: no OpenGL context\n");
        return 1;
    }
    GL gl{};
    qvgl_load_functions2(&gl, lookup, nullptr, nullptr, nullptr);
    struct ra *ra = ra_create_gl(&gl, qv_null_log);
    if (!ra) {
        fprintf(stderr, "gl_upload_bench: no GPU abstraction\n");
        return 1;
    }
    bench_size(ra, &gl, ctx, 1920, 1080);
    bench_size(ra, &gl, ctx, 3840, 2160);
    bench_shader_cache(ra, &gl);
    ra_free(&ra);
    ta_free(gl.extensions);
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx);
    CGLDestroyPixelFormat(pix);
    return 0;
}

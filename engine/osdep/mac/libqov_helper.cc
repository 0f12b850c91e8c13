// Render driver of the windowed back end.
#include "osdep/mac/libqov_helper.h"

#include <GL/glcorearb.h>
#include <stdlib.h>
#include <string.h>

#include "common/msg.h"

namespace {

void glDummy(void) {}

template <class F>
F gl(const char *name)
{
    return reinterpret_cast<F>(qrb_cgl_get_proc_address(name));
}

} // namespace

LibqovHelper::LibqovHelper(qov_handle *qov, qv_log *log) : log_(log), qov_(qov) {}

void *LibqovHelper::getProcAddress(void *, const char *name)
{
    if (strcmp(name, "glFlush") == 0)
        return reinterpret_cast<void *>(&glDummy);
    return qrb_cgl_get_proc_address(name);
}

void LibqovHelper::initRender()
{
    qov_opengl_init_params gl_params = {.get_proc_address = getProcAddress, .get_proc_address_ctx = nullptr};
    int advanced = 1;
    qov_render_param params[] = {
        {QOV_RENDER_PARAM_API_TYPE, const_cast<char *>(QOV_RENDER_API_TYPE_OPENGL)},
        {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl_params},
        {QOV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {QOV_RENDER_PARAM_INVALID, nullptr},
    };
    if (qov_render_context_create(&renderContext_, qov_, params) < 0) {
        QV_ERR(log_, "Render context init has failed.\n");
        exit(1);
    }
}

void LibqovHelper::setRenderUpdateCallback(qov_render_update_fn callback, void *context)
{
    if (!renderContext_) {
        QV_WARN(log_, "Init qov render context first.\n");
        return;
    }
    qov_render_context_set_update_callback(renderContext_, callback, context);
}

void LibqovHelper::setRenderControlCallback(qv_render_control_fn callback, void *context)
{
    if (!renderContext_) {
        QV_WARN(log_, "Init qov render context first.\n");
        return;
    }
    qv_render_context_set_control_callback(renderContext_, callback, context);
}

void LibqovHelper::reportRenderFlip()
{
    if (renderContext_)
        qov_render_context_report_swap(renderContext_);
}

bool LibqovHelper::isRenderUpdateFrame()
{
    std::lock_guard<std::mutex> g(uninitLock_);
    return renderContext_ && (qov_render_context_update(renderContext_) & QOV_RENDER_UPDATE_FRAME);
}

void LibqovHelper::drawRender(double width, double height, int depth, CGLContextObj cglContext, bool skip)
{
    std::lock_guard<std::mutex> g(uninitLock_);
    if (renderContext_) {
        GLint bound = 0;
        gl<PFNGLGETINTEGERVPROC>("glGetIntegerv")(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        if (bound != 0)
            fbo_ = bound;
        qov_opengl_fbo target = {.fbo = fbo_, .w = int(width), .h = int(height), .internal_format = 0};
        int flip = 1, skip_rendering = skip ? 1 : 0;
        qov_render_param params[] = {
            {QOV_RENDER_PARAM_OPENGL_FBO, &target},
            {QOV_RENDER_PARAM_FLIP_Y, &flip},
            {QOV_RENDER_PARAM_DEPTH, &depth},
            {QOV_RENDER_PARAM_SKIP_RENDERING, &skip_rendering},
            {QOV_RENDER_PARAM_INVALID, nullptr},
        };
        qov_render_context_render(renderContext_, params);
    } else {
        gl<PFNGLCLEARCOLORPROC>("glClearColor")(0, 0, 0, 1);
        gl<PFNGLCLEARPROC>("glClear")(GL_COLOR_BUFFER_BIT);
    }
    if (!skip)
        CGLFlushDrawable(cglContext);
}

void LibqovHelper::setRenderICCProfile(const std::vector<uint8_t> *icc)
{
    if (!renderContext_)
        return;
    if (!icc) {
        QV_WARN(log_, "Invalid ICC profile data.\n");
        return;
    }
    if (icc->empty())
        return;
    qov_byte_array bytes = {.data = const_cast<uint8_t *>(icc->data()), .size = icc->size()};
    qov_render_context_set_parameter(renderContext_, {QOV_RENDER_PARAM_ICC_PROFILE, &bytes});
}

void LibqovHelper::uninit()
{
    if (renderContext_) {
        qov_render_context_set_update_callback(renderContext_, nullptr, nullptr);
        qv_render_context_set_control_callback(renderContext_, nullptr, nullptr);
    }
    std::lock_guard<std::mutex> g(uninitLock_);
    if (renderContext_)
        qov_render_context_free(renderContext_);
    renderContext_ = nullptr;
    if (qov_)
        qov_destroy(qov_);
    qov_ = nullptr;
}

// The OpenGL half of the VideoToolbox interop: each IOSurface plane of a
// pixel buffer becomes a rectangle texture through CGLTexImageIOSurface2D
// in the current CGL context, which must be the one the GPU abstraction
// draws with; the textures are then wrapped for the renderer.
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/OpenGL.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "video/image.h"
#include "video/out/gpu/context.h"
#include "video/out/opengl/hwdec_vt.h"
#include "video/out/opengl/ra_gl.h"

static struct vt_mapper_priv *priv_of(struct ra_hwdec_mapper *mapper)
{
    return static_cast<struct vt_mapper_priv *>(mapper->priv);
}

static int mapper_init(struct ra_hwdec_mapper *mapper)
{
    struct vt_mapper_priv *p = priv_of(mapper);
    GL *gl = ra_gl_get(mapper->ra);
    gl->GenTextures(QV_ARRAY_SIZE(p->gl_planes), p->gl_planes);
    for (int n = 0; n < p->desc.num_planes; n++) {
        if (p->desc.planes[n]->ctype != RA_CTYPE_UNORM) {
            QV_ERR(mapper->log, "Format unsupported.\n");
            return -1;
        }
    }
    return 0;
}

static void mapper_uninit(struct ra_hwdec_mapper *mapper)
{
    struct vt_mapper_priv *p = priv_of(mapper);
    GL *gl = ra_gl_get(mapper->ra);
    gl->DeleteTextures(QV_ARRAY_SIZE(p->gl_planes), p->gl_planes);
}

static void mapper_unmap(struct ra_hwdec_mapper *mapper)
{
    struct vt_mapper_priv *p = priv_of(mapper);
    CVPixelBufferRelease(p->pbuf);
    p->pbuf = nullptr;
    // The texture names stay for the next frame.
    for (int n = 0; n < p->desc.num_planes; n++)
        ra_tex_free(mapper->ra, &mapper->tex[n]);
}

// Binds plane `i` of the surface to the plane's texture; false after
// reporting a CGL error.
static bool bind_plane(struct ra_hwdec_mapper *mapper, IOSurfaceRef surface, int i)
{
    struct vt_mapper_priv *p = priv_of(mapper);
    GL *gl = ra_gl_get(mapper->ra);
    GLint internal_format;
    GLenum format, type;
    ra_gl_get_format(p->desc.planes[i], &internal_format, &format, &type);
    gl->BindTexture(GL_TEXTURE_RECTANGLE, p->gl_planes[i]);
    CGLError err = CGLTexImageIOSurface2D(CGLGetCurrentContext(), GL_TEXTURE_RECTANGLE, internal_format,
                                          IOSurfaceGetWidthOfPlane(surface, i), IOSurfaceGetHeightOfPlane(surface, i),
                                          format, type, surface, i);
    GLenum gl_err = err ? gl->GetError() : 0;
    gl->BindTexture(GL_TEXTURE_RECTANGLE, 0);
    if (err != kCGLNoError) {
        QV_ERR(mapper->log, "error creating IOSurface texture for plane %d: %s (%x)\n", i, CGLErrorString(err),
               gl_err);
        return false;
    }
    return true;
}

static int mapper_map(struct ra_hwdec_mapper *mapper)
{
    struct vt_mapper_priv *p = priv_of(mapper);
    CVPixelBufferRelease(p->pbuf);
    p->pbuf = CVPixelBufferRetain(reinterpret_cast<CVPixelBufferRef>(mapper->src->planes[3]));
    IOSurfaceRef surface = CVPixelBufferGetIOSurface(p->pbuf);
    if (!surface) {
        QV_ERR(mapper->log, "CVPixelBuffer has no IOSurface\n");
        return -1;
    }
    bool planar = CVPixelBufferIsPlanar(p->pbuf);
    int planes = static_cast<int>(CVPixelBufferGetPlaneCount(p->pbuf));
    qv_assert((planar && planes == p->desc.num_planes) || p->desc.num_planes == 1);
    for (int i = 0; i < p->desc.num_planes; i++) {
        if (!bind_plane(mapper, surface, i))
            return -1;
        struct ra_tex_params params = {
            .dimensions = 2,
            .w = static_cast<int>(IOSurfaceGetWidthOfPlane(surface, i)),
            .h = static_cast<int>(IOSurfaceGetHeightOfPlane(surface, i)),
            .d = 1,
            .format = p->desc.planes[i],
            .render_src = true,
            .src_linear = true,
            .non_normalized = true,
        };
        mapper->tex[i] = ra_create_wrapped_tex(mapper->ra, &params, p->gl_planes[i]);
        if (!mapper->tex[i])
            return -1;
    }
    return 0;
}

void vt_gl_init(struct ra_hwdec *hw)
{
    auto *p = static_cast<struct vt_priv_owner *>(hw->priv);
    struct ra *ra = hw->ra_ctx->ra;
    if (!ra_is_gl(ra))
        return;
    if (ra_gl_get(ra)->version < 300) {
        QV_ERR(hw->log, "need >= OpenGL 3.0 for core rectangle texture support\n");
        return;
    }
    if (!CGLGetCurrentContext()) {
        // With a line end: a partial line would be lost with the failed interop.
        QV_ERR(hw->log, "need cocoa opengl backend to be active\n");
        return;
    }
    p->interop_init = mapper_init;
    p->interop_uninit = mapper_uninit;
    p->interop_map = mapper_map;
    p->interop_unmap = mapper_unmap;
}

// The VideoToolbox interop's state, shared by its generic half
// (hwdec_vt.cc: the driver, its device and the mapper entry points) and its
// platform half (hwdec_vt_gl.cc: textures over the pixel buffers'
// IOSurface planes through CGL).
#pragma once
#include <CoreVideo/CoreVideo.h>

#include "filters/hwdec_devices.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/gpu/ra.h"
#include "video/out/opengl/common.h"

struct vt_priv_owner {
    struct qv_hwdec_ctx hwctx;
    int (*interop_init)(struct ra_hwdec_mapper *mapper);
    void (*interop_uninit)(struct ra_hwdec_mapper *mapper);
    int (*interop_map)(struct ra_hwdec_mapper *mapper);
    void (*interop_unmap)(struct ra_hwdec_mapper *mapper);
};

struct vt_mapper_priv {
    void *unused;
    CVPixelBufferRef pbuf;  // the buffer bound now, one retain held
    GLuint gl_planes[4];
    struct ra_imgfmt_desc desc;  // of the mapped image format
};

// Installs the OpenGL half's mapper functions when the interop's GPU
// context is OpenGL 3.0 or newer with a current CGL context.
void vt_gl_init(struct ra_hwdec *hw);

// Render interface of the playback engine: an embedding application draws
// the player's video on a thread of its own, into an OpenGL framebuffer or
// into memory, in step with the engine's frame timing. One render context
// per player; its functions are called on the application's render thread.
#pragma once

#include <stdint.h>

#include "qov/client.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qov_render_context qov_render_context;

typedef enum qov_render_param_type {
    QOV_RENDER_PARAM_INVALID = 0, // ends a parameter list
    QOV_RENDER_PARAM_API_TYPE = 1, // char *: "opengl" or "sw"
    QOV_RENDER_PARAM_OPENGL_INIT_PARAMS = 2, // qov_opengl_init_params *
    QOV_RENDER_PARAM_OPENGL_FBO = 3, // qov_opengl_fbo *
    QOV_RENDER_PARAM_FLIP_Y = 4, // int *
    QOV_RENDER_PARAM_DEPTH = 5, // int *
    QOV_RENDER_PARAM_ICC_PROFILE = 6, // qov_byte_array *
    QOV_RENDER_PARAM_AMBIENT_LIGHT = 7, // int *
    QOV_RENDER_PARAM_X11_DISPLAY = 8,
    QOV_RENDER_PARAM_WL_DISPLAY = 9,
    QOV_RENDER_PARAM_ADVANCED_CONTROL = 10, // int *
    QOV_RENDER_PARAM_NEXT_FRAME_INFO = 11, // qov_render_frame_info *
    QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME = 12, // int *, default 1
    QOV_RENDER_PARAM_SKIP_RENDERING = 13, // int *
    QOV_RENDER_PARAM_DRM_DRAW_SURFACE_SIZE = 15,
    QOV_RENDER_PARAM_DRM_DISPLAY_V2 = 16,
    QOV_RENDER_PARAM_SW_SIZE = 17, // int[2]: width, height
    QOV_RENDER_PARAM_SW_FORMAT = 18, // char *: an image format name, e.g. "bgr0"
    QOV_RENDER_PARAM_SW_STRIDE = 19, // size_t *: bytes per row
    QOV_RENDER_PARAM_SW_POINTER = 20, // void *: the target memory
    // qov_ostrel_frame *: hand out qualifying 3840x2160 hardware frames
    // instead of drawing them.
    QOV_RENDER_PARAM_DIRECT_FRAME = 32001,
} qov_render_param_type;

#define QOV_RENDER_API_TYPE_OPENGL "opengl"
#define QOV_RENDER_API_TYPE_SW "sw"

typedef struct qov_render_param {
    qov_render_param_type type;
    void *data;
} qov_render_param;

typedef struct qov_opengl_init_params {
    void *(*get_proc_address)(void *ctx, const char *name);
    void *get_proc_address_ctx;
} qov_opengl_init_params;

typedef struct qov_opengl_fbo {
    int fbo; // 0: the default framebuffer
    int w, h;
    int internal_format; // not read
} qov_opengl_fbo;

typedef enum qov_render_frame_info_flag {
    QOV_RENDER_FRAME_INFO_PRESENT = 1 << 0, // a new frame waits
    QOV_RENDER_FRAME_INFO_REDRAW = 1 << 1, // it is a redraw
    QOV_RENDER_FRAME_INFO_REPEAT = 1 << 2, // it was shown before
    QOV_RENDER_FRAME_INFO_BLOCK_VSYNC = 1 << 3, // display-synced, not a redraw
} qov_render_frame_info_flag;

typedef struct qov_render_frame_info {
    uint64_t flags;
    int64_t target_time; // monotonic nanoseconds
} qov_render_frame_info;

// Filled by the engine; the caller zeroes it before each render call.
typedef struct qov_ostrel_frame {
    void *buffer; // CVPixelBufferRef retained once for the caller, or null
    double pts; // stream time of the handed-out image, seconds
    int rotate; // degrees, a multiple of 90
    int handled; // 1 when the parameter was present and the frame had an image
} qov_ostrel_frame;

typedef enum qov_render_update_flag {
    QOV_RENDER_UPDATE_FRAME = 1 << 0,
} qov_render_update_flag;

// Creates the player's render context; 0 or a negative error code.
int qov_render_context_create(qov_render_context **res, qov_handle *handle, qov_render_param *params);
// cb runs (on any thread, never inside a render call) when render or update
// should be called; it is called once at once when set.
typedef void (*qov_render_update_fn)(void *cb_ctx);
void qov_render_context_set_update_callback(qov_render_context *ctx, qov_render_update_fn callback, void *callback_ctx);
// QOV_RENDER_UPDATE_FRAME when a new frame waits.
uint64_t qov_render_context_update(qov_render_context *ctx);
int qov_render_context_render(qov_render_context *ctx, qov_render_param *params);
void qov_render_context_report_swap(qov_render_context *ctx);
int qov_render_context_set_parameter(qov_render_context *ctx, qov_render_param param);
int qov_render_context_get_info(qov_render_context *ctx, qov_render_param param);
// Closes the player's video output first when it is attached.
void qov_render_context_free(qov_render_context *ctx);

#ifdef __cplusplus
}
#endif

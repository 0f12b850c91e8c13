// CGL test controls: how textures take IOSurface memory, failures, counters.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qrb_cgl_bind_mode {
  // Import the surface's memory as texture storage when the driver and the
  // plane's layout allow it, copy otherwise.
  QRB_CGL_BIND_AUTO = 0,
  // Always copy between the surface and the texture at the sync points.
  QRB_CGL_BIND_COPY = 1,
  // Always import; a bind the driver refuses fails with kCGLBadAlloc.
  QRB_CGL_BIND_IMPORT = 2,
} qrb_cgl_bind_mode;

void qrb_sim_cgl_set_bind_mode(qrb_cgl_bind_mode mode);
// The next `count` calls of CGLTexImageIOSurface2D fail with kCGLBadAlloc.
void qrb_sim_cgl_fail_next_binds(uint32_t count);

// Binds that imported the surface's memory.
uint64_t qrb_sim_cgl_import_count(void);
// Copies between a surface and a texture: each bind in copy mode, each
// refresh of a texture from its surface and each write back to a surface.
uint64_t qrb_sim_cgl_copy_count(void);
// Drawing calls (clears, draws, blits, compute dispatches) made while a CGL
// context was current.
uint64_t qrb_sim_cgl_draw_count(void);
void qrb_sim_cgl_reset_counts(void);

// Fences completing out of order: the next `count` fences that threads
// named `thread` wait for (glClientWaitSync, or glGetSynciv's status) look
// unsignalled to those threads, whatever their GPU work, until
// qrb_sim_cgl_release_fences(); a wait with a timeout waits that long.
// Another call replaces the hold.
void qrb_sim_cgl_hold_fences(const char* thread, uint32_t count);
void qrb_sim_cgl_release_fences(void);
// Fences in the hold, and the waits answered "not signalled" because of it.
uint32_t qrb_sim_cgl_held_fence_count(void);
uint64_t qrb_sim_cgl_held_wait_count(void);

// Whether the driver of the current context takes memory of the layer's
// surfaces as texture storage (a probe import of a small surface).
bool qrb_sim_cgl_driver_imports_surfaces(void);

// Pixel-format choice as a machine's renderers support it: a list holding
// `attribute` (as an attribute or as an attribute's value, such as a
// profile version) is refused with `error` (kCGLBadAttribute, kCGLBadPixelFormat,
// or kCGLNoError for "no renderer matches", *npix 0). Processes take the
// same refusals from $QRB_CGL_REFUSE, "attribute:error" pairs split by
// commas (decimal numbers), read at the first choice.
void qrb_sim_cgl_refuse_pixel_attribute(int attribute, int error);
// No refusals, no choices counted.
void qrb_sim_cgl_reset_pixel_formats(void);
// Calls of CGLChoosePixelFormat since the reset.
unsigned qrb_sim_cgl_choose_count(void);

#ifdef __cplusplus
}
#endif

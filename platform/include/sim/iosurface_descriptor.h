// Moving an IOSurface to another process: export gives a descriptor of the
// surface's shared memory plus its geometry; import in the receiving process
// gives a surface with the same id over the same memory. The cross-process
// transport carries the descriptor and the plain struct over its ports.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QRB_IOSURFACE_MAX_PLANES 4

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_element;
  uint32_t bytes_per_row;
  uint32_t element_width;
  uint32_t element_height;
  uint64_t offset;  // from the surface's base address
  uint64_t size;
} qrb_iosurface_plane_geometry;

typedef struct {
  IOSurfaceID id;
  uint32_t pixel_format;
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_element;
  uint32_t bytes_per_row;
  uint32_t element_width;
  uint32_t element_height;
  uint64_t alloc_size;
  uint32_t plane_count;  // 0 for a packed surface
  uint32_t reserved;
  qrb_iosurface_plane_geometry planes[QRB_IOSURFACE_MAX_PLANES];
} qrb_iosurface_descriptor;

// Fills `out` and returns a new close-on-exec file descriptor of the surface's
// memory, which the caller owns; -1 for a NULL or non-surface argument.
CF_EXPORT int qrb_iosurface_export(IOSurfaceRef surface, qrb_iosurface_descriptor* out);
// A surface (one reference) over the memory behind `fd` with the described
// geometry; `fd` stays the caller's. When the id is already alive in this
// process over the same memory, that surface is returned. NULL when the
// memory or the geometry is not a consistent surface.
CF_EXPORT IOSurfaceRef qrb_iosurface_import(int fd, const qrb_iosurface_descriptor* descriptor);

#ifdef __cplusplus
}
#endif

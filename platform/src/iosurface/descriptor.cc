// Export and import of a surface's memory and geometry between processes.
#include <fcntl.h>
#include <sim/iosurface_descriptor.h>
#include <unistd.h>

#include "surface.h"

using qrb::iosurface::Surface;
using qrb::iosurface::SurfaceLayout;

extern "C" int qrb_iosurface_export(IOSurfaceRef surface, qrb_iosurface_descriptor* out) {
  Surface* s = qrb::cf::Cast<Surface>(surface);
  if (!s || !out) return -1;
  const SurfaceLayout& l = s->layout();
  *out = qrb_iosurface_descriptor{};
  out->id = s->id();
  out->pixel_format = l.pixel_format;
  out->width = l.width;
  out->height = l.height;
  out->bytes_per_element = l.bytes_per_element;
  out->bytes_per_row = l.bytes_per_row;
  out->element_width = l.element_width;
  out->element_height = l.element_height;
  out->alloc_size = l.alloc_size;
  out->plane_count = l.plane_count;
  for (uint32_t i = 0; i < l.plane_count; ++i) {
    const auto& p = l.planes[i];
    out->planes[i] = {p.width, p.height, p.bytes_per_element, p.bytes_per_row, p.element_width, p.element_height,
                      p.offset, p.size};
  }
  return fcntl(s->fd(), F_DUPFD_CLOEXEC, 0);
}

extern "C" IOSurfaceRef qrb_iosurface_import(int fd, const qrb_iosurface_descriptor* d) {
  if (fd < 0 || !d || d->plane_count > QRB_IOSURFACE_MAX_PLANES) return nullptr;
  if (Surface* existing = qrb::iosurface::registry::RetainById(d->id)) {
    if (existing->SameMemory(fd)) return qrb::cf::AsMutableRef<IOSurfaceRef>(existing);
    existing->Release();  // another surface's id with different memory: refuse
    return nullptr;
  }
  SurfaceLayout l;
  l.width = d->width;
  l.height = d->height;
  l.pixel_format = d->pixel_format;
  l.bytes_per_element = d->bytes_per_element;
  l.bytes_per_row = d->bytes_per_row;
  l.element_width = d->element_width;
  l.element_height = d->element_height;
  l.alloc_size = d->alloc_size;
  l.plane_count = d->plane_count;
  for (uint32_t i = 0; i < d->plane_count; ++i) {
    const auto& p = d->planes[i];
    l.planes[i] = {p.width, p.height, p.bytes_per_element, p.bytes_per_row, p.element_width, p.element_height,
                   p.offset, p.size};
  }
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  return qrb::cf::AsMutableRef<IOSurfaceRef>(Surface::Adopt(own, d->id, l));
}

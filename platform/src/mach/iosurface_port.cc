// IOSurface send rights: the surface's shared memory and geometry under a
// port name, carried by messages as a descriptor plus the geometry record.
#include <IOSurface/IOSurface.h>

#include "port_table.h"

using qrb::mach::Fd;
using qrb::mach::PortEntry;
using qrb::mach::PortTable;

mach_port_t IOSurfaceCreateMachPort(IOSurfaceRef surface) {
  qrb_iosurface_descriptor descriptor{};
  int fd = qrb_iosurface_export(surface, &descriptor);
  if (fd < 0) return MACH_PORT_NULL;
  return PortTable::Get().Insert(PortEntry::Surface(Fd(fd), descriptor));
}

IOSurfaceRef IOSurfaceLookupFromMachPort(mach_port_t port) {
  PortEntry entry;
  if (!PortTable::Get().Find(port, &entry) || entry.kind != PortEntry::Kind::kSurface) return nullptr;
  return qrb_iosurface_import(entry.fd->get(), &entry.surface);
}

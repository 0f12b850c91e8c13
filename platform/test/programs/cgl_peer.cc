// The second process of the CGL tests.
//   cgl_peer receive NAME   registers NAME, prints "ready", takes one message
//                           carrying an IOSurface send right, looks the
//                           surface up from it and prints
//                           "surface <id> <width>x<height> <hash>", the hash
//                           being FNV-1a over the visible bytes of every row
//                           of plane 0
#include <IOSurface/IOSurface.h>
#include <IOSurface/IOSurfaceMachPort.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int Receive(const char* name) {
  mach_port_t port = MACH_PORT_NULL;
  if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port) != KERN_SUCCESS) return 3;
  mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND);
  if (bootstrap_register(bootstrap_port, name, port) != BOOTSTRAP_SUCCESS) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(8) uint8_t buffer[512] = {};
  auto* in = reinterpret_cast<mach_msg_header_t*>(buffer);
  if (mach_msg(in, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof(buffer), port, 10000, MACH_PORT_NULL) !=
      MACH_MSG_SUCCESS)
    return 4;
  auto* body = reinterpret_cast<mach_msg_body_t*>(in + 1);
  auto* descriptor = reinterpret_cast<mach_msg_port_descriptor_t*>(body + 1);
  if (!(in->msgh_bits & MACH_MSGH_BITS_COMPLEX) || body->msgh_descriptor_count != 1) return 5;
  IOSurfaceRef surface = IOSurfaceLookupFromMachPort(descriptor->name);
  if (!surface) {
    std::printf("no surface\n");
    return 1;
  }
  IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
  size_t width = IOSurfaceGetWidth(surface), height = IOSurfaceGetHeight(surface);
  size_t row_bytes = width * IOSurfaceGetBytesPerElementOfPlane(surface, 0);
  size_t stride = IOSurfaceGetBytesPerRowOfPlane(surface, 0);
  auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddressOfPlane(surface, 0));
  uint64_t hash = 1469598103934665603ull;
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < row_bytes; ++x) hash = (hash ^ base[y * stride + x]) * 1099511628211ull;
  IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
  std::printf("surface %u %zux%zu %016llx\n", IOSurfaceGetID(surface), width, height,
              static_cast<unsigned long long>(hash));
  CFRelease(surface);
  mach_msg_destroy(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "receive") == 0) return Receive(argv[2]);
  std::fprintf(stderr, "usage: cgl_peer receive NAME\n");
  return 64;
}

// The other process of the Mach tests.
//   mach_peer send NAME VALUE [COUNT]
//                               looks NAME up and sends a message carrying a
//                               16x8 'BGRA' surface filled with VALUE and a
//                               reply right (COUNT such messages, all with the
//                               same surface; 1 by default); prints
//                               "reply <id>" once one answer arrives (exit 1
//                               if none comes in 10 s)
//   mach_peer register NAME     registers NAME, prints "ready", then waits
//   mach_peer serve NAME        registers NAME, prints "ready", then prints
//                               "got <id>" for every message it receives; a
//                               message with id 99 also unregisters NAME
//                               (printed as "got 99 unregistered")
#include <IOSurface/IOSurface.h>
#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

struct FrameMessage {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t surface;
  uint32_t value;
};

IOSurfaceRef MakeSurface(uint8_t value) {
  int32_t w = 16, h = 8, bpe = 4;
  uint32_t format = 0x42475241;
  CFNumberRef nw = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w);
  CFNumberRef nh = CFNumberCreate(nullptr, kCFNumberSInt32Type, &h);
  CFNumberRef nb = CFNumberCreate(nullptr, kCFNumberSInt32Type, &bpe);
  CFNumberRef nf = CFNumberCreate(nullptr, kCFNumberSInt32Type, &format);
  const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceBytesPerElement, kIOSurfacePixelFormat};
  const void* values[] = {nw, nh, nb, nf};
  CFDictionaryRef props = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  IOSurfaceRef surface = IOSurfaceCreate(props);
  CFRelease(props);
  for (CFNumberRef n : {nw, nh, nb, nf}) CFRelease(n);
  if (surface) memset(IOSurfaceGetBaseAddress(surface), value, IOSurfaceGetAllocSize(surface));
  return surface;
}

int Send(const char* name, uint8_t value, int count) {
  mach_port_t service = MACH_PORT_NULL, reply = MACH_PORT_NULL;
  if (bootstrap_look_up(bootstrap_port, name, &service) != BOOTSTRAP_SUCCESS) return 2;
  if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &reply) != KERN_SUCCESS) return 3;
  IOSurfaceRef surface = MakeSurface(value);
  FrameMessage msg{};
  msg.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND);
  msg.header.msgh_size = sizeof(msg);
  msg.header.msgh_remote_port = service;
  msg.header.msgh_local_port = reply;
  msg.header.msgh_id = 0x5A545632;
  msg.body.msgh_descriptor_count = 1;
  msg.surface.name = IOSurfaceCreateMachPort(surface);
  msg.surface.disposition = MACH_MSG_TYPE_COPY_SEND;
  msg.surface.type = MACH_MSG_PORT_DESCRIPTOR;
  msg.value = value;
  for (int n = 0; n < count; n++) {
    FrameMessage out = msg;  // a send rewrites nothing, but each message gets its own copy
    if (mach_msg(&out.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(out), 0, MACH_PORT_NULL, 1000,
                 MACH_PORT_NULL) != MACH_MSG_SUCCESS)
      return 4;
  }
  mach_port_deallocate(mach_task_self(), msg.surface.name);
  mach_port_deallocate(mach_task_self(), service);
  uint8_t buffer[256] = {};
  auto* answer = reinterpret_cast<mach_msg_header_t*>(buffer);
  if (mach_msg(answer, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof(buffer), reply, 10000, MACH_PORT_NULL) !=
      MACH_MSG_SUCCESS)
    return 1;
  printf("reply %d\n", answer->msgh_id);
  CFRelease(surface);
  return 0;
}

// A receive right registered under name, announced with "ready" on
// standard output; 0 when allocating (exit status 3) or registering (2) failed.
mach_port_t RegisterAndAnnounce(const char* name, int* status) {
  mach_port_t port = MACH_PORT_NULL;
  if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port) != KERN_SUCCESS) {
    *status = 3;
    return MACH_PORT_NULL;
  }
  mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND);
  if (bootstrap_register(bootstrap_port, name, port) != BOOTSTRAP_SUCCESS) {
    *status = 2;
    return MACH_PORT_NULL;
  }
  printf("ready\n");
  fflush(stdout);
  return port;
}

int Register(const char* name) {
  int status = 0;
  if (RegisterAndAnnounce(name, &status) == MACH_PORT_NULL) return status;
  for (;;) pause();
}

int Serve(const char* name) {
  int status = 0;
  mach_port_t port = RegisterAndAnnounce(name, &status);
  if (port == MACH_PORT_NULL) return status;
  for (;;) {
    alignas(8) uint8_t buffer[256] = {};
    auto* in = reinterpret_cast<mach_msg_header_t*>(buffer);
    if (mach_msg(in, MACH_RCV_MSG, 0, sizeof(buffer), port, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL) != MACH_MSG_SUCCESS)
      return 1;
    const bool unregister = in->msgh_id == 99;
    if (unregister) bootstrap_register(bootstrap_port, name, MACH_PORT_NULL);
    printf(unregister ? "got %d unregistered\n" : "got %d\n", in->msgh_id);
    fflush(stdout);
    mach_msg_destroy(in);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "send") == 0)
    return Send(argv[2], static_cast<uint8_t>(atoi(argv[3])), argc == 5 ? atoi(argv[4]) : 1);
  if (argc == 3 && strcmp(argv[1], "register") == 0) return Register(argv[2]);
  if (argc == 3 && strcmp(argv[1], "serve") == 0) return Serve(argv[2]);
  fprintf(stderr, "usage: mach_peer send NAME VALUE [COUNT] | register NAME | serve NAME\n");
  return 64;
}

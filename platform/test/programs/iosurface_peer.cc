// A second process for the IOSurface tests.
//   iosurface_peer ids N          creates N surfaces, prints their ids, one a line
//   iosurface_peer reply FD HEX   imports the surface exported to descriptor FD
//                                 (geometry as hex bytes), checks plane 0 holds
//                                 byte (x + 3y) & 0xFF at (x, y), fills plane 1
//                                 with 0x5A under a write lock, takes one use
//                                 count and prints "ok <id> <seed>"
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurface.h>
#include <sim/iosurface_descriptor.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CFDictionaryRef SmallSurfaceProperties() {
  int32_t w = 8, h = 8, format = 0x42475241;  // 'BGRA'
  CFNumberRef nw = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w);
  CFNumberRef nh = CFNumberCreate(nullptr, kCFNumberSInt32Type, &h);
  CFNumberRef nf = CFNumberCreate(nullptr, kCFNumberSInt32Type, &format);
  const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  const void* values[] = {nw, nh, nf};
  CFDictionaryRef d =
      CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFRelease(nw);
  CFRelease(nh);
  CFRelease(nf);
  return d;
}

int CreateIds(int n) {
  CFDictionaryRef props = SmallSurfaceProperties();
  std::vector<IOSurfaceRef> held;
  for (int i = 0; i < n; ++i) {
    IOSurfaceRef s = IOSurfaceCreate(props);
    if (!s) return 1;
    std::printf("%u\n", IOSurfaceGetID(s));
    held.push_back(s);
  }
  for (IOSurfaceRef s : held) CFRelease(s);
  CFRelease(props);
  return 0;
}

bool FromHex(const char* hex, void* out, size_t size) {
  if (std::strlen(hex) != size * 2) return false;
  auto* bytes = static_cast<unsigned char*>(out);
  for (size_t i = 0; i < size; ++i) {
    unsigned v = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &v) != 1) return false;
    bytes[i] = static_cast<unsigned char>(v);
  }
  return true;
}

int Reply(int fd, const char* hex) {
  qrb_iosurface_descriptor d{};
  if (!FromHex(hex, &d, sizeof d)) return 2;
  IOSurfaceRef s = qrb_iosurface_import(fd, &d);
  if (!s) {
    std::printf("import failed\n");
    return 1;
  }
  IOSurfaceLock(s, kIOSurfaceLockReadOnly, nullptr);
  auto* luma = static_cast<const uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s, 0));
  size_t bpr = IOSurfaceGetBytesPerRowOfPlane(s, 0);
  for (size_t y = 0; y < IOSurfaceGetHeightOfPlane(s, 0); ++y)
    for (size_t x = 0; x < IOSurfaceGetWidthOfPlane(s, 0); ++x)
      if (luma[y * bpr + x] != static_cast<uint8_t>(x + 3 * y)) {
        std::printf("mismatch at %zu,%zu\n", x, y);
        return 1;
      }
  IOSurfaceUnlock(s, kIOSurfaceLockReadOnly, nullptr);

  uint32_t seed = 0;
  IOSurfaceLock(s, 0, nullptr);
  std::memset(IOSurfaceGetBaseAddressOfPlane(s, 1), 0x5A,
              IOSurfaceGetBytesPerRowOfPlane(s, 1) * IOSurfaceGetHeightOfPlane(s, 1));
  IOSurfaceUnlock(s, 0, &seed);
  IOSurfaceIncrementUseCount(s);
  std::printf("ok %u %u\n", IOSurfaceGetID(s), seed);
  CFRelease(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "ids") return CreateIds(std::atoi(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "reply") return Reply(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: iosurface_peer ids N | reply FD HEX\n");
  return 2;
}

// IOSurface across two real processes: ids from the shared counter never
// collide, and memory, seed and use count travel with an exported descriptor.
#include <IOSurface/IOSurface.h>
#include <CoreFoundation/CFRuntime.h>
#include <gtest/gtest.h>
#include <sim/iosurface_descriptor.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cf_test_dictionary.h"
#include "peer_process.h"

namespace {

using qrb::cf::Ref;

// The helper program that plays the other process.
class Peer : public qrb::test::Peer {
 public:
  explicit Peer(std::vector<std::string> args, int pass_fd = -1)
      : qrb::test::Peer("iosurface_peer", std::move(args), pass_fd) {}
};

Ref<IOSurfaceRef> Make(int32_t w, int32_t h, OSType format) {
  TestDictionary props;
  props.Set(kIOSurfaceWidth, w).Set(kIOSurfaceHeight, h).Set(kIOSurfacePixelFormat, format);
  return Ref<IOSurfaceRef>(IOSurfaceCreate(props.get()));
}

TEST(IOSurfaceProcesses, IdsAreUniqueAcrossProcesses) {
  constexpr int kPerProcess = 150;
  Peer a({"ids", std::to_string(kPerProcess)});
  Peer b({"ids", std::to_string(kPerProcess)});
  std::vector<Ref<IOSurfaceRef>> mine;
  std::multiset<IOSurfaceID> ids;
  for (int i = 0; i < kPerProcess; ++i) {
    mine.push_back(Make(8, 8, 0x42475241));
    ids.insert(IOSurfaceGetID(mine.back().get()));
  }
  for (Peer* p : {&a, &b}) {
    int status = 0;
    std::istringstream lines(p->Finish(&status));
    ASSERT_EQ(status, 0);
    IOSurfaceID id;
    int count = 0;
    while (lines >> id) ids.insert(id), ++count;
    EXPECT_EQ(count, kPerProcess);
  }
  EXPECT_EQ(ids.size(), size_t(3 * kPerProcess));
  EXPECT_EQ(std::set<IOSurfaceID>(ids.begin(), ids.end()).size(), ids.size()) << "an id was handed out twice";
  EXPECT_EQ(ids.count(0), 0u);
}

TEST(IOSurfaceProcesses, MemorySeedAndUseCountCrossThroughTheDescriptor) {
  auto s = Make(61, 33, 0x34323076);  // '420v', odd size
  ASSERT_TRUE(s);
  auto* luma = static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s.get(), 0));
  size_t bpr = IOSurfaceGetBytesPerRowOfPlane(s.get(), 0);
  for (size_t y = 0; y < 33; ++y)
    for (size_t x = 0; x < 61; ++x) luma[y * bpr + x] = static_cast<uint8_t>(x + 3 * y);
  uint32_t seed_before = IOSurfaceGetSeed(s.get());

  qrb_iosurface_descriptor d{};
  int fd = qrb_iosurface_export(s.get(), &d);
  ASSERT_GE(fd, 0);
  std::string hex;
  char byte[3];
  for (size_t i = 0; i < sizeof d; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", reinterpret_cast<const unsigned char*>(&d)[i]);
    hex += byte;
  }
  Peer peer({"reply", "3", hex}, fd);
  close(fd);
  int status = 0;
  std::string out = peer.Finish(&status);
  ASSERT_EQ(status, 0) << out;

  unsigned id = 0, seed = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ok %u %u", &id, &seed), 2) << out;
  EXPECT_EQ(id, IOSurfaceGetID(s.get()));
  // The other process's write, its seed change and its use count are all seen here.
  EXPECT_NE(seed, seed_before);
  EXPECT_EQ(IOSurfaceGetSeed(s.get()), seed);
  EXPECT_EQ(IOSurfaceGetUseCount(s.get()), 1);
  auto* chroma = static_cast<const uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s.get(), 1));
  size_t chroma_bytes = IOSurfaceGetBytesPerRowOfPlane(s.get(), 1) * IOSurfaceGetHeightOfPlane(s.get(), 1);
  EXPECT_TRUE(std::all_of(chroma, chroma + chroma_bytes, [](uint8_t v) { return v == 0x5A; }));
}

}  // namespace

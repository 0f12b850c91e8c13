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

extern char** environ;

namespace {

using qrb::cf::Ref;

std::string PeerPath() {
  const char* out = std::getenv("QRB_OUT_DIR");
  return std::string(out ? out : QRB_OUT_DIR) + "/tests/iosurface_peer";
}

// A running helper process whose standard output is read through a pipe.
class Peer {
 public:
  // `pass_fd` (if >= 0) is given to the child as descriptor 3.
  explicit Peer(std::vector<std::string> args, int pass_fd = -1) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Moved above 3 first: dup2 onto itself would keep close-on-exec.
    int high_fd = pass_fd >= 0 ? fcntl(pass_fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (high_fd >= 0) posix_spawn_file_actions_adddup2(&actions, high_fd, 3);
    std::string path = PeerPath();
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (high_fd >= 0) close(high_fd);
    close(out[1]);
    read_fd_ = out[0];
  }
  // Waits for the exit and gives the output; *status is the exit code.
  std::string Finish(int* status) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(read_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(read_fd_);
    int st = 0;
    *status = (pid_ > 0 && waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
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

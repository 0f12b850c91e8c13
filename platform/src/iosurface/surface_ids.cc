#include "surface_ids.h"

#include <fcntl.h>
#include <sim/runtime_dir.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace qrb::iosurface {
namespace {

// A POSIX record lock on the whole file: it excludes other processes (threads
// of this one are kept apart by the mutex).
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) { ok_ = Set(F_WRLCK); }
  ~FileLock() {
    if (ok_) Set(F_UNLCK);
  }
  bool ok() const { return ok_; }

 private:
  bool Set(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int r;
    do r = fcntl(fd_, F_SETLKW, &fl);
    while (r != 0 && errno == EINTR);
    return r == 0;
  }
  int fd_;
  bool ok_;
};

int CounterFile() {
  static int fd = [] {
    const char* dir = qrb_runtime_dir();
    if (!dir) return -1;
    std::string path = std::string(dir) + "/iosurface-ids";
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) std::perror("qrb: IOSurface id counter");
    return f;
  }();
  return fd;
}

}  // namespace

IOSurfaceID AllocateSurfaceID() {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  int fd = CounterFile();
  if (fd < 0) return 0;
  FileLock lock(fd);
  if (!lock.ok()) return 0;
  uint32_t last = 0;
  if (pread(fd, &last, sizeof last, 0) != static_cast<ssize_t>(sizeof last)) last = 0;  // a new file
  uint32_t next = last + 1;
  if (next == 0) next = 1;  // 0 is never an id
  if (pwrite(fd, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next)) return 0;
  return next;
}

}  // namespace qrb::iosurface

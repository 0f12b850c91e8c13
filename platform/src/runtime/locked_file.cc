#include "locked_file.h"

#include <fcntl.h>
#include <sim/runtime_dir.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qrb::runtime {
namespace {

// Sets or clears a record lock on the whole file, waiting for other processes.
bool LockFile(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  int r;
  do r = fcntl(fd, F_SETLKW, &fl);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) text.append(buffer, size_t(n));
  return text;
}

}  // namespace

int LockedFile::Descriptor() {
  std::call_once(opened_, [this] {
    const char* dir = qrb_runtime_dir();
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name_;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) std::perror(what_);
  });
  return fd_;
}

std::optional<std::string> LockedFile::Read() {
  std::lock_guard guard(mutex_);
  const int fd = Descriptor();
  if (fd < 0 || !LockFile(fd, F_RDLCK)) return std::nullopt;
  std::string text = ReadAll(fd);
  LockFile(fd, F_UNLCK);
  return text;
}

bool LockedFile::Transact(const std::function<bool(std::string&)>& change) {
  std::lock_guard guard(mutex_);
  const int fd = Descriptor();
  if (fd < 0 || !LockFile(fd, F_WRLCK)) return false;
  std::string text = ReadAll(fd);
  bool ok = true;
  if (change(text))
    ok = ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  LockFile(fd, F_UNLCK);
  return ok;
}

}  // namespace qrb::runtime

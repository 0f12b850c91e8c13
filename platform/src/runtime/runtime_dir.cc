// The per-user runtime directory shared by the processes of one user.
#include <sim/runtime_dir.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Creates `path` (0700) when missing; true when it is then a directory of
// ours that nobody else may write to.
bool UsablePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ChooseRuntimeDir() {
  if (const char* dir = std::getenv("QRB_RUNTIME_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return std::string(xdg) + "/qrb";
  return "/tmp/qrb-" + std::to_string(getuid());
}

}  // namespace

extern "C" const char* qrb_runtime_dir(void) {
  static std::once_flag once;
  static std::string* dir = nullptr;
  std::call_once(once, [] {
    std::string path = ChooseRuntimeDir();
    if (UsablePrivateDirectory(path)) {
      dir = new std::string(path);
    } else {
      std::fprintf(stderr, "qrb: runtime directory %s is not a private directory of this user\n", path.c_str());
    }
  });
  return dir ? dir->c_str() : nullptr;
}

// A file under the runtime directory that several processes share: opened
// once per process and read or rewritten whole under a POSIX record lock (and
// a mutex that keeps this process's threads apart).
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qrb::runtime {

class LockedFile {
 public:
  // `name` is the file's name in qrb_runtime_dir(); `what` names it in the
  // message printed when it cannot be opened.
  constexpr LockedFile(const char* name, const char* what) : name_(name), what_(what) {}
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // The whole file under a shared lock; nullopt when it cannot be used.
  std::optional<std::string> Read();
  // Runs `change` on the whole file under an exclusive lock and writes it
  // back when `change` answers true; false when the file cannot be used or
  // the write fails.
  bool Transact(const std::function<bool(std::string&)>& change);

 private:
  int Descriptor();

  const char* name_;
  const char* what_;
  std::once_flag opened_;
  int fd_ = -1;
  std::mutex mutex_;
};

}  // namespace qrb::runtime

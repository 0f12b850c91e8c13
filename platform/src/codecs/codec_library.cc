#include "codec_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qrb::codecs {
namespace {

// The codec library sits next to this library (both are built into out/lib).
std::string LibraryPath() {
  const std::string name = "libqrb_platform_codecs.so";
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&Library), &self) || !self.dli_fname) return name;
  const std::string here = self.dli_fname;
  const size_t slash = here.rfind('/');
  return slash == std::string::npos ? name : here.substr(0, slash + 1) + name;
}

// Once the process has begun to exit, the loader has run the destructors of
// the libraries loaded so far and would run their constructors again for a
// library loaded now (libgomp then aborts registering itself twice). A
// first load that another thread asks for during exit is refused; one in
// progress finishes before exit goes on.
std::mutex load_lock;
bool exiting = false;

void RefuseLoadsFromNowOn() {
  std::lock_guard lock(load_lock);
  exiting = true;
}

[[gnu::constructor]] void WatchExit() { std::atexit(RefuseLoadsFromNowOn); }

const EntryPoints* Load() {
  std::lock_guard lock(load_lock);
  if (exiting) return nullptr;
  const std::string path = LibraryPath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "platform: cannot load the codec library: %s\n", dlerror());
    return nullptr;
  }
  using Get = const EntryPoints* (*)();
  auto get = reinterpret_cast<Get>(dlsym(handle, kEntryPointsSymbol));
  if (!get) {
    std::fprintf(stderr, "platform: %s has no %s\n", path.c_str(), kEntryPointsSymbol);
    return nullptr;
  }
  return get();  // the library stays loaded for the life of the process
}

}  // namespace

const EntryPoints* Library() {
  static const EntryPoints* const entry_points = Load();
  return entry_points;
}

}  // namespace qrb::codecs

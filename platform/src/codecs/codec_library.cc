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

// Once the loader has begun running the destructors of the loaded libraries
// at exit, it would run their constructors again for a library loaded now
// (libgomp then aborts registering itself twice). A first load asked for once
// exit has begun is therefore refused; one in progress finishes before exit
// goes on.
//
// The handler that refuses must run before the loader's destructors. A
// handler registered while the libraries of a program are being started runs
// only inside them, while this library's own destructors run; one registered
// once the program runs comes first, before any library is torn down. So it is
// registered both ways: at start (the fallback) and again by
// GuardLoadsAgainstExit, which the layer calls before it starts a worker
// thread (where a late load usually comes from) and at the first use.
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

void GuardLoadsAgainstExit() {
  static std::once_flag armed;
  std::call_once(armed, [] { std::atexit(RefuseLoadsFromNowOn); });
}

const EntryPoints* Library() {
  GuardLoadsAgainstExit();
  static const EntryPoints* const entry_points = Load();
  return entry_points;
}

}  // namespace qrb::codecs

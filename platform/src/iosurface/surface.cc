#include "surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "surface_ids.h"

namespace qrb::iosurface {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<IOSurfaceID, Surface*> by_id;
  std::unordered_set<const void*> addresses;
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // surfaces may outlive static destruction
  return *registry;
}

uint8_t* MapSurface(int fd, uint64_t alloc_size) {
  void* p = mmap(nullptr, kHeaderSize + alloc_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

CFTypeID Surface::StaticTypeID() {
  static const CFTypeID id = cf::RegisterType("IOSurface");
  return id;
}

Surface::Surface(int fd, IOSurfaceID id, const SurfaceLayout& layout, uint8_t* mapping)
    : Object(StaticTypeID()),
      fd_(fd),
      id_(id),
      layout_(layout),
      mapping_(mapping),
      header_(reinterpret_cast<SharedHeader*>(mapping)),
      data_(mapping + kHeaderSize) {
  struct stat st {};
  if (fstat(fd_, &st) == 0) {
    memory_device_ = st.st_dev;
    memory_inode_ = st.st_ino;
    memory_known_ = true;
  }
  auto& reg = TheRegistry();
  std::lock_guard lock(reg.mutex);
  reg.by_id[id_] = this;  // an imported copy of a dying surface replaces it
  reg.addresses.insert(static_cast<const Object*>(this));
}

Surface::~Surface() {
  {
    auto& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.by_id.find(id_);
    if (it != reg.by_id.end() && it->second == this) reg.by_id.erase(it);
    reg.addresses.erase(static_cast<const Object*>(this));
  }
  if (values_) CFRelease(values_);
  munmap(mapping_, kHeaderSize + layout_.alloc_size);
  close(fd_);
}

Surface* Surface::Create(const SurfaceLayout& layout) {
  IOSurfaceID id = AllocateSurfaceID();
  if (id == 0) return nullptr;
  int fd = memfd_create("IOSurface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  uint8_t* mapping = nullptr;
  // The size is sealed so that no process holding the memory can shrink it
  // under the others' mappings.
  if (ftruncate(fd, static_cast<off_t>(kHeaderSize + layout.alloc_size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
      !(mapping = MapSurface(fd, layout.alloc_size))) {
    close(fd);
    return nullptr;
  }
  auto* header = new (mapping) SharedHeader{SharedHeader::kMagic, id, layout.alloc_size, {1}, {0}};
  (void)header;
  return new Surface(fd, id, layout, mapping);
}

Surface* Surface::Adopt(int fd, IOSurfaceID id, const SurfaceLayout& layout) {
  struct stat st {};
  int seals = fcntl(fd, F_GET_SEALS);
  bool sound = id != 0 && IsConsistent(layout) && fstat(fd, &st) == 0 &&
               static_cast<uint64_t>(st.st_size) == kHeaderSize + layout.alloc_size && seals >= 0 &&
               (seals & F_SEAL_SHRINK) != 0;
  uint8_t* mapping = sound ? MapSurface(fd, layout.alloc_size) : nullptr;
  if (!mapping) {
    close(fd);
    return nullptr;
  }
  auto* header = reinterpret_cast<SharedHeader*>(mapping);
  if (header->magic != SharedHeader::kMagic || header->id != id || header->alloc_size != layout.alloc_size) {
    munmap(mapping, kHeaderSize + layout.alloc_size);
    close(fd);
    return nullptr;
  }
  return new Surface(fd, id, layout, mapping);
}

bool Surface::SameMemory(int other_fd) const {
  struct stat other {};
  return memory_known_ && fstat(other_fd, &other) == 0 && other.st_dev == memory_device_ &&
         other.st_ino == memory_inode_;
}

IOReturn Surface::Lock(IOSurfaceLockOptions options, uint32_t* seed) {
  (options & kIOSurfaceLockReadOnly ? read_locks_ : write_locks_).fetch_add(1, std::memory_order_acq_rel);
  if (seed) *seed = header_->seed.load(std::memory_order_acquire);
  return kIOReturnSuccess;
}

IOReturn Surface::Unlock(IOSurfaceLockOptions options, uint32_t* seed) {
  bool read_only = options & kIOSurfaceLockReadOnly;
  auto& locks = read_only ? read_locks_ : write_locks_;
  int held = locks.load(std::memory_order_relaxed);
  do {
    if (held <= 0) return kIOReturnBadArgument;  // no such lock is held
  } while (!locks.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
  uint32_t now = read_only ? header_->seed.load(std::memory_order_acquire)
                           : header_->seed.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (seed) *seed = now;
  return kIOReturnSuccess;
}

void Surface::SetValue(CFStringRef key, CFTypeRef value) {
  if (!key || !value) return;
  std::lock_guard lock(values_mutex_);
  if (!values_)
    values_ = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(values_, key, value);
}

CFTypeRef Surface::CopyValue(CFStringRef key) {
  std::lock_guard lock(values_mutex_);
  CFTypeRef v = values_ && key ? CFDictionaryGetValue(values_, key) : nullptr;
  return v ? CFRetain(v) : nullptr;
}

void Surface::RemoveValue(CFStringRef key) {
  std::lock_guard lock(values_mutex_);
  if (values_ && key) CFDictionaryRemoveValue(values_, key);
}

CFDictionaryRef Surface::CopyAllValues() {
  std::lock_guard lock(values_mutex_);
  if (!values_)
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
  return CFDictionaryCreateCopy(nullptr, values_);
}

std::string Surface::Describe() const {
  char text[128];
  OSType f = layout_.pixel_format;
  std::snprintf(text, sizeof text, "<IOSurface %p [%u] %ux%u '%c%c%c%c'>", static_cast<const void*>(this), id_,
                layout_.width, layout_.height, char(f >> 24), char(f >> 16), char(f >> 8), char(f));
  return text;
}

namespace registry {

Surface* RetainById(IOSurfaceID id) {
  auto& reg = TheRegistry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.by_id.find(id);
  return it != reg.by_id.end() && it->second->TryRetain() ? it->second : nullptr;
}

Surface* RetainIfLive(const void* pointer) {
  auto& reg = TheRegistry();
  std::lock_guard lock(reg.mutex);
  if (!reg.addresses.count(pointer)) return nullptr;
  auto* surface = static_cast<Surface*>(cf::FromRef(pointer));
  return surface->TryRetain() ? surface : nullptr;
}

bool IsLive(const void* pointer) {
  auto& reg = TheRegistry();
  std::lock_guard lock(reg.mutex);
  return reg.addresses.count(pointer) && cf::FromRef(pointer)->retain_count() > 0;
}

size_t LiveCount() {
  auto& reg = TheRegistry();
  std::lock_guard lock(reg.mutex);
  return reg.addresses.size();
}

}  // namespace registry
}  // namespace qrb::iosurface

// The IOSurface object: a layout over a mapping of shared memory whose first
// page is a header shared by every process that maps it (id, seed, use count).
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <IOSurface/IOSurfaceRef.h>

#include <sys/types.h>

#include <atomic>
#include <mutex>

#include "surface_layout.h"

namespace qrb::iosurface {

// The first page of a surface's memory.
struct SharedHeader {
  static constexpr uint32_t kMagic = 0x51534652;  // "QSFR"
  uint32_t magic;
  IOSurfaceID id;
  uint64_t alloc_size;
  std::atomic<uint32_t> seed;
  std::atomic<int32_t> use_count;
};
inline constexpr size_t kHeaderSize = 4096;
static_assert(sizeof(SharedHeader) <= kHeaderSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "the shared header's counters must work across processes");

class Surface : public cf::Object {
 public:
  static CFTypeID StaticTypeID();

  // A new surface with a new id, or nullptr.
  static Surface* Create(const SurfaceLayout& layout);
  // A surface over memory received from another process, or nullptr when the
  // memory does not hold that surface. Takes over `fd`.
  static Surface* Adopt(int fd, IOSurfaceID id, const SurfaceLayout& layout);
  ~Surface() override;

  IOSurfaceID id() const { return id_; }
  const SurfaceLayout& layout() const { return layout_; }
  uint8_t* base() const { return data_; }
  SharedHeader& header() const { return *header_; }
  int fd() const { return fd_; }
  // The memory's identity (device and inode), to recognise the same surface;
  // this surface's own is read once, when it is made.
  bool SameMemory(int other_fd) const;

  IOReturn Lock(IOSurfaceLockOptions options, uint32_t* seed);
  IOReturn Unlock(IOSurfaceLockOptions options, uint32_t* seed);

  void SetValue(CFStringRef key, CFTypeRef value);
  CFTypeRef CopyValue(CFStringRef key);
  void RemoveValue(CFStringRef key);
  CFDictionaryRef CopyAllValues();

  std::string Describe() const override;

 private:
  Surface(int fd, IOSurfaceID id, const SurfaceLayout& layout, uint8_t* mapping);

  const int fd_;
  dev_t memory_device_ = 0;
  ino_t memory_inode_ = 0;
  bool memory_known_ = false;
  const IOSurfaceID id_;
  const SurfaceLayout layout_;
  uint8_t* const mapping_;
  SharedHeader* const header_;
  uint8_t* const data_;
  std::atomic<int> read_locks_{0};
  std::atomic<int> write_locks_{0};
  std::mutex values_mutex_;
  CFMutableDictionaryRef values_ = nullptr;
};

// The surfaces alive in this process, by id and by address.
namespace registry {
// Takes a reference to the live surface with `id`, or nullptr.
Surface* RetainById(IOSurfaceID id);
// Takes a reference to `pointer` when it is a live surface, or nullptr.
Surface* RetainIfLive(const void* pointer);
bool IsLive(const void* pointer);
size_t LiveCount();
}  // namespace registry

}  // namespace qrb::iosurface

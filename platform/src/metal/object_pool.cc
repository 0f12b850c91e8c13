// Free blocks by size class (multiples of 64 bytes up to 8 KiB), each class
// with its own lock: objects are made on the encoding thread and often freed
// on the queue's handler thread. A class keeps a bounded number of blocks;
// larger blocks go straight to the heap.
#include <Metal/MTLObjectPool.hpp>

#include <mutex>
#include <vector>

namespace MTL::detail {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooling = false;  // let the sanitizers see every block
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 128;  // up to 8 KiB
constexpr std::size_t kKeptPerClass = 256;

struct SizeClass {
  std::mutex mutex;
  std::vector<void*> free;
};

SizeClass* Classes() {
  static SizeClass* classes = new SizeClass[kClasses];  // never destroyed: frees may come during exit
  return classes;
}

std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }

}  // namespace

void* PoolAllocate(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (!kPooling || c >= kClasses) return ::operator new(bytes);
  SizeClass& sc = Classes()[c];
  {
    std::lock_guard lock(sc.mutex);
    if (!sc.free.empty()) {
      void* block = sc.free.back();
      sc.free.pop_back();
      return block;
    }
  }
  return ::operator new((c + 1) * kGranule);
}

void PoolFree(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t c = ClassOf(bytes);
  if (!kPooling || c >= kClasses) return ::operator delete(block);
  SizeClass& sc = Classes()[c];
  {
    std::lock_guard lock(sc.mutex);
    if (sc.free.size() < kKeptPerClass) {
      try {
        if (sc.free.capacity() == 0) sc.free.reserve(kKeptPerClass);
        sc.free.push_back(block);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  ::operator delete(block);
}

}  // namespace MTL::detail

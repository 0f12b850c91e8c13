// Memory for the objects a frame's encoding makes and drops again (command
// buffers, encoders, pass descriptors, recorded commands, copied bytes):
// freed blocks are kept by size and handed out again, so that encoding and
// running a frame in steady state allocates nothing. Under the address and
// thread sanitizers every block comes from and goes back to the heap.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

namespace MTL::detail {

void* PoolAllocate(std::size_t bytes);
void PoolFree(void* block, std::size_t bytes) noexcept;

// For standard containers and std::allocate_shared.
template <typename T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <typename U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(PoolAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { PoolFree(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace MTL::detail

// Class-scope allocation from the pool; derived classes inherit it, and a
// virtual destructor hands the right size back.
#define QRB_MTL_POOLED_ALLOCATION                                                                     \
  static void* operator new(std::size_t bytes) { return ::MTL::detail::PoolAllocate(bytes); }        \
  static void operator delete(void* block, std::size_t bytes) noexcept {                              \
    ::MTL::detail::PoolFree(block, bytes);                                                            \
  }

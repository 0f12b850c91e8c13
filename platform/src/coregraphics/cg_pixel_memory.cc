#include "cg_pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace qrb::cg {

namespace {

// Small buffers come from the heap, large ones are mapped; a header before
// the pixels records which and how large.
constexpr size_t kHeader = 64;
constexpr size_t kMapFrom = size_t(1) << 20;

struct Header {
  size_t mappedSize;  // 0: from the heap
};

}  // namespace

uint8_t* allocatePixelMemory(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  const size_t total = size + kHeader;
  void* base = nullptr;
  size_t mapped = 0;
  if (total >= kMapFrom) {
    base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    mapped = total;
  } else {
    base = std::calloc(1, total);
    if (!base) return nullptr;
  }
  auto* header = static_cast<Header*>(base);
  header->mappedSize = mapped;
  return static_cast<uint8_t*>(base) + kHeader;
}

void freePixelMemory(void* memory) {
  if (!memory) return;
  void* base = static_cast<uint8_t*>(memory) - kHeader;
  const size_t mapped = static_cast<Header*>(base)->mappedSize;
  if (mapped) {
    munmap(base, mapped);
  } else {
    std::free(base);
  }
}

}  // namespace qrb::cg

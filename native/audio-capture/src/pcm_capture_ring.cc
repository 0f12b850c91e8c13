#include "pcm_capture_ring.h"

namespace qrb::audio {

__attribute__((target_clones("avx2", "default"))) void FillStamps(uint64_t* stamps, uint64_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) stamps[i] = first + i;
}

}  // namespace qrb::audio

#include "pcm_capture_ring.h"

namespace qrb::audio {

QRB_VECTOR_CLONES void FillStamps(uint64_t* stamps, uint64_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) stamps[i] = first + i;
}

}  // namespace qrb::audio

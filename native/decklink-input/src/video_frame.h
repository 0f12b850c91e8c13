// A capture-card frame in planar 4:2:2 (the Y plane, then Cb, then Cr, each
// w/2 wide, rows packed) and an audio packet, both stamped on the host's
// steady clock in microseconds.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace qrb::decklink {

struct Video {
  uint32_t width = 0;
  int32_t height = 0;
  int64_t timestamp = 0;
  int64_t duration = 0;
  std::shared_ptr<const std::vector<uint8_t>> data;  // null or empty: no frame
  bool repaired = false;

  bool has_data() const { return data && !data->empty(); }
};

struct Audio {
  int64_t timestamp = 0;
  uint32_t frames = 0;
  std::vector<uint8_t> data;  // interleaved 16-bit stereo, frames * 4 bytes
};

}  // namespace qrb::decklink

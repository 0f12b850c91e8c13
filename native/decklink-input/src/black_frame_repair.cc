#include "black_frame_repair.h"

#include <cstdlib>

#include "uyvy_conversion.h"

namespace qrb::decklink {

bool FollowsByOneDuration(const Video& frame, const Video& next) {
  if (frame.width != next.width || frame.height != next.height || frame.duration <= 0 || next.duration <= 0) {
    return false;
  }
  const int64_t tolerance = frame.duration / 8;
  return std::llabs(next.timestamp - (frame.timestamp + frame.duration)) <= tolerance &&
         std::llabs(next.duration - frame.duration) <= tolerance;
}

Video BlackFrameRepair::push(Video v) {
  const bool black = v.has_data() && IsBlack(*v.data, v.width, v.height);
  Video candidate = std::move(held);
  const bool candidateBlack = heldBlack;
  held = std::move(v);
  heldBlack = black;
  if (!candidate.has_data()) return {};

  Video emitted = candidate;
  if (candidateBlack && !previousBlack && !heldBlack && previous.has_data() &&
      FollowsByOneDuration(previous, candidate) && FollowsByOneDuration(candidate, held)) {
    emitted.data = previous.data;
    emitted.repaired = true;
  }
  previous = std::move(candidate);
  previousBlack = candidateBlack;
  return emitted;
}

Video BlackFrameRepair::TakeHeldAndReset() {
  Video out = std::move(held);
  *this = BlackFrameRepair{};
  return out;
}

}  // namespace qrb::decklink

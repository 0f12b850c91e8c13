// Replaces one black frame between two regular frames by the picture before
// it, as one capture device sends now and then. It holds back one frame:
// push gives the frame before the one pushed.
#pragma once
#include "video_frame.h"

namespace qrb::decklink {

class BlackFrameRepair {
 public:
  // The frame that was held, repaired when it is a lone black frame framed
  // in time and size by its neighbours; no data when nothing is emitted.
  Video push(Video v);
  // The held frame, taken out; the repair starts over.
  Video TakeHeldAndReset();

 private:
  Video previous;
  bool previousBlack = false;
  Video held;
  bool heldBlack = false;
};

// Whether `next` follows `frame` by one frame duration within 1/8 of it, with
// the same size and a like duration.
bool FollowsByOneDuration(const Video& frame, const Video& next);

}  // namespace qrb::decklink

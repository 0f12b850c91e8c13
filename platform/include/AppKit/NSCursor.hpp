// The mouse cursor: hidden until the mouse next moves, or shown.
#pragma once

namespace NS {

class Cursor {
 public:
  // While set, the cursor is hidden; the next mouse movement
  // (qrb::sim::appkit::SetMouseLocation) clears it.
  static void setHiddenUntilMouseMoves(bool hidden);
  static bool hiddenUntilMouseMoves();
};

}  // namespace NS

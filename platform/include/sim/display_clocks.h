// Test controls of the simulated display clocks: CoreVideo display links,
// Metal display links and the presentation of Metal drawables. Every display
// refreshes on a grid of its own period (from its refresh rate) starting at
// Mach time 0; links tick and drawables reach the screen on that grid.
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreVideo/CVReturn.h>

#include <cstdint>

namespace qrb::sim::display_clocks {

// The next `count` CVDisplayLinkCreateWithCGDisplay calls fail with `status`.
void FailNextDisplayLinkCreations(unsigned count, CVReturn status);
// The next `count` CVDisplayLinkStart calls fail with `status`.
void FailNextDisplayLinkStarts(unsigned count, CVReturn status);
// CoreVideo display links running now.
unsigned RunningDisplayLinks();

// The next `count` Metal display links cannot be made.
void FailNextMetalDisplayLinkCreations(unsigned count);
// While stalled, no Metal display link calls its delegate.
void SetMetalDisplayLinksStalled(bool stalled);
// The next `count` Metal display-link updates carry target times of 0.
void InvalidateNextMetalDisplayLinkUpdates(unsigned count);
// Metal display links added to a run loop and not invalidated.
unsigned ActiveMetalDisplayLinks();

// The next `count` presented drawables are dropped by the window server
// instead of being shown (their presented time is 0).
void DiscardNextDrawables(unsigned count);

// Refresh period of a display in nanoseconds (the main display's for 0 or an
// unknown display; 60 Hz without displays).
uint64_t RefreshPeriodNs(CGDirectDisplayID display);

// Clears every pending failure, stall and discard.
void Reset();

}  // namespace qrb::sim::display_clocks

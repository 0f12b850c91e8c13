// Expand and collapse of the studio window. Expanding saves the window's
// frame, style, movability and the application's presentation options, and
// gives the window its screen's whole frame without a title bar while the
// Dock and menu bar hide automatically; collapsing puts them back. With a
// positive duration a borderless, click-through panel showing the host's
// snapshot of the window moves from the old frame to the new one while the
// real window, already laid out, waits hidden underneath.
#pragma once
#include <AppKit/NSWindow.hpp>

#include <functional>

namespace studio_window {

enum class TransitionStart {
  kBusy,              // another transition of this window runs
  kAlreadyThere,      // the window has the requested layout
  kSnapshotRequired,  // a positive duration needs a live snapshot image
  kNoScreen,          // expanding a window that is on no screen
  kStarted,           // `done` will be called
};

// Outcome of a started transition: whether the window still existed.
using TransitionDone = std::function<void(bool windowAlive)>;

// Seconds from the host's milliseconds: clamped to 0..1000 ms; a duration
// that is not a number counts as 0.
double TransitionSeconds(double milliseconds);

// `snapshot`: the image pointer the host passed, or null. For a zero
// duration `done` runs before this returns.
TransitionStart StartTransition(NS::Window* window, bool expand, double milliseconds, const void* snapshot,
                                TransitionDone done);

}  // namespace studio_window

// Test controls of the application object, screens' camera housings and
// animation groups of the simulated window server.
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>

#include <AppKit/NSEvent.hpp>

#include <optional>
#include <string>
#include <vector>

namespace NS {
class TouchBar;
}

namespace qrb::sim::appkit {

// Presentation options 0, the application active, no key window, no camera
// housings, no refusal pending, the mouse at 0, 0.
void Reset();
// A change posts the application's did-become-active or did-resign-active
// notification.
void SetApplicationActive(bool active);
// The next setPresentationOptions raises a platform exception with `reason`
// (none: an exception without a reason).
void FailNextPresentationOptions(std::optional<std::string> reason);

// A camera housing `width` points wide starting `left` points from the
// display's left edge, cutting `depth` points into its top; depth 0 removes it.
struct CameraHousing {
  double left = 0, width = 0, depth = 0;
};
void SetCameraHousing(CGDirectDisplayID display, CameraHousing housing);

struct AnimationGroupRecord {
  unsigned count = 0;        // groups run so far
  double duration = 0;       // of the last group, as set
  std::string timing;        // of the last group
  unsigned frameChanges = 0; // animator frame changes in the last group
};
AnimationGroupRecord AnimationGroups();

// Runs the local event monitors on `event` as the event loop does before
// it dispatches an event; the event to dispatch, or null when dropped.
NS::Event* RunLocalMonitors(NS::Event* event);
// Local monitors installed now.
unsigned LocalMonitorCount();

// The system asks the application to open files or URLs (absolute texts),
// as when the user opens them with it: the delegate's openURLs on the main
// queue. Before the event loop has started they are kept and reach the
// delegate when it starts, after applicationWillFinishLaunching, as files
// given at launch do. From any thread.
void OpenURLs(std::vector<std::string> urls);
// The touch bar the system would show for the application now
// (makeTouchBar of the process's application object), or null.
NS::TouchBar* ApplicationTouchBar();

// Moves the mouse pointer, in Cocoa screen coordinates (Reset: 0, 0); a
// move shows a cursor hidden until the mouse moves.
void SetMouseLocation(CGPoint location);

}  // namespace qrb::sim::appkit

// Test controls of the simulated window server: attach and detach displays
// (hot-plug), mirror them, make display configuration steps fail, make
// windows and views as a host would, and render what a display shows.
#pragma once
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <CoreGraphics/CGPath.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::window_server {

struct DisplaySpec {
  bool builtin = false;
  // Origin in Core Graphics' global display space (origin at the top left of
  // the main display, y down); when `placeAuto` the display goes right of the
  // rightmost one, tops aligned.
  double x = 0, y = 0;
  bool placeAuto = true;
  double width = 1920, height = 1080;  // points
  double scale = 1;
  double refreshRate = 60;
  std::string name = "Display";
  uint32_t vendor = 0x10ac, model = 0xa0c5, serial = 0;
  CGDirectDisplayID mirrorOf = 0;
  // The I/O registry entry of an external display; no entry when false.
  bool registryEntry = true;
  std::optional<std::string> edidUuid;  // none: one is made up from vendor, model and id
  bool hasPortId = true;
  uint32_t portId = 1;
  std::vector<uint8_t> iccProfile;  // the screen's colour profile bytes
};

// Attaches a display; its id (ids are never reused in a process).
CGDirectDisplayID AddDisplay(const DisplaySpec& spec);
// Detaches a display; false when there was none with that id.
bool RemoveDisplay(CGDirectDisplayID display);
// Makes `display` a mirror of `master` (0: no mirror); false for unknown ids.
bool SetMirror(CGDirectDisplayID display, CGDirectDisplayID master);
// The I/O registry path of a display's entry; empty without one.
std::string RegistryPath(CGDirectDisplayID display);
// Detaches every display and closes every window.
void Reset();

// A move or resize by the user, as the window server applies it: the
// window's delegate hears windowWillMove, the window constrains the frame
// (Window::constrainFrameRect) and the result is set. Answers the frame set.
CGRect UserMoveWindow(NS::Window* window, CGRect frame);
// Screen updates held off by NSDisableScreenUpdates (0: none).
int ScreenUpdatesDisabled();
// The platform fullscreen mode's proposed animation duration (seconds) and
// a failure of its next transition.
inline constexpr double kNativeFullScreenDuration = 0.5;
void FailNextNativeFullScreen();
// Calls the registered reconfiguration callbacks on the main queue.
void NotifyReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags);

enum class ConfigurationStep { kBegin, kMirror, kOrigin, kComplete };
// The next call of that step fails with `error`.
void FailNextConfigurationStep(ConfigurationStep step, CGError error);
struct ConfigurationCounts {
  unsigned open;       // begun and neither completed nor cancelled
  unsigned completed;  // applied
  unsigned cancelled;
  CGConfigureOption lastOption;
};
ConfigurationCounts Configurations();

struct ViewOptions {
  std::string className = "NSView";
  bool flipped = false;
  bool wantsLayer = true;
  bool metalLayer = false;  // the view's layer is a CAMetalLayer
};
// A view as a host window's content would have; added to `parent` above its
// other subviews when `parent` is not null. One reference stays with the
// server until the view is destroyed with DestroyView.
NS::View* CreateView(NS::View* parent, CGRect frame, const ViewOptions& options);
// Removes the view from its superview and drops the server's reference.
void DestroyView(NS::View* view);

// A window on screen at `cocoaFrame`, owned by the server. Cocoa screen
// coordinates: origin at the bottom left of the main display, y up (unlike a
// display's bounds, CGDisplayBounds, whose origin is the main display's top
// left, y down).
NS::Window* CreateWindow(CGRect cocoaFrame, const char* title);

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top row first, width * 4 bytes per row
};
// What the display shows, one pixel per point: the visible windows on it,
// back to front, each view tree with its layers' backgrounds, contents,
// masks and opacity. Empty for an unknown display. Each layer's picture is
// copied while it cannot change (a drawable held from reuse, a contents
// surface counted in use), so the image is one picture per layer even when
// taken off the main thread while frames are presented. While screen
// updates are disabled (NSDisableScreenUpdates) the display shows, and this
// answers, the picture it had when they were disabled.
Image RenderDisplay(CGDirectDisplayID display);

// The rectangles and ellipses a path is made of, for tests.
struct PathShape {
  bool ellipse;
  CGRect rect;
};
std::vector<PathShape> PathShapes(CGPathRef path);

}  // namespace qrb::sim::window_server

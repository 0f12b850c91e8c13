// Windows and screens of the simulated window server. Screen coordinates are
// Cocoa's: origin at the bottom left of the main display, y up.
#pragma once
#include <AppKit/NSView.hpp>
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGDirectDisplay.h>

#include <optional>
#include <string>
#include <vector>

namespace NS {

class Screen;

enum WindowCollectionBehavior : UInteger {
  WindowCollectionBehaviorDefault = 0,
  WindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
  WindowCollectionBehaviorMoveToActiveSpace = 1 << 1,
  WindowCollectionBehaviorManaged = 1 << 2,
  WindowCollectionBehaviorTransient = 1 << 3,
  WindowCollectionBehaviorStationary = 1 << 4,
  WindowCollectionBehaviorParticipatesInCycle = 1 << 5,
  WindowCollectionBehaviorIgnoresCycle = 1 << 6,
  WindowCollectionBehaviorFullScreenPrimary = 1 << 7,
  WindowCollectionBehaviorFullScreenAuxiliary = 1 << 8,
};

enum WindowSharingType : UInteger { WindowSharingNone = 0, WindowSharingReadOnly = 1 };

enum WindowStyleMask : UInteger {
  WindowStyleMaskBorderless = 0,
  WindowStyleMaskTitled = 1 << 0,
  WindowStyleMaskClosable = 1 << 1,
  WindowStyleMaskMiniaturizable = 1 << 2,
  WindowStyleMaskResizable = 1 << 3,
  WindowStyleMaskNonactivatingPanel = 1 << 7,
  WindowStyleMaskFullScreen = 1 << 14,
  WindowStyleMaskFullSizeContentView = 1 << 15,
};

enum WindowOcclusionState : UInteger { WindowOcclusionStateVisible = 1 << 1 };

enum WindowButton : UInteger { WindowCloseButton = 0, WindowMiniaturizeButton = 1, WindowZoomButton = 2 };

// What a window tells its delegate (window_geometry.cc). The window server
// calls these on the main thread after the change they name.
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void windowDidResize() {}
  virtual void windowDidMove() {}
  virtual void windowWillMove() {}
  virtual void windowDidChangeScreen() {}
  virtual void windowDidMiniaturize() {}
  virtual void windowDidDeminiaturize() {}
  virtual void windowDidChangeOcclusionState() {}
  virtual void windowDidBecomeKey() {}
  virtual void windowDidResignKey() {}
  virtual void windowDidBecomeMain() {}
  // False keeps the window open when the user asks to close it.
  virtual bool windowShouldClose() { return true; }
  // The platform's fullscreen mode: true when the delegate animates the
  // window itself, then the start call gets the platform's proposed
  // duration; the outcome follows once that duration has passed.
  virtual bool customWindowsToEnterFullScreen() { return false; }
  virtual bool customWindowsToExitFullScreen() { return false; }
  virtual void startCustomAnimationToEnterFullScreen(double) {}
  virtual void startCustomAnimationToExitFullScreen(double) {}
  virtual void windowDidEnterFullScreen() {}
  virtual void windowDidExitFullScreen() {}
  virtual void windowDidFailToEnterFullScreen() {}
  virtual void windowDidFailToExitFullScreen() {}
};

enum WindowAnimationBehavior : Integer {
  WindowAnimationBehaviorDefault = 0,
  WindowAnimationBehaviorNone = 2,
};

inline constexpr Integer NormalWindowLevel = 0;
inline constexpr Integer FloatingWindowLevel = 3;
inline constexpr Integer StatusWindowLevel = 25;
inline constexpr Integer ScreenSaverWindowLevel = 1000;

class Window : public Referencing<Window> {
 public:
  // A new window (one reference for the caller) with a plain content view
  // filling `frame`; it is not on screen until ordered front.
  static Window* create(CGRect frame, const char* title);
  // Windows on screen or off, in the server's order (back to front).
  static std::vector<Window*> windows();
  // Whether the system groups the application's windows into tabs by
  // itself (the class property; on until the application turns it off).
  static bool allowsAutomaticWindowTabbing();
  static void setAllowsAutomaticWindowTabbing(bool allows);

  Integer windowNumber() const { return number_; }
  CGRect frame() const { return frame_; }
  // Moves the window; a change of screen posts WindowDidChangeScreenNotification.
  void setFrame(CGRect frame);
  const std::string& title() const { return title_; }
  void setTitle(const char* title) { title_ = title ? title : ""; }
  bool isVisible() const { return visible_; }
  void orderFront();
  void orderOut();
  // Takes the window out of the server for good.
  void close();
  Integer level() const { return level_; }
  void setLevel(Integer level) { level_ = level; }
  UInteger collectionBehavior() const { return behavior_; }
  void setCollectionBehavior(UInteger b) { behavior_ = b; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool h) { hidesOnDeactivate_ = h; }
  WindowSharingType sharingType() const { return sharing_; }
  void setSharingType(WindowSharingType t) { sharing_ = t; }
  View* contentView() const { return content_; }
  void setContentView(View* view);
  // The screen holding most of the window, or null when it is off every screen.
  Screen* screen() const;
  // The window's screen's scale; the main screen's without a screen.
  double backingScaleFactor() const;

  // Base coordinates (origin at the bottom left of the window) to screen
  // coordinates and back.
  CGRect convertRectToScreen(CGRect rect) const;
  CGPoint convertPointFromScreen(CGPoint point) const;
  // The colour behind the content (not retained beyond the window's own
  // reference) and whether the window hides what is below it.
  CGColorRef backgroundColor() const { return background_; }
  void setBackgroundColor(CGColorRef color);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // Called by the server when displays change: re-checks the window's screen.
  void screensChanged();

  // Style, chrome and ordering (window_styles.cc). A new window is titled,
  // closable, miniaturizable, resizable and movable.
  UInteger styleMask() const { return styleMask_; }
  void setStyleMask(UInteger mask) { styleMask_ = mask; }
  bool isMovable() const { return movable_; }
  void setMovable(bool movable) { movable_ = movable; }
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow) { hasShadow_ = shadow; }
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores) { ignoresMouse_ = ignores; }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
  Integer animationBehavior() const { return animationBehavior_; }
  void setAnimationBehavior(Integer behavior) { animationBehavior_ = behavior; }
  // Puts the window above or below the window numbered `relativeTo` (0: all
  // others) and shows it; WindowOut orders it out.
  void orderWindow(WindowOrderingMode place, Integer relativeTo);
  bool isKeyWindow() const;
  void makeKeyWindow();
  // The key window, or null when there is none.
  static Window* keyWindow();
  // A window action by its selector name, as the responder chain gives it
  // to the key window: "performClose:" closes the window unless its
  // delegate refuses, "performMiniaturize:" miniaturises it, "performZoom:"
  // zooms it. False for an action the window does not answer.
  virtual bool tryToPerform(const std::string& action);
  // The window that takes frame changes through the current animation group
  // (NSAnimationContext); outside a group the change applies at once.
  class Animator* animator();

  // Geometry and states of the window (window_geometry.cc). The window
  // server draws no title bar: the content view always fills the frame, and
  // the frame and content rectangles differ only in the arithmetic below
  // (a titled window without a full-size content view has a title strip).
  static double titleBarHeight() { return 28; }
  // Where the mouse is now, in the window's coordinates (the pointer that
  // qrb::sim::appkit::SetMouseLocation placed, in screen coordinates).
  CGPoint mouseLocationOutsideOfEventStream() const;
  static CGRect frameRectForContentRect(CGRect content, UInteger styleMask);
  CGRect contentRectForFrameRect(CGRect frame) const;
  CGSize minSize() const { return minSize_; }
  void setMinSize(CGSize size) { minSize_ = size; }
  // A zero aspect ratio means none; setting one clears the increments and
  // setting increments clears the ratio.
  CGSize contentAspectRatio() const { return aspect_; }
  void setContentAspectRatio(CGSize ratio);
  CGSize resizeIncrements() const { return increments_; }
  void setResizeIncrements(CGSize increments);
  // Where a user's move or resize would leave the window; the window server
  // asks before it applies one (see sim UserMoveWindow). The base keeps the
  // frame unchanged.
  virtual CGRect constrainFrameRect(CGRect frame, Screen* screen);
  bool isMiniaturized() const { return miniaturized_; }
  void miniaturize();
  void deminiaturize();
  bool isZoomed() const { return zoomed_; }
  // Toggles between the frame the window had and its screen's visible frame.
  void zoom();
  UInteger occlusionState() const { return occlusion_; }
  void setOcclusionState(UInteger state);
  WindowDelegate* delegate() const { return delegate_; }
  void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
  bool isRestorable() const { return restorable_; }
  void setRestorable(bool restorable) { restorable_ = restorable; }
  bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
  void setTitlebarAppearsTransparent(bool t) { titlebarTransparent_ = t; }
  // The name of the window's appearance; empty: the system's.
  const std::string& appearanceName() const { return appearance_; }
  void setAppearanceName(const char* name) { appearance_ = name ? name : ""; }
  // A window drag started from a mouse-down event; the count is for tests.
  void performWindowDrag(Event* event);
  unsigned windowDragCount() const { return drags_; }
  // The platform's own fullscreen mode (window_fullscreen.cc).
  void toggleNativeFullScreen();
  // Closing a window in the platform's fullscreen mode ends the mode: the
  // delegate hears windowDidExitFullScreen on the main queue.
  void leaveNativeFullScreen();
  bool canBecomeKey() const { return true; }
  // The standard buttons of a titled window, subviews of the system's title
  // bar view (which the window server does not draw); null for a window
  // whose style has no title bar.
  View* standardWindowButton(WindowButton button);

 protected:
  Window(CGRect frame, const char* title);
  ~Window() override;
  // Enters a new window into the server's list and numbers it.
  static void enter(Window* window);

 private:
  Integer number_;
  CGRect frame_;
  std::string title_;
  bool visible_ = false;
  bool closed_ = false;
  Integer level_ = NormalWindowLevel;
  UInteger behavior_ = WindowCollectionBehaviorDefault;
  bool hidesOnDeactivate_ = false;
  WindowSharingType sharing_ = WindowSharingReadOnly;
  View* content_ = nullptr;  // retained
  CGDirectDisplayID lastDisplay_ = 0;
  UInteger styleMask_ = WindowStyleMaskTitled | WindowStyleMaskClosable | WindowStyleMaskMiniaturizable |
                        WindowStyleMaskResizable;
  bool movable_ = true;
  bool hasShadow_ = true;
  bool ignoresMouse_ = false;
  bool releasedWhenClosed_ = true;
  Integer animationBehavior_ = WindowAnimationBehaviorDefault;
  CGColorRef background_ = nullptr;  // retained
  bool opaque_ = true;
  CGSize minSize_{0, 0};
  CGSize aspect_{0, 0};
  CGSize increments_{1, 1};
  bool miniaturized_ = false;
  bool zoomed_ = false;
  CGRect unzoomedFrame_{};
  UInteger occlusion_ = WindowOcclusionStateVisible;
  WindowDelegate* delegate_ = nullptr;  // not retained
  bool restorable_ = true;
  bool titlebarTransparent_ = false;
  std::string appearance_;
  unsigned drags_ = 0;
  View* systemBar_ = nullptr;  // retained, with the three buttons
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
};

class Screen : public Referencing<Screen> {
 public:
  // Screens of the active displays (mirrors are not screens), main display
  // first; owned by the server.
  static std::vector<Screen*> screens();
  static Screen* mainScreen();
  // The screen of a display, or null when the display is not active.
  static Screen* forDisplay(CGDirectDisplayID display);

  // deviceDescription["NSScreenNumber"]: the display id; absent once the
  // display has gone.
  std::optional<uint32_t> screenNumber() const;
  CGDirectDisplayID displayID() const { return display_; }
  CGRect frame() const;
  // The frame less the menu bar on the main display.
  CGRect visibleFrame() const;
  double backingScaleFactor() const;
  Integer maximumFramesPerSecond() const;
  std::string localizedName() const;
  // The camera housing's cut into the top edge (screen_housing.cc): the
  // safe area's insets and the unobscured strips left and right of the
  // housing, in screen coordinates; empty strips without a housing.
  EdgeInsets safeAreaInsets() const;
  CGRect auxiliaryTopLeftArea() const;
  CGRect auxiliaryTopRightArea() const;
  // The display's colour profile (window_geometry.cc): the ICC bytes a
  // test gave the display; empty by default.
  std::vector<uint8_t> iccProfileData() const;
  // Points to backing pixels and back: scaled by the backing factor.
  CGRect convertRectToBacking(CGRect rect) const;
  CGRect convertRectFromBacking(CGRect rect) const;

 private:
  explicit Screen(CGDirectDisplayID display) : display_(display) {}
  friend struct ScreenTable;
  CGDirectDisplayID display_;
};

}  // namespace NS

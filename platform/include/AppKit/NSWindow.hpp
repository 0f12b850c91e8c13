// Windows and screens of the simulated window server. Screen coordinates are
// Cocoa's: origin at the bottom left of the main display, y up.
#pragma once
#include <AppKit/NSView.hpp>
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

inline constexpr Integer NormalWindowLevel = 0;
inline constexpr Integer FloatingWindowLevel = 3;
inline constexpr Integer ScreenSaverWindowLevel = 1000;

class Window : public Referencing<Window> {
 public:
  // A new window (one reference for the caller) with a plain content view
  // filling `frame`; it is not on screen until ordered front.
  static Window* create(CGRect frame, const char* title);
  // Windows on screen or off, in the server's order (back to front).
  static std::vector<Window*> windows();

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

  // Called by the server when displays change: re-checks the window's screen.
  void screensChanged();

 private:
  Window(CGRect frame, const char* title);
  ~Window() override;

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

 private:
  explicit Screen(CGDirectDisplayID display) : display_(display) {}
  friend struct ScreenTable;
  CGDirectDisplayID display_;
};

}  // namespace NS

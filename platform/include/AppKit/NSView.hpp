// Views of the simulated window server: a tree of rectangles inside a window,
// each optionally backed by a layer. Coordinates have their origin at the
// bottom left unless the view is flipped. Views are used on the main thread.
//
// Every view is entered in a table of live views when it is made and leaves
// it when it is destroyed, so a view pointer that arrives from outside (a
// host's window handle) is checked with View::fromHandle before any use.
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.hpp>
#include <QuartzCore/CALayer.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NS {

class Window;
class Event;

enum WindowOrderingMode : Integer { WindowBelow = -1, WindowOut = 0, WindowAbove = 1 };

enum AutoresizingMaskOptions : UInteger {
  ViewNotSizable = 0,
  ViewMinXMargin = 1,
  ViewWidthSizable = 2,
  ViewMaxXMargin = 4,
  ViewMinYMargin = 8,
  ViewHeightSizable = 16,
  ViewMaxYMargin = 32,
};

class View;

// A rectangle of a view in which the pointer's entering, leaving and moving
// reach its owner.
enum TrackingAreaOptions : UInteger {
  TrackingMouseEnteredAndExited = 0x01,
  TrackingMouseMoved = 0x02,
  TrackingActiveAlways = 0x80,
  TrackingEnabledDuringMouseDrag = 0x400,
};

class TrackingArea : public Referencing<TrackingArea> {
 public:
  static TrackingArea* create(CGRect rect, UInteger options, View* owner);  // one reference
  CGRect rect() const { return rect_; }
  UInteger options() const { return options_; }
  View* owner() const { return owner_; }
  // Whether the pointer was inside at its last move (the window server's).
  bool pointerInside() const { return inside_; }
  void setPointerInside(bool inside) { inside_ = inside; }

 private:
  TrackingArea(CGRect rect, UInteger options, View* owner) : rect_(rect), options_(options), owner_(owner) {}
  CGRect rect_;
  UInteger options_;
  View* owner_;  // not retained
  bool inside_ = false;
};

// Dragged pasteboard types (strings: NSPasteboard.hpp) and what a drag
// carries.
inline constexpr const char* PasteboardTypeFileURL = "public.file-url";
inline constexpr const char* PasteboardTypeURL = "public.url";

enum DragOperation : UInteger { DragOperationNone = 0, DragOperationCopy = 1 };

struct DraggingInfo {
  std::vector<std::string> types;  // the pasteboard's types, in order
  // The URL objects read from the pasteboard (absolute texts); none when
  // reading them fails.
  std::optional<std::vector<std::string>> urls;
  std::optional<std::string> string;
};

class View : public Referencing<View> {
 public:
  static View* create(CGRect frame);  // one reference for the caller

  // The live view at `pointer`, or null when no live view is there. Does not
  // retain; the answer is valid on the main thread until the view is released.
  static View* fromHandle(const void* pointer);
  static size_t liveCount();

  virtual const char* className() const { return "NSView"; }
  virtual bool isFlipped() const { return false; }
  // The deepest visible view under `point` (in the superview's coordinates).
  virtual View* hitTest(CGPoint point);
  // Called after the view's size changed.
  virtual void layout() {}
  // Events and drawing: a view that is not opaque lets what is below show
  // through; the first click on an inactive application's window reaches
  // mouseDown only when the view accepts first mouse.
  virtual bool isOpaque() const { return false; }
  virtual bool acceptsFirstMouse(Event*) { return false; }
  virtual void drawRect(CGRect) {}
  virtual void mouseDown(Event*) {}
  virtual void mouseUp(Event*) {}
  virtual void rightMouseDown(Event*) {}
  virtual void rightMouseUp(Event*) {}
  virtual void otherMouseDown(Event*) {}
  virtual void otherMouseUp(Event*) {}
  virtual void mouseDragged(Event*) {}
  virtual void mouseMoved(Event*) {}
  virtual void mouseEntered(Event*) {}
  virtual void mouseExited(Event*) {}
  virtual void scrollWheel(Event*) {}
  virtual void magnifyWithEvent(Event*) {}
  // Called after the view's geometry changed, to replace tracking areas.
  virtual void updateTrackingAreas() {}
  virtual DragOperation draggingEntered(const DraggingInfo&) { return DragOperationNone; }
  virtual bool performDragOperation(const DraggingInfo&) { return false; }

  // Retained while added.
  void addTrackingArea(TrackingArea* area);
  void removeTrackingArea(TrackingArea* area);
  const std::vector<TrackingArea*>& trackingAreas() const { return trackingAreas_; }
  void registerForDraggedTypes(const std::vector<std::string>& types) { draggedTypes_ = types; }
  const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }

  CGRect frame() const { return frame_; }
  void setFrame(CGRect frame);
  CGRect bounds() const { return CGRect{{0, 0}, frame_.size}; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // The view's opacity, 0 to 1 (alphaValue); drawing here follows the
  // layer's opacity.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }
  bool isHiddenOrHasHiddenAncestor() const;
  UInteger autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(UInteger mask) { autoresizingMask_ = mask; }
  bool postsFrameChangedNotifications() const { return postsFrame_; }
  void setPostsFrameChangedNotifications(bool posts) { postsFrame_ = posts; }
  bool postsBoundsChangedNotifications() const { return postsBounds_; }
  void setPostsBoundsChangedNotifications(bool posts) { postsBounds_ = posts; }

  bool wantsLayer() const { return wantsLayer_; }
  // A view that wants a layer and has none gets a plain CALayer.
  void setWantsLayer(bool wants);
  CA::Layer* layer() const { return layer_; }
  void setLayer(CA::Layer* layer);

  View* superview() const { return superview_; }
  // Back to front; the view keeps a reference to each.
  const std::vector<View*>& subviews() const { return subviews_; }
  Window* window() const;
  void addSubview(View* view);
  // Places `view` above or below `relativeTo` (null: all others).
  void addSubview(View* view, WindowOrderingMode place, View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View* view) const;

  // `rect` in this view's coordinates converted to `view`'s, or to the
  // window's base coordinates when `view` is null.
  CGRect convertRectToView(CGRect rect, const View* view) const;
  // `point` in `view`'s coordinates (the window's base coordinates when
  // `view` is null) converted to this view's.
  CGPoint convertPointFromView(CGPoint point, const View* view) const;

 protected:
  explicit View(CGRect frame);
  ~View() override;

 private:
  friend class Window;
  CGRect toWindow(CGRect rect) const;
  CGRect fromWindow(CGRect rect) const;
  void resizeSubviews(CGSize oldSize);
  void syncLayerFrame();

  CGRect frame_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool wantsLayer_ = false;
  bool postsFrame_ = true;
  bool postsBounds_ = true;
  UInteger autoresizingMask_ = ViewNotSizable;
  CA::Layer* layer_ = nullptr;  // retained
  View* superview_ = nullptr;
  std::vector<View*> subviews_;
  std::vector<TrackingArea*> trackingAreas_;
  std::vector<std::string> draggedTypes_;
  Window* window_ = nullptr;  // set on a window's content view only
};

// A reference that does not keep the view alive and reads null once the view
// has been destroyed (even when a new view later takes its address).
class WeakView {
 public:
  WeakView() = default;
  explicit WeakView(View* view);
  View* get() const;
  explicit operator bool() const { return get() != nullptr; }

 private:
  View* view_ = nullptr;
  uint64_t serial_ = 0;
};

class Thread {
 public:
  static bool isMainThread();
};

}  // namespace NS

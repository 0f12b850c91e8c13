// Panels and image views of the simulated window server.
#pragma once
#include <AppKit/NSImage.hpp>
#include <AppKit/NSWindow.hpp>

namespace NS {

enum BackingStoreType : UInteger { BackingStoreRetained = 0, BackingStoreNonretained = 1, BackingStoreBuffered = 2 };

class Panel : public Window {
 public:
  // A new panel (one reference for the caller) whose content fills
  // `contentRect`; it is not on screen until ordered in.
  static Panel* create(CGRect contentRect, UInteger styleMask, BackingStoreType backing, bool defer);
  Panel* retain() {
    Window::retain();
    return this;
  }

 private:
  explicit Panel(CGRect frame) : Window(frame, "") {}
};

enum ImageScaling : UInteger {
  ImageScaleProportionallyDown = 0,
  ImageScaleAxesIndependently = 1,
  ImageScaleNone = 2,
  ImageScaleProportionallyUpOrDown = 3,
};

// A view that shows an image through its layer's contents.
class ImageView : public View {
 public:
  static ImageView* create(CGRect frame);  // one reference for the caller
  const char* className() const override { return "NSImageView"; }
  Image* image() const { return image_; }
  void setImage(Image* image);
  UInteger imageScaling() const { return scaling_; }
  void setImageScaling(UInteger scaling) { scaling_ = scaling; }

 private:
  explicit ImageView(CGRect frame) : View(frame) {}
  ~ImageView() override;
  Image* image_ = nullptr;  // retained
  UInteger scaling_ = ImageScaleProportionallyDown;
};

}  // namespace NS

// Panels and image views.
#include <AppKit/NSPanel.hpp>

namespace NS {

Panel* Panel::create(CGRect contentRect, UInteger styleMask, BackingStoreType, bool) {
  auto* panel = new Panel(contentRect);
  panel->setStyleMask(styleMask);
  enter(panel);
  return panel;
}

ImageView* ImageView::create(CGRect frame) { return new ImageView(frame); }

ImageView::~ImageView() {
  if (image_) image_->release();
}

void ImageView::setImage(Image* image) {
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
  setWantsLayer(true);
  layer()->setContents(image);
}

}  // namespace NS

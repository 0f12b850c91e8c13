// Buttons, text labels, sliders and width constraints.
#include <AppKit/NSControl.hpp>

#include <algorithm>

namespace NS {

LayoutConstraint* LayoutConstraint::create(double constant, double multiplier) {
  return new LayoutConstraint(constant, multiplier);
}

Control::Control() : View(CGRect{}) {}

Control::~Control() {
  for (LayoutConstraint* c : constraints_) c->release();
}

void Control::addConstraint(LayoutConstraint* constraint) {
  if (!constraint) return;
  constraints_.push_back(constraint->retain());
}

void Control::removeConstraint(LayoutConstraint* constraint) {
  auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  constraint->release();
}

Button* Button::create(Image* image, ControlAction action) {
  auto* b = new Button;
  b->setImage(image);
  b->setAction(std::move(action));
  return b;
}

Button::~Button() {
  if (image_) image_->release();
}

void Button::setImage(Image* image) {
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
}

TextField* TextField::createLabel(const std::string& text) {
  auto* t = new TextField;
  t->text_ = text;
  return t;
}

double TextField::fittingWidth() const {
  double width = 0;
  for (unsigned char c : text_) {
    if ((c & 0xc0) == 0x80) continue;  // UTF-8 continuation bytes add nothing
    width += (c >= '0' && c <= '9') ? 9.0 : 6.0;
  }
  return width;
}

Slider* Slider::create(ControlAction action) {
  auto* s = new Slider;
  s->setAction(std::move(action));
  return s;
}

}  // namespace NS

// Controls the touch bar shows: buttons with an image, text labels and
// sliders, each a view with a target action, and width constraints. Text is
// measured with a fixed-advance system font: digits 9 points, other
// characters 6 points, so a label's fitting width follows its text.
#pragma once
#include <AppKit/NSImage.hpp>
#include <AppKit/NSView.hpp>

#include <functional>
#include <string>
#include <vector>

namespace NS {

class Control;
using ControlAction = std::function<void(Control*)>;

// A width constraint on one view: width = constant (multiplier kept as set).
class LayoutConstraint : public Referencing<LayoutConstraint> {
 public:
  static LayoutConstraint* create(double constant, double multiplier);
  double constant() const { return constant_; }
  double multiplier() const { return multiplier_; }

 private:
  LayoutConstraint(double constant, double multiplier) : constant_(constant), multiplier_(multiplier) {}
  double constant_;
  double multiplier_;
};

class Control : public View {
 public:
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  void setAction(ControlAction action) { action_ = std::move(action); }
  // What a tap or drag does: runs the action with this control.
  void performAction() {
    if (action_) action_(this);
  }
  // The view keeps a reference to each constraint added.
  void addConstraint(LayoutConstraint* constraint);
  void removeConstraint(LayoutConstraint* constraint);
  const std::vector<LayoutConstraint*>& constraints() const { return constraints_; }

 protected:
  Control();
  ~Control() override;

 private:
  bool enabled_ = true;
  ControlAction action_;
  std::vector<LayoutConstraint*> constraints_;
};

class Button : public Control {
 public:
  // A button showing `image` (retained) whose action is `action`.
  static Button* create(Image* image, ControlAction action);
  const char* className() const override { return "NSButton"; }
  Image* image() const { return image_; }
  void setImage(Image* image);

 private:
  Button() = default;
  ~Button() override;
  Image* image_ = nullptr;
};

enum TextAlignment : Integer { TextAlignmentLeft = 0, TextAlignmentCenter = 1, TextAlignmentRight = 2 };

class TextField : public Control {
 public:
  static TextField* createLabel(const std::string& text);
  const char* className() const override { return "NSTextField"; }
  const std::string& stringValue() const { return text_; }
  void setStringValue(const std::string& text) { text_ = text; }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
  // The width the label needs for its text.
  double fittingWidth() const;

 private:
  TextField() = default;
  std::string text_;
  TextAlignment alignment_ = TextAlignmentLeft;
};

class Slider : public Control {
 public:
  static Slider* create(ControlAction action);
  const char* className() const override { return "NSSlider"; }
  double minValue() const { return min_; }
  void setMinValue(double v) { min_ = v; }
  double maxValue() const { return max_; }
  void setMaxValue(double v) { max_ = v; }
  double doubleValue() const { return value_; }
  void setDoubleValue(double v) { value_ = v; }
  // True while the user drags the knob.
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }

 private:
  Slider() = default;
  double min_ = 0, max_ = 1, value_ = 0;
  bool highlighted_ = false;
};

}  // namespace NS

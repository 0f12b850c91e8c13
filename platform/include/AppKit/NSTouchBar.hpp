// The touch bar: a bar of customisable items that the system asks its
// delegate for by identifier, with observable visibility of the bar and of
// each item. The simulated system shows no touch bar by itself; tests make a
// bar or item visible and ask for items through sim/touch_bar.h.
#pragma once
#include <AppKit/NSControl.hpp>

#include <functional>
#include <string>
#include <vector>

namespace NS {

using TouchBarItemIdentifier = std::string;

// A kept observation of a value; removing the last reference stops it.
class KeyValueObservation : public Referencing<KeyValueObservation> {
 public:
  static KeyValueObservation* create(std::function<void()> stop);
  void invalidate();

 private:
  explicit KeyValueObservation(std::function<void()> stop) : stop_(std::move(stop)) {}
  ~KeyValueObservation() override { invalidate(); }
  std::function<void()> stop_;
};

// Visibility with observers called on each change (new value only).
class VisibilityObservable {
 public:
  bool isVisible() const { return visible_; }
  // One reference for the caller.
  KeyValueObservation* observeVisible(std::function<void(bool)> reaction);
  void setVisible(bool visible);

 private:
  bool visible_ = false;
  uint64_t nextId_ = 1;
  std::vector<std::pair<uint64_t, std::function<void(bool)>>> observers_;
};

class CustomTouchBarItem : public Referencing<CustomTouchBarItem>, public VisibilityObservable {
 public:
  static CustomTouchBarItem* create(const TouchBarItemIdentifier& identifier);
  const TouchBarItemIdentifier& identifier() const { return identifier_; }
  View* view() const { return view_; }
  void setView(View* view);  // retained
  const std::string& customizationLabel() const { return label_; }
  void setCustomizationLabel(const std::string& label) { label_ = label; }

 private:
  explicit CustomTouchBarItem(TouchBarItemIdentifier identifier) : identifier_(std::move(identifier)) {}
  ~CustomTouchBarItem() override;
  TouchBarItemIdentifier identifier_;
  View* view_ = nullptr;
  std::string label_;
};

class TouchBar;

class TouchBarDelegate {
 public:
  // The item for an identifier (one reference for the caller), or null.
  virtual CustomTouchBarItem* makeItemForIdentifier(TouchBar* touchBar, const TouchBarItemIdentifier& identifier) = 0;

 protected:
  ~TouchBarDelegate() = default;
};

class TouchBar : public VisibilityObservable {
 public:
  TouchBar();
  virtual ~TouchBar();
  TouchBar(const TouchBar&) = delete;
  TouchBar& operator=(const TouchBar&) = delete;

  TouchBarDelegate* delegate() const { return delegate_; }
  void setDelegate(TouchBarDelegate* delegate) { delegate_ = delegate; }
  const std::string& customizationIdentifier() const { return customizationId_; }
  void setCustomizationIdentifier(const std::string& id) { customizationId_ = id; }
  const std::vector<TouchBarItemIdentifier>& defaultItemIdentifiers() const { return defaults_; }
  void setDefaultItemIdentifiers(std::vector<TouchBarItemIdentifier> ids) { defaults_ = std::move(ids); }
  const std::vector<TouchBarItemIdentifier>& customizationAllowedItemIdentifiers() const { return allowed_; }
  void setCustomizationAllowedItemIdentifiers(std::vector<TouchBarItemIdentifier> ids) { allowed_ = std::move(ids); }
  // What the system does when it shows an item: asks the delegate, and
  // keeps the item it gets (null when it gets none).
  CustomTouchBarItem* itemForIdentifier(const TouchBarItemIdentifier& identifier);

 private:
  TouchBarDelegate* delegate_ = nullptr;
  std::string customizationId_;
  std::vector<TouchBarItemIdentifier> defaults_;
  std::vector<TouchBarItemIdentifier> allowed_;
  std::vector<CustomTouchBarItem*> items_;
};

// Named template images of the touch bar; null when a name is unknown.
inline constexpr const char* ImageNameTouchBarPlayTemplate = "NSTouchBarPlayTemplate";
inline constexpr const char* ImageNameTouchBarPauseTemplate = "NSTouchBarPauseTemplate";
inline constexpr const char* ImageNameTouchBarGoBackTemplate = "NSTouchBarGoBackTemplate";
inline constexpr const char* ImageNameTouchBarGoForwardTemplate = "NSTouchBarGoForwardTemplate";
inline constexpr const char* ImageNameTouchBarSkipBackTemplate = "NSTouchBarSkipBackTemplate";
inline constexpr const char* ImageNameTouchBarSkipAheadTemplate = "NSTouchBarSkipAheadTemplate";
inline constexpr const char* ImageNameTouchBarAudioInputTemplate = "NSTouchBarAudioInputTemplate";
inline constexpr const char* ImageNameTouchBarComposeTemplate = "NSTouchBarComposeTemplate";
// The shared image of that name (not owned by the caller), or null.
Image* imageNamed(const char* name);
// The name a shared named image was loaded under, or empty.
std::string nameOfImage(const Image* image);

}  // namespace NS

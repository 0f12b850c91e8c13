// The touch bar, its custom items, visibility observations and the touch
// bar's named template images.
#include <AppKit/NSTouchBar.hpp>
#include <sim/touch_bar.h>

#include <map>
#include <mutex>
#include <set>

namespace NS {
namespace {

struct TouchBars {
  std::mutex mutex;
  std::vector<TouchBar*> live;  // in order of making
  std::set<std::string> failingImages;
  std::map<std::string, Image*> images;
};

TouchBars& Bars() {
  static auto* bars = new TouchBars;
  return *bars;
}

// A 16×16 opaque template picture.
Image* MakeTemplateImage() {
  return Image::createWithPixels(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xff));
}

}  // namespace

KeyValueObservation* KeyValueObservation::create(std::function<void()> stop) {
  return new KeyValueObservation(std::move(stop));
}

void KeyValueObservation::invalidate() {
  if (!stop_) return;
  auto stop = std::move(stop_);
  stop_ = nullptr;
  stop();
}

KeyValueObservation* VisibilityObservable::observeVisible(std::function<void(bool)> reaction) {
  uint64_t id = nextId_++;
  observers_.emplace_back(id, std::move(reaction));
  return KeyValueObservation::create([this, id] {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
  });
}

void VisibilityObservable::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  auto observers = observers_;
  for (auto& o : observers) o.second(visible);
}

CustomTouchBarItem* CustomTouchBarItem::create(const TouchBarItemIdentifier& identifier) {
  return new CustomTouchBarItem(identifier);
}

CustomTouchBarItem::~CustomTouchBarItem() {
  if (view_) view_->release();
}

void CustomTouchBarItem::setView(View* view) {
  if (view) view->retain();
  if (view_) view_->release();
  view_ = view;
}

TouchBar::TouchBar() {
  std::lock_guard lock(Bars().mutex);
  Bars().live.push_back(this);
}

TouchBar::~TouchBar() {
  {
    std::lock_guard lock(Bars().mutex);
    std::erase(Bars().live, this);
  }
  for (CustomTouchBarItem* item : items_) item->release();
}

CustomTouchBarItem* TouchBar::itemForIdentifier(const TouchBarItemIdentifier& identifier) {
  for (CustomTouchBarItem* item : items_)
    if (item->identifier() == identifier) return item;
  CustomTouchBarItem* item = delegate_ ? delegate_->makeItemForIdentifier(this, identifier) : nullptr;
  if (item) items_.push_back(item);
  return item;
}

Image* imageNamed(const char* name) {
  if (!name) return nullptr;
  TouchBars& b = Bars();
  std::lock_guard lock(b.mutex);
  if (b.failingImages.count(name)) return nullptr;
  if (std::string(name).rfind("NSTouchBar", 0) != 0) return nullptr;
  Image*& image = b.images[name];
  if (!image) image = MakeTemplateImage();
  return image;
}

std::string nameOfImage(const Image* image) {
  std::lock_guard lock(Bars().mutex);
  for (const auto& [name, i] : Bars().images)
    if (i == image) return name;
  return {};
}

}  // namespace NS

namespace qrb::sim::touch_bar {

NS::TouchBar* Latest() {
  std::lock_guard lock(NS::Bars().mutex);
  return NS::Bars().live.empty() ? nullptr : NS::Bars().live.back();
}

unsigned LiveCount() {
  std::lock_guard lock(NS::Bars().mutex);
  return unsigned(NS::Bars().live.size());
}

void SetVisible(bool visible) {
  if (NS::TouchBar* bar = Latest()) bar->setVisible(visible);
}

NS::CustomTouchBarItem* RequestItem(const std::string& identifier) {
  NS::TouchBar* bar = Latest();
  return bar ? bar->itemForIdentifier(identifier) : nullptr;
}

void SetItemVisible(const std::string& identifier, bool visible) {
  if (NS::CustomTouchBarItem* item = RequestItem(identifier)) item->setVisible(visible);
}

void FailImageNamed(const std::string& name) {
  std::lock_guard lock(NS::Bars().mutex);
  if (name.empty())
    NS::Bars().failingImages.clear();
  else
    NS::Bars().failingImages.insert(name);
}

}  // namespace qrb::sim::touch_bar

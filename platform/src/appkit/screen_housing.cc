// Camera housings cut into the top edge of screens, set by tests.
#include <AppKit/NSWindow.hpp>
#include <sim/appkit.h>

#include <map>
#include <mutex>

namespace {

std::mutex housing_mutex;
std::map<CGDirectDisplayID, qrb::sim::appkit::CameraHousing>& Housings() {
  static auto* h = new std::map<CGDirectDisplayID, qrb::sim::appkit::CameraHousing>;
  return *h;
}

std::optional<qrb::sim::appkit::CameraHousing> HousingOf(CGDirectDisplayID display) {
  std::lock_guard lock(housing_mutex);
  auto it = Housings().find(display);
  if (it == Housings().end()) return std::nullopt;
  return it->second;
}

}  // namespace

namespace qrb::sim::appkit {

void ResetHousings() {
  std::lock_guard lock(housing_mutex);
  Housings().clear();
}

void SetCameraHousing(CGDirectDisplayID display, CameraHousing housing) {
  std::lock_guard lock(housing_mutex);
  if (housing.depth <= 0)
    Housings().erase(display);
  else
    Housings()[display] = housing;
}

}  // namespace qrb::sim::appkit

namespace NS {

EdgeInsets Screen::safeAreaInsets() const {
  auto h = HousingOf(display_);
  return EdgeInsets{.top = h ? h->depth : 0};
}

CGRect Screen::auxiliaryTopLeftArea() const {
  auto h = HousingOf(display_);
  if (!h) return CGRectZero;
  const CGRect f = frame();
  return CGRectMake(f.origin.x, f.origin.y + f.size.height - h->depth, h->left, h->depth);
}

CGRect Screen::auxiliaryTopRightArea() const {
  auto h = HousingOf(display_);
  if (!h) return CGRectZero;
  const CGRect f = frame();
  const double start = h->left + h->width;
  return CGRectMake(f.origin.x + start, f.origin.y + f.size.height - h->depth, f.size.width - start, h->depth);
}

}  // namespace NS

// Display links on the active displays and the refresh periods they report.
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreVideo/CVDisplayLink.h>
#include <sim/display_link_periods.h>

#include <cmath>
#include <map>
#include <mutex>

#include "../windowserver/server_state.h"

namespace {

struct Periods {
  double actual;
  CVTime nominal;
};

std::mutex gMutex;
std::map<CGDirectDisplayID, Periods>& Overrides() {
  static auto* m = new std::map<CGDirectDisplayID, Periods>;
  return *m;
}

Periods PeriodsOf(CGDirectDisplayID display) {
  {
    std::lock_guard lock(gMutex);
    auto it = Overrides().find(display);
    if (it != Overrides().end()) return it->second;
  }
  auto d = qrb::windowserver::FindDisplay(display);
  const double hz = d ? d->spec.refreshRate : 0;
  if (hz <= 0) return Periods{0, CVTime{0, 0, kCVTimeIsIndefinite}};
  return Periods{1 / hz, CVTime{1000, int32_t(std::lround(hz * 1000)), 0}};
}

}  // namespace

CVReturn CVDisplayLinkCreateWithActiveCGDisplays(CVDisplayLinkRef* displayLinkOut) {
  return CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), displayLinkOut);
}

double CVDisplayLinkGetActualOutputVideoRefreshPeriod(CVDisplayLinkRef link) {
  return link ? PeriodsOf(CVDisplayLinkGetCurrentCGDisplay(link)).actual : 0;
}

CVTime CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef link) {
  if (!link) return CVTime{0, 0, kCVTimeIsIndefinite};
  return PeriodsOf(CVDisplayLinkGetCurrentCGDisplay(link)).nominal;
}

namespace qrb::sim::display_link {

void SetRefreshPeriods(CGDirectDisplayID display, double actualSeconds, CVTime nominal) {
  std::lock_guard lock(gMutex);
  Overrides()[display] = Periods{actualSeconds, nominal};
}

void ResetRefreshPeriods() {
  std::lock_guard lock(gMutex);
  Overrides().clear();
}

}  // namespace qrb::sim::display_link

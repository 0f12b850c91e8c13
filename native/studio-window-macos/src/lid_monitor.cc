#include "lid_monitor.h"

#include <IOKit/pwr_mgt/IOPM.h>

namespace studio_window {

std::optional<bool> LidStateMonitor::lid() const {
  if (rootDomain_ == IO_OBJECT_NULL) return std::nullopt;
  CFTypeRef value = IORegistryEntryCreateCFProperty(rootDomain_, CFSTR(kAppleClamshellStateKey), nullptr, 0);
  if (!value) return std::nullopt;
  std::optional<bool> out;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) out = CFBooleanGetValue(CFBooleanRef(value));
  CFRelease(value);
  return out;
}

bool LidStateMonitor::open() {
  rootDomain_ = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMrootDomainClass));
  if (rootDomain_ == IO_OBJECT_NULL) return false;
  port_ = IONotificationPortCreate(kIOMainPortDefault);
  if (!port_) return false;
  if (IOServiceAddInterestNotification(port_, rootDomain_, kIOGeneralInterest, &LidStateMonitor::changed, this,
                                       &interest_) != 0)
    return false;
  source_ = IONotificationPortGetRunLoopSource(port_);
  if (!source_) return false;
  const auto closed = lid();
  if (!closed) return false;
  closedAtStart_ = *closed;
  return true;
}

LidStateMonitor::Started LidStateMonitor::begin() {
  active_ = std::make_shared<std::atomic<bool>>(true);
  CFRunLoopAddSource(CFRunLoopGetMain(), source_, kCFRunLoopCommonModes);
  return Started{.closed = closedAtStart_, .active = active_};
}

void LidStateMonitor::changed(void* refcon, io_service_t, natural_t type, void* argument) {
  if (type != kIOPMMessageClamshellStateChange) return;
  auto* self = static_cast<LidStateMonitor*>(refcon);
  if (!self->active_ || !self->sink_) return;
  const bool closed = (reinterpret_cast<uintptr_t>(argument) & 1) != 0;
  self->sink_->Queue(std::make_unique<LidEvent>(LidEvent{.active = self->active_, .closed = closed}));
}

void LidStateMonitor::stop() {
  if (active_) {
    *active_ = false;
    active_.reset();
  }
  sink_.reset();
  if (source_) CFRunLoopRemoveSource(CFRunLoopGetMain(), source_, kCFRunLoopCommonModes);
  source_ = nullptr;  // owned by the port
  if (interest_ != IO_OBJECT_NULL) IOObjectRelease(interest_);
  interest_ = IO_OBJECT_NULL;
  if (port_) IONotificationPortDestroy(port_);
  port_ = nullptr;
  if (rootDomain_ != IO_OBJECT_NULL) IOObjectRelease(rootDomain_);
  rootDomain_ = IO_OBJECT_NULL;
}

std::optional<bool> LidStateMonitor::read(const WatchFlag& flag) const {
  if (!flag || !*flag || flag != active_) return std::nullopt;
  return lid();
}

void LidStateMonitor::stop(const WatchFlag& flag) {
  if (flag && *flag && flag == active_) stop();
}

}  // namespace studio_window

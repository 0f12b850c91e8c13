// Display configuration: changes are collected in the configuration object
// and applied together on completion. Each step can be made to fail once
// from a test, which is how callers' error paths are exercised.
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <sim/window_server.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "server_state.h"

struct _CGDisplayConfigRef {
  std::vector<std::pair<CGDirectDisplayID, CGDirectDisplayID>> mirrors;
  std::vector<std::pair<CGDirectDisplayID, CGPoint>> origins;
};

namespace {

using Step = qrb::sim::window_server::ConfigurationStep;

struct Faults {
  std::mutex mutex;
  std::map<Step, CGError> pending;
  qrb::sim::window_server::ConfigurationCounts counts{};
};

Faults& TheFaults() {
  static Faults* f = new Faults;
  return *f;
}

// The injected error of `step`, consumed; kCGErrorSuccess without one.
CGError TakeFault(Step step) {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mutex);
  auto it = f.pending.find(step);
  if (it == f.pending.end()) return kCGErrorSuccess;
  const CGError e = it->second;
  f.pending.erase(it);
  return e;
}

void Count(unsigned qrb::sim::window_server::ConfigurationCounts::*field, int openDelta) {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mutex);
  if (field) ++(f.counts.*field);
  f.counts.open += openDelta;
}

}  // namespace

namespace qrb::sim::window_server {

void FailNextConfigurationStep(ConfigurationStep step, CGError error) {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mutex);
  f.pending[step] = error;
}

ConfigurationCounts Configurations() {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mutex);
  return f.counts;
}

}  // namespace qrb::sim::window_server

extern "C" {

CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config) {
  if (!config) return kCGErrorIllegalArgument;
  *config = nullptr;
  if (CGError e = TakeFault(Step::kBegin)) return e;
  *config = new _CGDisplayConfigRef;
  Count(nullptr, +1);
  return kCGErrorSuccess;
}

CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDirectDisplayID master) {
  if (!config) return kCGErrorIllegalArgument;
  if (CGError e = TakeFault(Step::kMirror)) return e;
  if (!qrb::windowserver::FindDisplay(display)) return kCGErrorIllegalArgument;
  if (master != 0 && (master == display || !qrb::windowserver::FindDisplay(master))) return kCGErrorIllegalArgument;
  config->mirrors.emplace_back(display, master);
  return kCGErrorSuccess;
}

CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y) {
  if (!config) return kCGErrorIllegalArgument;
  if (CGError e = TakeFault(Step::kOrigin)) return e;
  if (!qrb::windowserver::FindDisplay(display)) return kCGErrorIllegalArgument;
  config->origins.emplace_back(display, CGPoint{double(x), double(y)});
  return kCGErrorSuccess;
}

CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option) {
  if (!config) return kCGErrorIllegalArgument;
  const CGError e = TakeFault(Step::kComplete);
  if (e == kCGErrorSuccess) qrb::windowserver::ApplyConfiguration(config->mirrors, config->origins);
  delete config;
  {
    Faults& f = TheFaults();
    std::lock_guard lock(f.mutex);
    --f.counts.open;
    if (e == kCGErrorSuccess) {
      ++f.counts.completed;
      f.counts.lastOption = option;
    }
  }
  return e;
}

CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config) {
  if (!config) return kCGErrorIllegalArgument;
  delete config;
  Count(&qrb::sim::window_server::ConfigurationCounts::cancelled, -1);
  return kCGErrorSuccess;
}

}  // extern "C"

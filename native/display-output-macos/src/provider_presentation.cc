#include "provider_presentation.h"

#include <mach/mach_time.h>

#include <chrono>

#include "completion_event.h"
#include "layer_transport.h"
#include "operator_viewport.h"

namespace OutputView {

OstrelProviderPresentation::OstrelProviderPresentation() = default;

OstrelProviderPresentation::~OstrelProviderPresentation() {
  completionEvent.reset();
  trace.reset();
  RemoveOperatorObservers(*this);
  operatorViewport.reset();
  layerPresentation.reset();
  if (view) view->release();
}

bool OstrelProviderPresentation::ExchangePresenting(bool value) { return presenting.exchange(value); }

void OstrelProviderPresentation::Resume() {
  lastGeneration.store(0);
  cadence.Reset(cadence.PeriodNs());
}

std::shared_ptr<OstrelFrameProviderState> OstrelProviderPresentation::Provider() {
  std::lock_guard lock(providerMutex);
  return provider;
}

void OstrelProviderPresentation::NotifyTicks() {
  { std::lock_guard lock(tickMutex); }
  tickCondition.notify_all();
}

void RaiseMaximum(std::atomic<uint64_t>& maximum, uint64_t value) {
  uint64_t current = maximum.load();
  while (value > current && !maximum.compare_exchange_weak(current, value)) {
  }
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t MediaNowNs() {
  static const mach_timebase_info_data_t tb = [] {
    mach_timebase_info_data_t t{};
    mach_timebase_info(&t);
    return t;
  }();
  return uint64_t((unsigned __int128)mach_absolute_time() * tb.numer / tb.denom);
}

}  // namespace OutputView

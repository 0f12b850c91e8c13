#include "provider_presentation.h"

#include <mach/mach_time.h>

#include <chrono>
#include <cmath>

#include "completion_event.h"
#include "layer_transport.h"
#include "operator_viewport.h"

namespace OutputView {

OstrelProviderPresentation::OstrelProviderPresentation() = default;

OstrelProviderPresentation::~OstrelProviderPresentation() {
  completionEvent_.reset();
  trace_.reset();
  RemoveOperatorObservers(*this);
  operatorViewport_.reset();
  layerPresentation_.reset();
  if (view_) view_->release();
}

void OstrelProviderPresentation::ReleaseView() {
  if (view_) view_->release();
  view_ = nullptr;
}

void OstrelProviderPresentation::UseLayerTransport() { layerPresentation_ = std::make_unique<LayerPresentation>(); }

void OstrelProviderPresentation::UseOperatorViewport() { operatorViewport_ = std::make_unique<OperatorViewportState>(); }

void OstrelProviderPresentation::EnableTrace() { trace_ = std::make_unique<PhysicalPresentationTrace>(); }

void OstrelProviderPresentation::SetCompletionEvent(std::unique_ptr<PresentationCompletionEvent> event) {
  completionEvent_ = std::move(event);
}

bool OstrelProviderPresentation::ExchangePresenting(bool value) { return presenting_.exchange(value); }

void OstrelProviderPresentation::Stop() {
  stopping_ = true;
  NotifyTicks();
}

void OstrelProviderPresentation::Resume() {
  lastGeneration_.store(0);
  shownGeneration_.store(0);
  cadence_.Reset(cadence_.PeriodNs());
}

std::shared_ptr<OstrelFrameProviderState> OstrelProviderPresentation::Provider() {
  std::lock_guard lock(providerMutex_);
  return provider_;
}

std::shared_ptr<OstrelFrameProviderState> OstrelProviderPresentation::CopyProvider(uint64_t* lastGeneration) {
  std::lock_guard lock(providerMutex_);
  *lastGeneration = lastGeneration_.load();
  return provider_;
}

void OstrelProviderPresentation::ReplaceProvider(std::shared_ptr<OstrelFrameProviderState> provider) {
  std::lock_guard lock(providerMutex_);
  if (provider_ == provider) return;
  provider_ = std::move(provider);
  lastGeneration_ = 0;
  shownGeneration_ = 0;
}

void OstrelProviderPresentation::ReleaseProvider() {
  std::lock_guard lock(providerMutex_);
  provider_.reset();
}

void OstrelProviderPresentation::NotePresentedGeneration(const OstrelFrameProviderState* from, uint64_t generation) {
  std::lock_guard lock(providerMutex_);
  counters_.presented.fetch_add(1);
  if (provider_.get() != from) return;
  const uint64_t last = lastGeneration_.exchange(generation);
  if (last != 0 && generation > last + 1) counters_.skippedGenerations.fetch_add(generation - last - 1);
}

void OstrelProviderPresentation::NoteShownGeneration(uint64_t generation) {
  const uint64_t last = lastGeneration_.exchange(generation);
  if (last != 0 && generation > last + 1) counters_.skippedGenerations.fetch_add(generation - last - 1);
  shownGeneration_.store(generation);
  counters_.presented.fetch_add(1);
}

// Drawables reach the screen in the order they were presented; the maximum
// keeps a late handler from moving the generation back all the same.
void OstrelProviderPresentation::NoteConfirmedGeneration(const OstrelFrameProviderState* from, uint64_t generation) {
  std::lock_guard lock(providerMutex_);
  if (provider_.get() != from) return;
  if (generation > shownGeneration_.load()) shownGeneration_.store(generation);
}

void OstrelProviderPresentation::NotifyTicks() {
  { std::lock_guard lock(tickMutex_); }
  tickCondition_.notify_all();
}

void OstrelProviderPresentation::StartClock() { clockThread_ = std::thread(RunNativeDisplayLink, weak_from_this()); }

void OstrelProviderPresentation::JoinClock() {
  if (clockThread_.joinable()) clockThread_.join();
}

bool OstrelProviderPresentation::HandRetirementToClock(const std::shared_ptr<std::atomic<uint32_t>>& pending) {
  std::lock_guard lock(exitMutex_);
  if (clockThread_.joinable()) clockThread_.detach();
  if (clockExited_) return false;
  exit_ = ClockExit{.retire = pending, .kept = shared_from_this()};  // alive until the clock thread, started or not, ends
  return true;
}

OstrelProviderPresentation::ClockExit OstrelProviderPresentation::ClockExited() {
  std::lock_guard lock(exitMutex_);
  clockExited_ = true;
  return std::exchange(exit_, ClockExit{});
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

uint64_t HostTimeNs(uint64_t ticks) {
  static const mach_timebase_info_data_t tb = [] {
    mach_timebase_info_data_t t{};
    mach_timebase_info(&t);
    return t;
  }();
  return uint64_t((unsigned __int128)ticks * tb.numer / tb.denom);
}

uint64_t MediaNowNs() { return HostTimeNs(mach_absolute_time()); }

uint64_t SecondsToNs(double seconds) { return seconds > 0 ? uint64_t(std::llround(seconds * 1e9)) : 0; }

}  // namespace OutputView

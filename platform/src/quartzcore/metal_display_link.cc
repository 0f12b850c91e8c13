// Metal display links on the refresh grid, run from a thread's run loop.
#include <QuartzCore/CAMetalDisplayLink.hpp>
#include <sim/display_clocks.h>

#include <atomic>
#include <cmath>

#include "../corefoundation/run_loop.h"
#include "../windowserver/display_refresh.h"

namespace {

std::atomic<unsigned> gFailCreations{0}, gInvalidUpdates{0}, gActive{0};
std::atomic<bool> gStalled{false};

bool Take(std::atomic<unsigned>& count) {
  unsigned n = count.load();
  while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

}  // namespace

namespace qrb::sim::display_clocks {

void FailNextMetalDisplayLinkCreations(unsigned count) { gFailCreations = count; }
void SetMetalDisplayLinksStalled(bool stalled) { gStalled = stalled; }
void InvalidateNextMetalDisplayLinkUpdates(unsigned count) { gInvalidUpdates = count; }
unsigned ActiveMetalDisplayLinks() { return gActive.load(); }

namespace detail {
void ResetMetalDisplayLinkFaults() {
  gFailCreations = 0;
  gInvalidUpdates = 0;
  gStalled = false;
}
}  // namespace detail

}  // namespace qrb::sim::display_clocks

namespace CA {

// Due at every refresh of the grid (every n-th when the preferred rate is
// below the display's); skipped refreshes are not made up for.
class MetalDisplayLink::Source : public qrb::cf::RunLoopSource {
 public:
  explicit Source(MetalDisplayLink* link) : link_(link) {}
  uint64_t DueNs() override {
    if (gStalled.load() || link_->paused_) return UINT64_MAX;
    if (next_ == 0) next_ = qrb::windowserver::RefreshAtOrAfter(Period(), qrb::windowserver::HostNowNs() + 1);
    return next_;
  }
  void Fire() override {
    const uint64_t refresh = next_, period = Period();
    next_ = qrb::windowserver::RefreshAtOrAfter(period, std::max(refresh, qrb::windowserver::HostNowNs()) + 1);
    link_->fire(refresh, period);
  }

 private:
  uint64_t Period() const {
    const uint64_t display = qrb::windowserver::RefreshPeriodNs(0);
    const float maximum = link_->range_.maximum;
    if (!(maximum > 0)) return display;
    const double steps = std::ceil(1e9 / maximum / double(display) - 0.01);
    return display * uint64_t(std::max(1.0, steps));
  }
  MetalDisplayLink* link_;
  uint64_t next_ = 0;
};

MetalDisplayLink* MetalDisplayLink::create(MetalLayer* layer) {
  if (!layer || Take(gFailCreations)) return nullptr;
  return new MetalDisplayLink(layer);
}

MetalDisplayLink::MetalDisplayLink(MetalLayer* layer) : layer_(static_cast<MetalLayer*>(layer->retain())) {}

MetalDisplayLink::~MetalDisplayLink() {
  invalidate();
  layer_->release();
}

void MetalDisplayLink::addToRunLoop(CFRunLoopRef loop, CFStringRef) {
  if (source_ || !loop) return;
  source_ = new Source(this);
  loop_ = loop;
  qrb::cf::AddRunLoopSource(loop, source_);
  ++gActive;
}

void MetalDisplayLink::invalidate() {
  if (!source_) return;
  qrb::cf::RemoveRunLoopSource(loop_, source_);
  delete source_;
  source_ = nullptr;
  loop_ = nullptr;
  --gActive;
}

void MetalDisplayLink::fire(uint64_t refreshNs, uint64_t periodNs) {
  if (!delegate_) return;
  MetalDrawable* drawable = layer_->tryNextDrawable(false);
  if (!drawable) return;
  MetalDisplayLinkUpdate update;
  update.drawable_ = drawable;
  if (!Take(gInvalidUpdates)) {
    update.target_ = double(refreshNs + periodNs) / 1e9;
    update.presentation_ = update.target_;
  }
  {
    std::lock_guard lock(layer_->mutex_);
    drawable->plannedTime_ = update.presentation_;
  }
  delegate_->metalDisplayLinkNeedsUpdate(this, &update);
}

}  // namespace CA

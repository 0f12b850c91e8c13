// One CoreVideo tick's present: the rate limit, the wait for a late source
// frame within the grace, then the copy into the layer transport or a drawable.
#include <frame_provider/frame_trace.h>

#include <algorithm>

#include "display_clock.h"
#include "display_clock_rules.h"
#include "drawable_present.h"
#include "layer_transport.h"

namespace OutputView {

using P = OstrelProviderPresentation;

bool TickStillScheduled(const P& p, const CvTick& t) {
  return t.scheduled.epoch == 0 || (t.scheduled.epoch == p.Cadence().PublishedEpoch() && CvScheduledCondition(p));
}
namespace {

// Rate limit of one tick; false when the tick is left out.
bool PassRateLimit(P& p, const CvTick& t, bool* rateLimited) {
  const uint32_t physical = p.PhysicalDisplay();
  const int32_t fps = p.RequestedFps();
  *rateLimited = RateLimited(physical != 0, fps, t.periodNs);
  if (physical != p.RateLimit().displayId || fps != p.RateLimit().fps || !*rateLimited) {
    p.RateLimit().displayId = physical;
    p.RateLimit().fps = fps;
    p.RateLimit().nextAllowedPresentNs = 0;
  }
  if (*rateLimited && TooEarlyForRate(t.targetNs, t.periodNs, p.RateLimit().nextAllowedPresentNs)) {
    p.Counters().rateLimitedTicks.fetch_add(1);
    return false;
  }
  return true;
}

void AdvanceRateLimit(P& p, const CvTick& t, bool rateLimited) {
  if (rateLimited) p.RateLimit().nextAllowedPresentNs = AdvanceRate(p.RateLimit().nextAllowedPresentNs, t.targetNs, PresentIntervalNs(p.RateLimit().fps));
}

// Waits for a frame newer than `last` until the tick's target plus the grace.
void WaitForSourceFrame(P& p, OstrelFrameProviderState& provider, uint64_t last, const CvTick& t, uint64_t grace) {
  if (provider.Generation() != last) return;
  const uint64_t now = MediaNowNs();
  const uint64_t remaining = t.targetNs > now ? std::min(t.targetNs - now, t.periodNs) : 0;
  if (now >= t.targetNs + grace) return;
  provider.WaitForGenerationAfter(last, std::min(t.targetNs + grace - now, t.periodNs + grace));
  if (grace != 0 && provider.Generation() != last && MediaNowNs() > now + remaining)
    p.Counters().recoveredLateSourceFrames.fetch_add(1);
}

void CopyToLayer(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                 uint64_t last, const CvTick& t, bool rateLimited) {
  P& p = *pr;
  const uint32_t physical = p.PhysicalDisplay();
  if (LayerFrameAlreadyPending(*p.Layer(), provider.get(), provider->Generation(), physical)) {
    p.Counters().unchangedTicks.fetch_add(1);
    return;
  }
  if (p.BeginPresent() != 0) {
    p.EndPresent();
    p.Counters().missed.fetch_add(1);
    return;
  }
  if (!CopyFrameToPresentationLayer(pr, provider, last, physical)) {
    p.EndPresent();
    p.Counters().missed.fetch_add(1);
    return;
  }
  AdvanceRateLimit(p, t, rateLimited);
}

void PresentToDrawable(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                       uint64_t last, const CvTick& t, bool rateLimited) {
  P& p = *pr;
  const uint32_t row = t.scheduled.traceRow;
  const uint64_t generation = provider->Generation();
  auto undo = [&](uint64_t outcome, bool miss) {
    p.EndPresent();
    if (miss) p.Counters().missed.fetch_add(1);
    SetTraceOutcome(p, row, outcome);
  };
  if (p.BeginPresent() >= 3) return undo(kOutcomeInFlightLimit, true);
  const uint32_t width = provider->Width(), height = provider->Height();
  if (width == 0 || height == 0) return undo(kOutcomeInvalidSize, false);
  MatchDrawableSize(p, width, height);
  QrbTrace(kQrbTraceNextDrawableAsked, QrbTraceIdentity(&p), generation);
  const int64_t asked = SteadyNowNs();
  CA::MetalDrawable* drawable = p.View()->metalLayer()->nextDrawable();
  QrbTrace(kQrbTraceNextDrawableAnswered, QrbTraceIdentity(&p), generation, drawable ? 1 : 0);
  RaiseMaximum(p.Counters().maximumDrawableWaitUs, uint64_t(SteadyNowNs() - asked) / 1000);
  if (p.Stopping() || !p.Presenting() || !TickStillScheduled(p, t)) return undo(kOutcomeStaleProvider, false);
  if (drawable && t.scheduled.epoch != 0 &&
      (drawable->texture()->width() != width || drawable->texture()->height() != height))
    return undo(kOutcomeDrawableSizeMismatch, true);
  const uint32_t physical = p.PhysicalDisplay();
  const PresentRequest request{.drawable = drawable,
                               .afterGeneration = last,
                               .preferNext = p.RequestedFps() == 60 && physical != 0 && !rateLimited,
                               .targetNs = t.targetNs,
                               .periodNs = t.periodNs,
                               .physical = physical != 0,
                               .scheduledPresentNs = 0,
                               .traceRow = row,
                               .tick = t.scheduled};
  uint64_t presentedGeneration = 0;
  if (!PresentProviderDrawable(pr, provider, request, &presentedGeneration)) {
    p.EndPresent();
    p.Counters().missed.fetch_add(1);
    return;
  }
  AdvanceRateLimit(p, t, rateLimited);
  p.NotePresentedGeneration(provider.get(), presentedGeneration);
}
}  // namespace

// One CoreVideo tick: the newest suitable frame goes to the present path.
void PresentWithinDisplayWindow(const PresentationRef& pr, const CvTick& t) {
  P& p = *pr;
  const uint32_t row = t.scheduled.traceRow;
  uint64_t last = 0;
  std::shared_ptr<OstrelFrameProviderState> provider = p.CopyProvider(&last);
  if (!provider || !provider->Live()) return SetTraceOutcome(p, row, kOutcomeNoProvider);
  bool rateLimited = false;
  if (!PassRateLimit(p, t, &rateLimited)) return;
  const uint64_t grace = LateSourceGraceNs(p.PhysicalDisplay() != 0, p.RequestedFps(), rateLimited, t.periodNs);
  WaitForSourceFrame(p, *provider, last, t, grace);
  if (p.Stopping() || !p.Presenting() || !TickStillScheduled(p, t) || !provider->Live())
    return SetTraceOutcome(p, row, kOutcomeStaleProvider);
  if (provider->Generation() == last) {
    p.Counters().unchangedTicks.fetch_add(1);
    return SetTraceOutcome(p, row, kOutcomeNoNewFrame);
  }
  if (p.LayerTransport()) return CopyToLayer(pr, provider, last, t, rateLimited);
  PresentToDrawable(pr, provider, last, t, rateLimited);
}
}  // namespace OutputView

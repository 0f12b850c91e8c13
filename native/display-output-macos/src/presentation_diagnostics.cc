// Read-outs of the keyed surfaces and their presentations: one diagnostics
// row per live surface, and the physical presentation traces.
#include "layer_transport.h"
#include "output_view.h"

namespace OutputView {

namespace {

using P = OstrelProviderPresentation;

void AddRect(NativeResult& r, const char* prefix, CGRect rect) {
  const std::string p = prefix;
  r.Add(p + "X", rect.origin.x).Add(p + "Y", rect.origin.y);
  r.Add(p + "Width", rect.size.width).Add(p + "Height", rect.size.height);
}

void AddOperatorViewport(NativeResult& r, P& p) {
  const OperatorViewportState& o = *p.OperatorViewport();
  NS::View* parent = p.View() ? p.View()->superview() : nullptr;
  const CGRect b = parent ? parent->bounds() : CGRect{};
  const CGRect a = o.alignedParentBounds;
  const bool same = a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
                    a.size.height == b.size.height;
  CA::MetalLayer* layer = p.View() ? p.View()->metalLayer() : nullptr;
  r.Add("localGeometryAligned", o.aligned && same)
      .Add("localGeometrySuppressed", o.suppressed)
      .Add("localLayerOpacity", double(layer ? layer->opacity() : 0.0f))
      .Add("localGeometrySuppressionCount", o.suppressionCount)
      .Add("localGeometryRevealCount", o.revealCount)
      .Add("localGeometryLastSuppressedNs", double(o.lastSuppressedNs))
      .Add("localGeometryLastRevealedNs", double(o.lastRevealedNs));
}

const char* PresenterMode(const P& p) {
  if (p.MetalLinkActive()) return "physical-metal-display-link";
  if (p.CvScheduledActive()) return "physical-cv-scheduled-display-link";
  return "physical-display-link";
}

NativeResult CadenceObject(const CadenceSnapshot& s) {
  const CadenceCounts& c = s.counts;
  NativeResult r;
  return r.Add("epoch", s.epoch)
      .Add("periodNs", s.periodNs)
      .Add("presentedFrames", c.presentedFrames)
      .Add("intervals", c.intervals)
      .Add("gapIntervals", c.gapIntervals)
      .Add("missedSlots", c.missedSlots)
      .Add("largestIntervalUs", double(c.largestIntervalNs) / 1000.0)
      .Add("sameSlotReports", c.sameSlotReports)
      .Add("reorderedReports", c.reorderedReports)
      .Add("tooLateReports", c.tooLateReports)
      .Add("firstPresentedNs", c.firstPresentedNs)
      .Add("lastPresentedNs", c.lastPresentedNs);
}

void AddPresentation(NativeResult& r, P& p) {
  if (p.OperatorViewport()) AddOperatorViewport(r, p);
  // The cadence first: a confirmation is counted before its cadence record,
  // so the confirmations read after it are never fewer than its frames.
  const CadenceSnapshot cadence = p.Cadence().Snapshot();
  // The display clock's counters are also the timer's: each is read once, so
  // both names show one value while the clock thread counts on.
  const auto ticks = p.Counters().displayTicks.load();
  const auto late = p.Counters().displayLateCallbacks.load();
  const auto gap = p.Counters().maximumDisplayCallbackGapUs.load();
  r.Add("presented", p.Counters().presented.load())
      .Add("confirmedPresentations", p.Counters().confirmedPresentations.load())
      .Add("discardedDrawables", p.Counters().discardedDrawables.load())
      .Add("missed", p.Counters().missed.load())
      .Add("presenterMode", PresenterMode(p))
      .Add("presentationTransport", p.TransportName())
      .Add("clockError", p.ClockError())
      .Add("displayId", p.DrivenDisplay())
      .Add("displayTicks", ticks)
      .Add("displayLateCallbacks", late)
      .Add("maximumDisplayCallbackGapUs", gap)
      .Add("timerTicks", ticks)
      .Add("unchangedTicks", p.Counters().unchangedTicks.load())
      .Add("skippedGenerations", p.Counters().skippedGenerations.load())
      .Add("recoveredLateSourceFrames", p.Counters().recoveredLateSourceFrames.load())
      .Add("requestedPresentationFps", p.RequestedFps())
      .Add("rateLimitedTicks", p.Counters().rateLimitedTicks.load())
      .Add("timerLateWakeups", late)
      .Add("maximumTimerGapUs", gap)
      .Add("maximumPresentUs", p.Counters().maximumPresentUs.load())
      .Add("maximumDrawableWaitUs", p.Counters().maximumDrawableWaitUs.load());
  if (cadence.periodNs != 0) r.Add("physicalCadence", CadenceObject(cadence));
  r.Add("physicalLateSubmissions", p.Counters().physicalLateSubmissions.load())
      .Add("physicalReadReserveUses", p.Counters().physicalReadReserveUses.load())
      .Add("inFlight", p.InFlight())
      .Add("lastGeneration", p.LastGeneration());
  std::shared_ptr<OstrelFrameProviderState> provider = p.Provider();
  r.Add("providerGeneration", provider ? provider->Generation() : uint64_t(0));
  r.Add("shownGeneration", p.ShownGeneration());
}

}  // namespace

NativeResult OutputViewCore::SurfaceDiagnostics() {
  std::vector<NativeResult> rows;
  for (const std::string& id : surfaces_.LiveIds()) {
    NS::View* view = surfaces_.Find(id);
    NS::View* parent = view->superview();
    NS::Window* window = view->window();
    NativeResult row;
    row.Add("id", id);
    AddRect(row, "frame", view->frame());
    AddRect(row, "parentBounds", parent ? parent->bounds() : CGRect{});
    row.Add("parentFlipped", parent ? parent->isFlipped() : false);
    AddRect(row, "window", window ? window->frame() : CGRect{});
    row.Add("visible", !view->isHidden());
    PresentationRef p = presentations_.Find(id);
    row.Add("frameProvider", p != nullptr);
    if (p) AddPresentation(row, *p);
    rows.push_back(std::move(row));
  }
  NativeResult r;
  return r.Add("rows", std::move(rows));
}

NativeResult OutputViewCore::PhysicalPresentationTraceReadout() {
  NativeResult displays;
  for (const std::string& id : presentations_.Keys()) {
    PresentationRef p = presentations_.Find(id);
    if (!p || !p->Trace()) continue;
    const CadenceSnapshot cadence = p->Cadence().Snapshot();
    std::vector<uint8_t> rows = p->Trace()->CopyRows();
    NativeResult d;
    d.Add("displayId", p->PhysicalDisplay())
        .Add("periodNs", cadence.periodNs)
        .Add("epoch", cadence.epoch)
        .Add("count", uint32_t(rows.size() / PhysicalPresentationTrace::kRowBytes))
        .Add("overflow", p->Trace()->Overflow())
        .Add("rows", std::move(rows));
    displays.Add(id, std::move(d));
  }
  NativeResult r = NativeResult::Native(true, "success");
  return r.Add("fields", TraceFieldNames())
      .Add("outcomes", TraceOutcomeNames())
      .Add("format", "u64le")
      .Add("displays", std::move(displays));
}

}  // namespace OutputView

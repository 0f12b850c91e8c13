// Binding frame providers to keyed surfaces, their transforms, and stopping
// and retiring provider presentations: a presentation's life in the core.
#include <dispatch/dispatch.h>
#include <frame_provider/frame_trace.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "layer_transport.h"
#include "operator_viewport.h"
#include "output_view.h"
#include "provider_presentation.h"

namespace OutputView {

namespace {

using P = OstrelProviderPresentation;

bool EnvironmentIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

void AddGeometry(NativeResult& r, NS::View* view, NS::View* parent, bool aligned) {
  const CGRect f = view->frame(), b = parent->bounds(), pf = parent->frame();
  r.Add("frameX", f.origin.x).Add("frameY", f.origin.y).Add("frameWidth", f.size.width).Add("frameHeight", f.size.height);
  r.Add("parentBoundsX", b.origin.x).Add("parentBoundsY", b.origin.y);
  r.Add("parentBoundsWidth", b.size.width).Add("parentBoundsHeight", b.size.height);
  r.Add("parentFrameX", pf.origin.x).Add("parentFrameY", pf.origin.y).Add("parentFlipped", parent->isFlipped());
  if (aligned) r.Add("localGeometryAligned", true);
}

NativeResult BoundResult(const std::string& id, const P& p, bool updated) {
  NativeResult r = NativeResult::Native(true, "success");
  r.Add("surfaceId", id);
  if (updated) r.Add("updated", true).Add("retainedLastFrame", true);
  return r.Add("ownsPlayer", false)
      .Add("cpuReadback", false)
      .Add("nativeFrameClock", true)
      .Add("presentationTransport", p.TransportName());
}

// The presenting layer follows the view's new frame.
void PlaceIn(P& p, CGRect frame) {
  p.View()->setFrame(frame);
  if (p.LayerTransport()) p.View()->applyPresentationTransform();
  else p.View()->metalLayer()->setFrame(p.View()->bounds());
}

void UpdateInPlace(P& p, const FrameProviderBinding& b, CGRect frame) {
  PlaceIn(p, frame);
  p.ReplaceProvider(b.provider);
  const uint32_t oldPhysical = p.ExchangePhysicalDisplay(b.physicalDisplayId);
  const uint32_t oldWindow = p.ExchangeWindowDisplay(OutputViewCore::DisplayForWindow(b.parent->window()));
  if (oldPhysical != p.PhysicalDisplay() || oldWindow != p.WindowDisplay()) p.NotifyTicks();
}

OstrelIOSurfaceView* MakePresentingView(NS::View* parent, CGRect frame) {
  OstrelIOSurfaceView* view = OstrelIOSurfaceView::create(frame);
  view->geometry = PresentationGeometry{.fit = 2, .sceneAspect = 16.0 / 9.0};
  view->setWantsLayer(true);
  view->setHidden(true);
  parent->addSubview(view, NS::WindowAbove, nullptr);
  return view;
}

void ObserveScreenChanges(const PresentationRef& pr) {
  std::weak_ptr<P> weak = pr;
  pr->SetScreenObserver(NS::NotificationCenter::defaultCenter()->addObserver(
      NS::WindowDidChangeScreenNotification, pr->View()->window(), NS::OperationQueue::mainQueue(),
      [weak](const NS::Notification&) {
        auto p = weak.lock();
        if (!p || p->Stopping() || !p->View()) return;
        p->SetWindowDisplay(OutputViewCore::DisplayForWindow(p->View()->window()));
        p->NotifyTicks();
      }));
}

// Everything of a new presentation but its registration and clock.
PresentationRef MakePresentation(OstrelIOSurfaceView* view, const FrameProviderBinding& b, bool layerTransport) {
  auto p = std::make_shared<P>();
  p->SetView(view);  // keeps the creation reference
  p->ReplaceProvider(b.provider);
  p->SetPhysicalDisplay(b.physicalDisplayId);
  p->SetCvScheduled(EnvironmentIs("QRB_PHYSICAL_CV_SCHEDULED", "1"));
  if (b.physicalDisplayId != 0 && !layerTransport && EnvironmentIs("QRB_PHYSICAL_PRESENT_TRACE", "1"))
    p->EnableTrace();
  if (layerTransport) {
    view->surfaceLayer()->setAutoresizingMask(0);
    p->UseLayerTransport();
  } else {
    view->metalLayer()->setAutoresizingMask(0);
  }
  if (NS::Window* window = view->window(); window && QrbTraceEnabled() && window->windowNumber() > 0)
    p->SetWindowNumber(window->windowNumber());
  const uint32_t width = b.provider->Width(), height = b.provider->Height();
  if (width != 0 && height != 0) {
    if (!layerTransport) view->metalLayer()->setDrawableSize(CGSize{double(width), double(height)});
    p->SetDrawableSize(width, height);
  }
  return p;
}

}  // namespace

NativeResult OutputViewCore::BindFrameProviderSurface(const FrameProviderBinding& b) {
  const bool layerTransport = b.physicalDisplayId != 0 && EnvironmentIs("QRB_NATIVE_VIDEO_PRESENTATION", "iosurface");
  const CGRect parentBounds = b.parent->bounds();
  PresentationRef existing = presentations_.Find(b.id);
  const bool inPlace = existing && existing->View() && existing->View()->superview() == b.parent &&
                       existing->LayerTransport() == layerTransport;
  std::optional<OperatorStage> stage;
  if (b.id == kProgramSurfaceId && b.physicalDisplayId == 0 &&
      (b.operatorBounds.hasViewport || (inPlace && existing->OperatorViewport()))) {
    stage = ReadAlignedOperatorStage(b.operatorBounds, parentBounds.size.width, parentBounds.size.height);
    if (!stage) {
      if (inPlace && existing->OperatorViewport()) {
        existing->OperatorViewport()->aligned = false;
        SetOperatorGeometrySuppressed(*existing, true);
      }
      return NativeResult::Native(true, "operator viewport not aligned")
          .Add("localGeometryAligned", false)
          .Add("parentBoundsWidth", parentBounds.size.width)
          .Add("parentBoundsHeight", parentBounds.size.height);
    }
    CA::Transaction::begin();
    CA::Transaction::setDisableActions(true);
  }
  NativeResult r = BindWithFrame(b, stage ? OperatorStageFrame(b.parent, *stage) : b.bounds(b.parent),
                                 inPlace ? existing : nullptr, stage ? &*stage : nullptr, layerTransport);
  if (stage) CA::Transaction::commit();
  return r;
}

NativeResult OutputViewCore::BindWithFrame(const FrameProviderBinding& b, CGRect frame, const PresentationRef& existing,
                                           const OperatorStage* stage, bool layerTransport) {
  if (existing) {
    if (stage) AlignOperatorViewport(existing, b.parent, *stage);
    UpdateInPlace(*existing, b, frame);
    NativeResult r = BoundResult(b.id, *existing, true);
    AddGeometry(r, existing->View(), b.parent, stage != nullptr);
    return r;
  }
  StopProviderPresentation(b.id);
  if (NS::View* old = surfaces_.Find(b.id)) old->removeFromSuperview();
  OstrelIOSurfaceView* view = MakePresentingView(b.parent, frame);
  std::string error;
  if (!EnsureIOSurfacePresenter(view, &error, layerTransport)) {
    view->removeFromSuperview();
    view->release();
    if (!surfaces_.Find(b.id)) surfaces_.Put(b.id, nullptr);
    return NativeResult::Native(false, error);
  }
  view->applyPresentationTransform();
  surfaces_.Put(b.id, view);
  PresentationRef p = MakePresentation(view, b, layerTransport);
  if (stage) AlignOperatorViewport(p, b.parent, *stage);
  presentations_.Put(b.id, p);
  p->SetWindowDisplay(DisplayForWindow(view->window()));
  ObserveScreenChanges(p);
  p->StartClock();
  NativeResult r = BoundResult(b.id, *p, false);
  AddGeometry(r, view, b.parent, stage != nullptr);
  return r;
}

NativeResult OutputViewCore::SetFrameProviderSurfaceTransform(const std::string& id, const PresentationTransform& t) {
  PresentationRef p = presentations_.Find(id);
  if (!p || !p->View()) return NativeResult::Native(false, "FrameProvider surface not found");
  const int32_t fps = t.videoRenderFps == 30 ? 30 : 60;
  if (p->ExchangeRequestedFps(fps) != fps) p->NotifyTicks();
  const std::string& fit = t.fit;
  p->View()->geometry = PresentationGeometry{.fit = fit == "contain" ? 0 : fit == "cover" ? 1 : 2,
                                           .sceneAspect = std::max(t.sceneAspectRatio, 0.0001),
                                           .scale = std::max(t.scale, 0.01),
                                           .stretchX = std::max(t.stretchX, 0.01),
                                           .stretchY = std::max(t.stretchY, 0.01),
                                           .offsetX = t.offsetX,
                                           .offsetY = t.offsetY,
                                           .rotation = t.rotate};
  p->View()->applyPresentationTransform();
  return NativeResult::Native(true, "success").Add("surfaceId", id).Add("fit", fit);
}

void FinishRetirement(const PresentationRef& p, const std::shared_ptr<std::atomic<uint32_t>>& pending) {
  p->ReleaseProvider();
  dispatch_async(dispatch_get_main_queue(), [p, pending] {
    if (p->LayerTransport() && p->View() && p->View()->surfaceLayer()) p->View()->surfaceLayer()->clearContents();
    p->ReleaseView();
    pending->fetch_sub(1);
  });
}

namespace {

// The retirement thread: the clock thread is joined here, never on the main
// thread; the provider goes before the view, and the view on the main queue.
void RetirePresentation(const PresentationRef& p, const std::shared_ptr<std::atomic<uint32_t>>& pending) {
  p->JoinClock();
  FinishRetirement(p, pending);
}

// Without a retirement thread: the clock thread, which saw `stopping`, is let
// go of (so no joinable thread is left) and finishes the retirement as it
// ends; if it has ended already, the retirement finishes here.
void RetireWithoutThread(const PresentationRef& p, const std::shared_ptr<std::atomic<uint32_t>>& pending) {
  if (!p->HandRetirementToClock(pending)) FinishRetirement(p, pending);
}

}  // namespace

void OutputViewCore::StopProviderPresentation(const std::string& id) {
  PresentationRef p = presentations_.Take(id);
  if (!p) return;
  p->Stop();
  if (NS::Object* observer = p->TakeScreenObserver()) NS::NotificationCenter::defaultCenter()->removeObserver(observer);
  RemoveOperatorObservers(*p);
  pendingRetirements_->fetch_add(1);
  std::shared_ptr<std::atomic<uint32_t>> pending = pendingRetirements_;
  try {
    startRetirement_([p, pending] { RetirePresentation(p, pending); });
  } catch (const std::system_error&) {
    // Nothing may be left joinable or pending: the retirement still finishes.
    RetireWithoutThread(p, pending);
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread constructor failed");
  }
}

void OutputViewCore::StartRetirementThread(std::function<void()> retire) { std::thread(std::move(retire)).detach(); }

void OutputViewCore::StopAllPresentations() {
  for (const std::string& id : presentations_.Keys()) {
    try {
      StopProviderPresentation(id);
    } catch (const std::system_error&) {
      // The environment is going away; the presentation was retired anyway.
    }
  }
}

}  // namespace OutputView

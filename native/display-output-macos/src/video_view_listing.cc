// The views of a host window that carry video: surface views of this plug-in
// and views backed by Metal layers, depth first, with their geometry.
#include <QuartzCore/QuartzCore.hpp>

#include "output_view.h"
#include "surface_views.h"

namespace OutputView {

namespace {

constexpr uint32_t kMaxDepth = 24;
constexpr size_t kMaxRows = 64;

double Address(const void* p) { return double(reinterpret_cast<uintptr_t>(p)); }

NativeResult Row(NS::View* view, uint32_t depth) {
  CA::Layer* layer = view->layer();
  CA::Layer* super = layer ? layer->superlayer() : nullptr;
  const CGRect f = view->frame();
  const CGRect w = view->convertRectToView(view->bounds(), nullptr);
  const CGRect lf = layer ? layer->frame() : CGRectZero;
  NativeResult r;
  r.Add("viewClass", view->className())
      .Add("viewAddress", Address(view))
      .Add("depth", depth)
      .Add("frameX", f.origin.x)
      .Add("frameY", f.origin.y)
      .Add("frameWidth", f.size.width)
      .Add("frameHeight", f.size.height)
      .Add("windowX", w.origin.x)
      .Add("windowY", w.origin.y)
      .Add("windowWidth", w.size.width)
      .Add("windowHeight", w.size.height)
      .Add("visible", !view->isHidden())
      .Add("layerClass", layer ? layer->className() : "")
      .Add("layerFrameX", lf.origin.x)
      .Add("layerFrameY", lf.origin.y)
      .Add("layerFrameWidth", lf.size.width)
      .Add("layerFrameHeight", lf.size.height)
      .Add("layerAddress", Address(layer))
      .Add("superlayerAddress", Address(super))
      .Add("superlayerClass", super ? super->className() : "")
      .Add("layerPositionX", layer ? layer->position().x : 0.0)
      .Add("layerPositionY", layer ? layer->position().y : 0.0)
      .Add("layerAnchorX", layer ? layer->anchorPoint().x : 0.0)
      .Add("layerAnchorY", layer ? layer->anchorPoint().y : 0.0)
      .Add("layerHidden", layer ? layer->isHidden() : true);
  return r;
}

void AppendNativeVideoViews(NS::View* view, std::vector<NativeResult>& rows, uint32_t depth) {
  if (!view || depth > kMaxDepth || rows.size() >= kMaxRows) return;
  if (dynamic_cast<OstrelVideoPassthroughView*>(view) || dynamic_cast<CA::MetalLayer*>(view->layer()))
    rows.push_back(Row(view, depth));
  for (NS::View* sub : std::vector<NS::View*>(view->subviews())) AppendNativeVideoViews(sub, rows, depth + 1);
}

}  // namespace

NativeResult OutputViewCore::WindowVideoViews(NS::View* view) {
  NS::View* start = view;
  if (view && view->window() && view->window()->contentView()) start = view->window()->contentView();
  std::vector<NativeResult> rows;
  AppendNativeVideoViews(start, rows, 0);
  NativeResult r;
  return r.Add("rows", std::move(rows));
}

}  // namespace OutputView

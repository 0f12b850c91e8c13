// Output windows and external displays: capabilities, un-mirroring of the
// one external display, window probing and protection, a window's display.
#include <CoreGraphics/CGDisplayConfiguration.h>

#include "output_view.h"

namespace OutputView {

namespace {

constexpr uint32_t kMaxDisplays = 32;
constexpr NS::UInteger kProtectedCollectionBehavior =
    NS::WindowCollectionBehaviorCanJoinAllSpaces | NS::WindowCollectionBehaviorStationary |
    NS::WindowCollectionBehaviorIgnoresCycle | NS::WindowCollectionBehaviorFullScreenAuxiliary;  // 337

NativeResult Reason(NativeResult r, bool ok, bool changed, const char* reason) {
  r.Add("ok", ok).Add("changed", changed).Add("reason", reason);
  return r;
}

}  // namespace

NativeResult OutputViewCore::Capabilities() {
  NativeResult r;
  r.Add("ok", true)
      .Add("platform", "macOS")
      .Add("hasCocoa", true)
      .Add("surfaceBoundary", true)
      .Add("ownsPlayer", false)
      .Add("ownsRenderPipeline", false)
      .Add("goal", "Native NSView and NSWindow boundary for the single qov-engine GPU pipeline");
  return r;
}

NativeResult OutputViewCore::EnsureIndependentExternalDisplay() {
  CGDirectDisplayID ids[kMaxDisplays];
  uint32_t count = 0;
  const CGError listed = CGGetOnlineDisplayList(kMaxDisplays, ids, &count);
  if (listed != kCGErrorSuccess || count == 0)
    return Reason({}, false, false, "online-display-list-unavailable").Add("error", int32_t(listed));
  CGDirectDisplayID builtin = 0, external = 0, mirroring = 0;
  uint32_t externals = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (CGDisplayIsBuiltin(ids[i])) {
      builtin = ids[i];
      continue;
    }
    ++externals;
    external = ids[i];
    if (CGDisplayMirrorsDisplay(ids[i]) != kCGNullDirectDisplay) mirroring = ids[i];
  }
  NativeResult r;
  r.Add("builtinDisplayId", builtin).Add("externalDisplayId", external).Add("externalCount", externals);
  if (!builtin || !external) return Reason(std::move(r), true, false, "builtin-or-external-display-missing");
  if (externals != 1) return Reason(std::move(r), true, false, "ambiguous-external-display-set");
  if (!mirroring) return Reason(std::move(r), true, false, "external-display-already-independent");

  CGDisplayConfigRef config = nullptr;
  if (CGError e = CGBeginDisplayConfiguration(&config); e != kCGErrorSuccess)
    return Reason(std::move(r), false, false, "display-configuration-begin-failed").Add("error", int32_t(e));
  CGError e = CGConfigureDisplayMirrorOfDisplay(config, mirroring, kCGNullDirectDisplay);
  if (e == kCGErrorSuccess) e = CGConfigureDisplayOrigin(config, builtin, 0, 0);
  if (e == kCGErrorSuccess) e = CGConfigureDisplayOrigin(config, external, int32_t(CGDisplayPixelsWide(builtin)), 0);
  if (e != kCGErrorSuccess) {
    CGCancelDisplayConfiguration(config);
    return Reason(std::move(r), false, false, "display-configuration-prepare-failed").Add("error", int32_t(e));
  }
  if (CGError done = CGCompleteDisplayConfiguration(config, kCGConfigureForSession); done != kCGErrorSuccess)
    return Reason(std::move(r), false, false, "display-configuration-commit-failed").Add("error", int32_t(done));
  return Reason(std::move(r), true, true, "external-display-made-independent").Add("error", int32_t(0));
}

NativeResult OutputViewCore::ProbeOutputWindow(NS::View* view) {
  NS::Window* window = view ? view->window() : nullptr;
  NativeResult r;
  r.Add("ok", view != nullptr).Add("handleType", "NSView").Add("hasWindow", window != nullptr);
  if (!view) return r.Add("message", "NSView not found from Electron handle");
  r.Add("viewClass", view->className()).Add("viewW", view->frame().size.width).Add("viewH", view->frame().size.height);
  if (!window) return r;
  const CGRect f = window->frame();
  return r.Add("windowTitle", window->title())
      .Add("isVisible", window->isVisible())
      .Add("frameX", f.origin.x)
      .Add("frameY", f.origin.y)
      .Add("frameW", f.size.width)
      .Add("frameH", f.size.height);
}

NativeResult OutputViewCore::SetOutputWindowProtection(NS::View* view, bool enabled) {
  NS::Window* window = view ? view->window() : nullptr;
  NativeResult r;
  r.Add("ok", window != nullptr).Add("enabled", enabled).Add("hasWindow", window != nullptr);
  if (!window) return r.Add("message", "NSWindow not found from Electron NSView handle");
  if (enabled) {
    window->setCollectionBehavior(kProtectedCollectionBehavior);
    window->setLevel(NS::ScreenSaverWindowLevel);
    window->setHidesOnDeactivate(false);
  }
  return r.Add("level", double(window->level()))
      .Add("collectionBehavior", double(window->collectionBehavior()))
      .Add("hidesOnDeactivate", window->hidesOnDeactivate())
      .Add("isVisible", window->isVisible());
}

CGDirectDisplayID OutputViewCore::DisplayForWindow(NS::Window* window) {
  NS::Screen* screen = window ? window->screen() : nullptr;
  std::optional<uint32_t> number = screen ? screen->screenNumber() : std::nullopt;
  return number ? *number : CGMainDisplayID();
}

}  // namespace OutputView

// The output view plug-in's core: the process-wide registries and the output
// surface, and every operation of the exports, in plain C++. The binding
// (module.cc) reads the host's arguments, calls these, and turns the answers
// into host values. Everything here runs on the host's JavaScript thread.
#pragma once
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGDirectDisplay.h>
#include <frame_provider/frame_provider_state.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native_result.h"
#include "operator_viewport.h"
#include "provider_presentation.h"
#include "surface_registry.h"

namespace OutputView {

// Reads the bounds argument against a parent when an operation reaches that
// step (so an argument error is raised only where the operation reads it).
using BoundsReader = std::function<CGRect(NS::View* parent)>;

// One element of an occlusion list, as the host gave it; absent elements
// (not objects, or without a height) are skipped.
struct OcclusionRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// A frame provider to bind to a keyed surface, as the host asked for it.
struct FrameProviderBinding {
  std::string id;
  NS::View* parent = nullptr;
  BoundsReader bounds;            // the bounds argument as a top-left rectangle
  OperatorBounds operatorBounds;  // the same argument as an operator stage
  std::shared_ptr<OstrelFrameProviderState> provider;
  uint32_t physicalDisplayId = 0;  // 0: none
};

// Picture geometry and rate of a presentation, defaults for what the host left out.
struct PresentationTransform {
  double videoRenderFps = 60;
  std::string fit = "stretch";
  double sceneAspectRatio = 16.0 / 9.0, scale = 100, stretchX = 100, stretchY = 100;
  double offsetX = 0, offsetY = 0, rotate = 0;
};

// Sizes of a still picture: given by the host or taken from the picture.
struct PictureSize {
  std::optional<uint32_t> width, height;
};

class OutputViewCore {
 public:
  static OutputViewCore& Instance();

  // Output windows and external displays.
  static NativeResult Capabilities();
  NativeResult EnsureIndependentExternalDisplay();
  NativeResult ProbeOutputWindow(NS::View* view);
  NativeResult SetOutputWindowProtection(NS::View* view, bool enabled);
  static CGDirectDisplayID DisplayForWindow(NS::Window* window);

  // Output surface and keyed surfaces.
  NativeResult AttachOutputSurface(NS::View* parent);
  NativeResult RemoveOutputSurface();
  NativeResult SetOutputSurfaceVisible(bool visible);
  NativeResult SetOutputSurfaceOccluded(bool occluded);
  NS::View* OutputSurface() const { return outputSurface_; }
  NativeResult UpsertSurface(const std::string& id, NS::View* parent, const BoundsReader& bounds);
  NativeResult SetSurfaceVisible(const std::string& id, bool visible);
  NativeResult SetSurfaceOcclusions(const std::string& id, const std::vector<std::optional<OcclusionRect>>& rects);
  NativeResult RemoveSurface(const std::string& id);
  NS::View* FindSurface(const std::string& id) const { return surfaces_.Find(id); }

  // Animated takes and content transitions.
  NativeResult TransitionSurfaces(const std::string& outgoing, const std::string& incoming,
                                  const std::string& transition, double durationMs, bool keepOutgoing);
  NativeResult TransitionSurface(const std::string& id, const std::string& transition, double durationMs,
                                 bool out);
  NativeResult TransitionSurfaceContent(const std::string& id, const std::string& transition, double durationMs);
  NativeResult TransitionWindowContent(NS::View* view, const std::string& transition, double durationMs);

  // Still pictures as frame providers.
  static std::shared_ptr<OstrelFrameProviderState> CreateStaticImageProvider(const uint8_t* bytes, size_t length,
                                                                             PictureSize size);
  static NativeResult UpdateStaticImageProvider(OstrelFrameProviderState* provider, const uint8_t* bytes,
                                                size_t length, PictureSize size);
  static NativeResult UpdateStaticBitmapProvider(OstrelFrameProviderState* provider, const uint8_t* bytes,
                                                 size_t length, uint32_t width, uint32_t height,
                                                 PictureSize output);

  // Still pictures and IOSurfaces straight into keyed surfaces.
  NativeResult UpsertStaticImageSurface(const std::string& id, NS::View* parent, const BoundsReader& bounds,
                                        const uint8_t* bytes, size_t length);
  NativeResult UpsertIOSurfaceSurface(const std::string& id, NS::View* parent, const BoundsReader& bounds,
                                      uint32_t surfaceId);

  // Read-outs.
  static NativeResult WindowVideoViews(NS::View* view);
  static NativeResult HdmiAudioInventory();
  NativeResult RetirementDiagnostics() const;

  // Provider presentations.
  NativeResult BindFrameProviderSurface(const FrameProviderBinding& binding);
  NativeResult SetFrameProviderSurfaceTransform(const std::string& id, const PresentationTransform& transform);
  // One row per live keyed surface, under "rows".
  NativeResult SurfaceDiagnostics();
  NativeResult PhysicalPresentationTraceReadout();

  // Stops and forgets the presentation bound to `id`, if any; its retirement
  // finishes on a thread of its own and then on the main queue. When that
  // thread cannot be made the retirement still finishes and the system error
  // is raised.
  void StopProviderPresentation(const std::string& id);
  // Environment teardown: stops every presentation.
  void StopAllPresentations();
  // How retirement threads are started (tests make it fail).
  void SetRetirementStarter(std::function<void(std::function<void()>)> start) { startRetirement_ = std::move(start); }

 private:
  OutputViewCore() = default;
  // Places an existing view under `parent` at `frame`, or makes a new one
  // with `make`; answers whether it made one.
  bool PlaceSurface(const std::string& id, NS::View* parent, CGRect frame, NS::View* existing,
                    const std::function<NS::View*(CGRect)>& make);
  // Takes and transitions claim the end state of their surfaces; answers the take's number.
  uint64_t ClaimSurfaces(std::initializer_list<const NS::View*> views, bool cut);
  // Drops the claim of `take` on `view`; false when a newer one holds it.
  bool ReleaseClaim(const NS::View* view, uint64_t take);
  // Completion step of a take: the end state of each surface it still claims.
  void FinishTake(NS::View* outgoing, NS::View* incoming, CGRect outgoingFrame, bool keepOutgoing, uint64_t take);

  NativeResult BindWithFrame(const FrameProviderBinding& b, CGRect frame, const PresentationRef& existing,
                             const OperatorStage* stage, bool layerTransport);
  static void StartRetirementThread(std::function<void()> retire);

  NativeSurfaceRegistry surfaces_;
  ProviderPresentationRegistry presentations_;
  std::shared_ptr<std::atomic<uint32_t>> pendingRetirements_ = std::make_shared<std::atomic<uint32_t>>(0);
  std::function<void(std::function<void()>)> startRetirement_ = StartRetirementThread;
  NS::View* outputSurface_ = nullptr;  // strong reference
  uint64_t lastTake_ = 0;
  std::unordered_map<const NS::View*, uint64_t> takeOfView_;
};

}  // namespace OutputView

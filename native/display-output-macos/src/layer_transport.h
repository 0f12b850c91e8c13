// The "iosurface-layer" transport: each new provider frame is copied on the
// GPU into one of three IOSurfaces the presentation owns, and on the main
// queue that surface becomes the contents of the view's surface layer. At
// most one copy is in flight and at most one copied frame waits for the
// main queue (a newer copy replaces it).
#pragma once
#include <IOSurface/IOSurface.h>
#include <Metal/Metal.hpp>

#include <array>
#include <memory>
#include <mutex>

#include "provider_presentation.h"

namespace OutputView {

struct LayerPresentationSlot {
  LayerPresentationSlot(IOSurfaceRef surface, MTL::Texture* texture) : surface(surface), texture(texture) {}
  ~LayerPresentationSlot();
  LayerPresentationSlot(const LayerPresentationSlot&) = delete;
  LayerPresentationSlot& operator=(const LayerPresentationSlot&) = delete;
  IOSurfaceRef surface;   // owned
  MTL::Texture* texture;  // owned, plane 0 of `surface`
};

struct LayerPresentationFrame {
  std::shared_ptr<LayerPresentationSlot> slot;
  std::shared_ptr<OstrelFrameProviderState> provider;
  uint64_t generation = 0;
  uint32_t displayId = 0;
};

class LayerPresentation {
 public:
  std::mutex mutex;
  // Replaced only by the clock thread, while no copy is in flight.
  std::array<std::shared_ptr<LayerPresentationSlot>, 3> slots;
  std::shared_ptr<LayerPresentationSlot> shown, previous;
  LayerPresentationFrame pending;
  bool swapScheduled = false;
  // Slot sets made so far (for read-outs).
  uint64_t slotAllocations = 0;
};

// Under the layer mutex: the pending frame is already this frame or a newer one.
bool LayerFrameAlreadyPending(LayerPresentation& layer, const OstrelFrameProviderState* provider,
                              uint64_t generation, uint32_t physicalDisplayId);
// Commits a GPU copy of the newest frame after `afterGeneration`; false when
// nothing was committed.
bool CopyFrameToPresentationLayer(const PresentationRef& p, const std::shared_ptr<OstrelFrameProviderState>& provider,
                                  uint64_t afterGeneration, uint32_t physicalDisplayId);

}  // namespace OutputView

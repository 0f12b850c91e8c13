#include "layer_transport.h"

#include <QuartzCore/QuartzCore.hpp>
#include <dispatch/dispatch.h>
#include <frame_provider/frame_trace.h>

#include "frame_provider/bgra_surface.h"
#include "presentation_budgets.h"

namespace OutputView {

namespace {

using P = OstrelProviderPresentation;

// The sRGB colour space as a surface property, made once per process.
CFStringRef SrgbColorSpaceProperty() {
  static const CFStringRef property = CFSTR("kCGColorSpaceSRGB");
  return property;
}

MTL::Texture* TextureOver(MTL::Device* device, IOSurfaceRef surface, uint32_t width, uint32_t height) {
  auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, width, height, false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite);
  return device->newTexture(d, surface, 0);
}

std::shared_ptr<LayerPresentationSlot> MakeSlot(MTL::Device* device, uint32_t width, uint32_t height) {
  IOSurfaceRef surface = qrb::frames::CreateBGRASurface(width, height);
  if (!surface) return nullptr;
  IOSurfaceSetValue(surface, CFSTR("IOSurfaceColorSpace"), SrgbColorSpaceProperty());
  MTL::Texture* texture = TextureOver(device, surface, width, height);
  if (!texture) {
    CFRelease(surface);
    return nullptr;
  }
  return std::make_shared<LayerPresentationSlot>(surface, texture);
}

// One copy in progress; gives the provider frame and the presentation read
// budget hold back when the last reference goes.
struct LayerPresentationCopy {
  std::shared_ptr<OstrelFrameProviderState> provider;
  IOSurfaceRef surface = nullptr;
  uint32_t surfaceId = 0;
  bool budgetGranted = false;
  void Release() {
    if (surface) provider->ReleaseSurface(surface, true);
    surface = nullptr;
    if (budgetGranted) PresentationReadBudget::Shared().release(provider.get(), surfaceId);
    budgetGranted = false;
  }
  ~LayerPresentationCopy() { Release(); }
};

// Three slots of the frame's size: the existing ones, or a new set.
bool EnsureSlots(P& p, uint32_t width, uint32_t height) {
  LayerPresentation& layer = *p.Layer();
  const auto& first = layer.slots[0];
  if (first && first->texture->width() == width && first->texture->height() == height) return true;
  std::array<std::shared_ptr<LayerPresentationSlot>, 3> made;
  for (auto& slot : made)
    if (!(slot = MakeSlot(p.View()->metalDevice(), width, height))) return false;
  layer.slots = made;
  ++layer.slotAllocations;
  return true;
}

std::shared_ptr<LayerPresentationSlot> FreeSlot(LayerPresentation& layer) {
  std::lock_guard lock(layer.mutex);
  for (const auto& slot : layer.slots)
    if (slot && slot.use_count() == 1 && !IOSurfaceIsInUse(slot->surface)) return slot;
  return nullptr;
}

void SwapOnMainQueue(const PresentationRef& pr) {
  P& p = *pr;
  LayerPresentation& layer = *p.Layer();
  LayerPresentationFrame frame;
  {
    std::lock_guard lock(layer.mutex);
    frame = std::move(layer.pending);
    layer.pending = LayerPresentationFrame{};
    layer.swapScheduled = false;
  }
  if (!frame.slot || p.Stopping() || !p.Presenting() || p.PhysicalDisplay() != frame.displayId ||
      p.Provider() != frame.provider)
    return;
  CA::Transaction::begin();
  CA::Transaction::setDisableActions(true);
  p.View()->surfaceLayer()->setContents(frame.slot->surface);
  CA::Transaction::commit();
  {
    std::lock_guard lock(layer.mutex);
    layer.previous = std::move(layer.shown);
    layer.shown = frame.slot;
  }
  p.SetDrawableSize(uint32_t(frame.slot->texture->width()), uint32_t(frame.slot->texture->height()));
  p.NoteShownGeneration(frame.generation);
  QrbTrace(kQrbTraceLayerSlotShown, frame.generation, QrbTraceIdentity(&p), frame.displayId,
           IOSurfaceGetID(frame.slot->surface));
}

void CopyCompleted(const PresentationRef& pr, const std::shared_ptr<LayerPresentationCopy>& copy,
                   const std::shared_ptr<LayerPresentationSlot>& slot, uint64_t generation, uint32_t display,
                   MTL::CommandBuffer* done) {
  P& p = *pr;
  QrbTrace(kQrbTracePresentCopyCompleted, generation, QrbTraceIdentity(&p), uint64_t(done->GPUStartTime() * 1e9),
           uint64_t(done->GPUEndTime() * 1e9));
  std::shared_ptr<OstrelFrameProviderState> provider = copy->provider;
  copy->Release();
  const bool stopping = p.Stopping();
  if (done->status() != MTL::CommandBufferStatusCompleted || stopping || p.PhysicalDisplay() != display) {
    if (!stopping) p.Counters().missed.fetch_add(1);
  } else if (p.Provider() == provider) {
    LayerPresentation& layer = *p.Layer();
    bool schedule = false;
    {
      std::lock_guard lock(layer.mutex);
      layer.pending = LayerPresentationFrame{slot, provider, generation, display};
      schedule = !layer.swapScheduled;
      layer.swapScheduled = true;
    }
    if (schedule) dispatch_async(dispatch_get_main_queue(), [pr] { SwapOnMainQueue(pr); });
  }
  p.EndPresent();
}

}  // namespace

LayerPresentationSlot::~LayerPresentationSlot() {
  texture->release();
  CFRelease(surface);
}

bool LayerFrameAlreadyPending(LayerPresentation& layer, const OstrelFrameProviderState* provider,
                              uint64_t generation, uint32_t physicalDisplayId) {
  std::lock_guard lock(layer.mutex);
  return layer.pending.slot && layer.pending.generation >= generation && layer.pending.provider.get() == provider &&
         layer.pending.displayId == physicalDisplayId;
}

bool CopyFrameToPresentationLayer(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                                  uint64_t afterGeneration, uint32_t display) {
  P& p = *pr;
  const int64_t start = SteadyNowNs();
  auto copy = std::make_shared<LayerPresentationCopy>();
  copy->provider = provider;
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  copy->surface = provider->AcquireLatestSurface(&generation, &width, &height, true, nullptr);
  if (!copy->surface || width == 0 || height == 0 || generation <= afterGeneration) return false;
  copy->surfaceId = IOSurfaceGetID(copy->surface);
  if (!(copy->budgetGranted = PresentationReadBudget::Shared().tryAcquire(provider.get(), copy->surfaceId))) return false;
  if (!EnsureSlots(p, width, height)) return false;
  std::shared_ptr<LayerPresentationSlot> slot = FreeSlot(*p.Layer());
  if (!slot) return false;
  MTL::Texture* source = TextureOver(p.View()->metalDevice(), copy->surface, width, height);
  const bool sized = source && source->width() == slot->texture->width() && source->height() == slot->texture->height();
  MTL::CommandBuffer* buffer = sized ? p.View()->metalQueue()->commandBuffer() : nullptr;
  MTL::BlitCommandEncoder* blit = buffer ? buffer->blitCommandEncoder() : nullptr;
  if (!blit) {
    if (source) source->release();
    return false;
  }
  blit->copyFromTexture(source, 0, 0, MTL::Origin{0, 0, 0}, MTL::Size{width, height, 1}, slot->texture, 0, 0,
                        MTL::Origin{0, 0, 0});
  blit->endEncoding();
  source->release();
  QrbTrace(kQrbTracePresentCopyEncoded, generation, copy->surfaceId, QrbTraceIdentity(&p),
           QrbTraceIdentity(provider.get()));
  buffer->addCompletedHandler([pr, copy, slot, generation, display](MTL::CommandBuffer* done) {
    CopyCompleted(pr, copy, slot, generation, display, done);
  });
  buffer->commit();
  RaiseMaximum(p.Counters().maximumPresentUs, uint64_t(SteadyNowNs() - start) / 1000);
  return true;
}

}  // namespace OutputView

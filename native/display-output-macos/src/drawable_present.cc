#include "drawable_present.h"

#include <frame_provider/frame_trace.h>

#include "display_clock_rules.h"
#include "completion_event.h"
#include "presentation_budgets.h"

namespace OutputView {

namespace {

// The frame a present holds, given back when its GPU work completed (or
// when the present gave up before that).
struct HeldFrame {
  std::shared_ptr<OstrelFrameProviderState> provider;
  IOSurfaceRef surface = nullptr;
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  bool budgetHold = true;  // false when read through the physical reserve
  std::shared_ptr<PhysicalReadReservation> reservation;
  std::shared_ptr<BudgetReleaseGuard> guard;

  void Release() {
    if (surface) provider->ReleaseSurface(surface, budgetHold);
    surface = nullptr;
    if (reservation) reservation->release();
    if (guard) guard->Release();
  }
};

// Step 2 and 3 of the frame choice: the next frame while at most two behind,
// else the newest, then the physical reserve past a refusing read budget.
bool ChooseFrame(OstrelProviderPresentation& p, const PresentRequest& r, HeldFrame& f, bool* budgetRefused) {
  OstrelFrameProviderState& provider = *f.provider;
  const uint64_t current = provider.Generation();
  MTL::Texture* target = r.drawable->texture();
  if (r.preferNext && r.afterGeneration != 0 && current > r.afterGeneration && current - r.afterGeneration <= 2) {
    f.surface = provider.AcquireNextSurfaceAfter(r.afterGeneration, &f.generation, &f.width, &f.height);
    if (f.surface && (f.width != target->width() || f.height != target->height())) f.Release();
  }
  if (!f.surface) f.surface = provider.AcquireLatestSurface(&f.generation, &f.width, &f.height, true, budgetRefused);
  if (!f.surface && r.physical && *budgetRefused) {
    std::shared_ptr<OstrelFrameReadBudget> budget = provider.ReadBudget();
    auto reserve = PhysicalReadReserve::Shared();
    if (budget && reserve->add(budget.get())) {
      f.reservation = std::make_shared<PhysicalReadReservation>(reserve, budget);
      f.surface = provider.AcquireLatestSurface(&f.generation, &f.width, &f.height, false, nullptr);
      f.budgetHold = false;
      if (!f.surface) f.reservation.reset();
    }
  }
  (void)p;
  return f.surface && f.width != 0 && f.height != 0 && f.generation > r.afterGeneration;
}

MTL::Texture* TextureOver(OstrelIOSurfaceView* view, IOSurfaceRef surface) {
  auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, IOSurfaceGetWidth(surface),
                                                        IOSurfaceGetHeight(surface), false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead);
  return view->metalDevice()->newTexture(d, surface, 0);
}

void AddPresentedHandler(const PresentationRef& p, CA::MetalDrawable* drawable, uint64_t epoch, uint32_t row,
                         const OstrelFrameProviderState* provider, uint64_t generation) {
  drawable->addPresentedHandler([p, epoch, row, provider, generation](CA::MetalDrawable* d) {
    const uint64_t presentedNs = SecondsToNs(d->presentedTime());
    if (presentedNs > 0) {
      p->Counters().confirmedPresentations.fetch_add(1);
      p->NoteConfirmedGeneration(provider, generation);
      if (epoch != 0) p->Cadence().Record(epoch, presentedNs);
    } else {
      p->Counters().discardedDrawables.fetch_add(1);
    }
    SetTraceField(*p, row, kTracePresentedNs, presentedNs);
    SetTraceField(*p, row, kTracePresentedHandlerNs, MediaNowNs());
    QrbTrace(kQrbTraceDrawablePresented, generation, QrbTraceIdentity(p.get()), presentedNs);
  });
}

// Holds the frame to present and its read-budget slot; null (the outcome
// traced) when there is none to read.
std::shared_ptr<HeldFrame> HoldFrame(OstrelProviderPresentation& p,
                                     const std::shared_ptr<OstrelFrameProviderState>& provider,
                                     const PresentRequest& r, uint32_t row) {
  auto frame = std::make_shared<HeldFrame>();
  frame->provider = provider;
  bool budgetRefused = false;
  if (!ChooseFrame(p, r, *frame, &budgetRefused)) {
    frame->Release();
    SetTraceOutcome(p, row, budgetRefused ? kOutcomeFrameReadBudgetExhausted : kOutcomeNoReadableFrame);
    return nullptr;
  }
  SetTraceField(p, row, kTraceGeneration, frame->generation);
  const uint32_t surfaceId = IOSurfaceGetID(frame->surface);
  if (!PresentationReadBudget::Shared().tryAcquire(provider.get(), surfaceId)) {
    frame->Release();
    SetTraceOutcome(p, row, kOutcomeReadBudgetBusy);
    return nullptr;
  }
  frame->guard = std::make_shared<BudgetReleaseGuard>(provider, surfaceId);
  return frame;
}

// Encodes the GPU copy of the held frame into the drawable; null (the frame
// given back, the outcome traced) when no copy could be encoded.
MTL::CommandBuffer* EncodeCopy(OstrelProviderPresentation& p, HeldFrame& frame, CA::MetalDrawable* drawable,
                               uint32_t row) {
  MTL::Texture* source = TextureOver(p.View(), frame.surface);
  MTL::Texture* target = drawable->texture();
  if (!source || source->width() != target->width() || source->height() != target->height()) {
    if (source) source->release();
    frame.Release();
    SetTraceOutcome(p, row, kOutcomeNoTexture);
    return nullptr;
  }
  MTL::CommandBuffer* buffer = p.View()->metalQueue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = buffer ? buffer->blitCommandEncoder() : nullptr;
  if (!blit) {
    source->release();
    frame.Release();
    SetTraceOutcome(p, row, kOutcomeNoCommand);
    return nullptr;
  }
  blit->copyFromTexture(source, 0, 0, MTL::Origin{0, 0, 0}, MTL::Size{source->width(), source->height(), 1}, target,
                        0, 0, MTL::Origin{0, 0, 0});
  blit->endEncoding();
  source->release();
  return buffer;
}

// The presented handler, the frame trace's handlers and the drawable's
// present at the request's time (the Metal display link presents itself).
void SchedulePresent(const PresentationRef& pr, MTL::CommandBuffer* buffer, const PresentRequest& r,
                     const HeldFrame& frame, uint32_t row) {
  const uint64_t generation = frame.generation;
  OstrelProviderPresentation& p = *pr;
  const PresentTiming timing{.physical = r.physical,
                             .requestedFps = p.RequestedFps(),
                             .targetNs = r.targetNs,
                             .periodNs = r.periodNs,
                             .scheduledPresentNs = r.scheduledPresentNs,
                             .tickEpoch = r.tick.epoch,
                             .tickSubmitTargetNs = r.tick.submitTargetNs,
                             .tickDisplayTargetNs = r.tick.displayTargetNs};
  const uint64_t reported = ReportedTargetNs(timing);
  const bool frameTrace = QrbTraceEnabled();
  if (p.PhysicalDisplay() != 0 || frameTrace) {
    const uint64_t epoch = r.scheduledPresentNs != 0 ? p.Cadence().PublishedEpoch() : r.tick.epoch;
    AddPresentedHandler(pr, r.drawable, epoch, row, frame.provider.get(), generation);
  }
  if (frameTrace) {
    QrbTrace(kQrbTraceDrawablePresentRequested, generation, QrbTraceIdentity(&p), r.targetNs, reported);
    buffer->addScheduledHandler([pr, generation, targetNs = r.targetNs, reported](MTL::CommandBuffer*) {
      QrbTrace(kQrbTraceCommandBufferScheduled, generation, QrbTraceIdentity(pr.get()), targetNs, reported);
    });
    SignalCompletionEvent(pr, buffer, generation);
  }
  if (r.physical && r.scheduledPresentNs == 0) buffer->presentDrawable(r.drawable, double(PresentAtNs(timing)) / 1e9);
  else if (!r.physical && r.scheduledPresentNs == 0) buffer->presentDrawable(r.drawable);
}

// When the GPU is done: the GPU times traced, the frame given back, one
// present fewer in flight.
void AddCompletedHandler(const PresentationRef& pr, MTL::CommandBuffer* buffer,
                         const std::shared_ptr<HeldFrame>& frame, uint32_t row, uint64_t generation) {
  buffer->addCompletedHandler([pr, frame, row, generation](MTL::CommandBuffer* done) {
    OstrelProviderPresentation& q = *pr;
    const uint64_t gpuStart = SecondsToNs(done->GPUStartTime()), gpuEnd = SecondsToNs(done->GPUEndTime());
    SetTraceField(q, row, kTraceGpuStartNs, gpuStart);
    SetTraceField(q, row, kTraceGpuEndNs, gpuEnd);
    SetTraceField(q, row, kTraceGpuStatus, uint64_t(done->status()));
    QrbTrace(kQrbTracePresentCopyCompleted, generation, QrbTraceIdentity(&q), gpuStart, gpuEnd);
    frame->Release();
    q.EndPresent();
  });
}

// After the commit: the counts of a physical present and, for a scheduled
// tick or the Metal display link, the submit time, the outcome and the
// Metal link's own present.
void NoteSubmitted(OstrelProviderPresentation& p, const PresentRequest& r, const HeldFrame& frame, uint32_t row) {
  if (frame.reservation) p.Counters().physicalReadReserveUses.fetch_add(1);
  if (r.tick.epoch == 0 && r.scheduledPresentNs == 0) return;
  const uint64_t now = MediaNowNs();
  if (now > (r.scheduledPresentNs != 0 ? r.targetNs : r.tick.submitTargetNs)) p.Counters().physicalLateSubmissions.fetch_add(1);
  SetTraceField(p, row, kTracePresentCallNs, now);
  SetTraceOutcome(p, row, kOutcomeSubmitted);
  if (r.scheduledPresentNs != 0) r.drawable->present();
}

}  // namespace

void SetTraceField(OstrelProviderPresentation& p, uint32_t row, TraceField field, uint64_t value) {
  if (p.Trace() && row != kNoTraceRow) p.Trace()->Set(row, field, value);
}

void SetTraceOutcome(OstrelProviderPresentation& p, uint32_t row, uint64_t outcome) {
  SetTraceField(p, row, kTraceOutcome, outcome);
}

bool PresentProviderDrawable(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                             const PresentRequest& r, uint64_t* outGeneration) {
  OstrelProviderPresentation& p = *pr;
  const int64_t start = SteadyNowNs();
  const uint32_t row = p.Trace() ? r.traceRow : kNoTraceRow;
  OstrelIOSurfaceView* view = p.View();
  if (!view || !view->metalLayer() || !r.drawable || !provider) {
    SetTraceOutcome(p, row, kOutcomeNoDrawable);
    return false;
  }
  std::shared_ptr<HeldFrame> frame = HoldFrame(p, provider, r, row);
  if (!frame) return false;
  MTL::CommandBuffer* buffer = EncodeCopy(p, *frame, r.drawable, row);
  if (!buffer) return false;
  const uint64_t generation = frame->generation;
  QrbTrace(kQrbTracePresentCopyEncoded, generation, IOSurfaceGetID(frame->surface), QrbTraceIdentity(&p),
           QrbTraceIdentity(provider.get()));
  SchedulePresent(pr, buffer, r, *frame, row);
  AddCompletedHandler(pr, buffer, frame, row, generation);
  buffer->commit();
  NoteSubmitted(p, r, *frame, row);
  *outGeneration = generation;
  RaiseMaximum(p.Counters().maximumPresentUs, uint64_t(SteadyNowNs() - start) / 1000);
  return true;
}

}  // namespace OutputView

#include "completion_event.h"

#include <frame_provider/frame_trace.h>

namespace OutputView {

PresentationCompletionEvent::~PresentationCompletionEvent() {
  if (listener_) listener_->release();
  if (event_) event_->release();
}

void SignalCompletionEvent(const PresentationRef& pr, MTL::CommandBuffer* buffer, uint64_t generation) {
  OstrelProviderPresentation& p = *pr;
  if (!p.CompletionEvent()) {
    MTL::SharedEvent* event = p.View()->metalDevice()->newSharedEvent();
    if (!event) return;
    dispatch_queue_t queue = dispatch_get_global_queue(QOS_CLASS_USER_INTERACTIVE, 0);
    p.SetCompletionEvent(std::make_unique<PresentationCompletionEvent>(event, MTL::SharedEventListener::alloc()->init(queue)));
  }
  const uint64_t value = p.NextCompletionEventValue();
  p.CompletionEvent()->event()->notifyListener(
      p.CompletionEvent()->listener(), value, [pr, generation, value](MTL::SharedEvent*, uint64_t) {
        QrbTrace(kQrbTraceSharedEventSignalled, generation, QrbTraceIdentity(pr.get()), value);
      });
  buffer->encodeSignalEvent(p.CompletionEvent()->event(), value);
}

}  // namespace OutputView

#include "completion_event.h"

#include <frame_provider/frame_trace.h>

namespace OutputView {

PresentationCompletionEvent::~PresentationCompletionEvent() {
  if (listener_) listener_->release();
  if (event_) event_->release();
}

void SignalCompletionEvent(const PresentationRef& pr, MTL::CommandBuffer* buffer, uint64_t generation) {
  OstrelProviderPresentation& p = *pr;
  if (!p.completionEvent) {
    MTL::SharedEvent* event = p.view->metalDevice()->newSharedEvent();
    if (!event) return;
    dispatch_queue_t queue = dispatch_get_global_queue(QOS_CLASS_USER_INTERACTIVE, 0);
    p.completionEvent = std::make_unique<PresentationCompletionEvent>(event, MTL::SharedEventListener::alloc()->init(queue));
  }
  const uint64_t value = p.NextCompletionEventValue();
  p.completionEvent->event()->notifyListener(
      p.completionEvent->listener(), value, [pr, generation, value](MTL::SharedEvent*, uint64_t) {
        QrbTrace(kQrbTraceSharedEventSignalled, generation, QrbTraceIdentity(pr.get()), value);
      });
  buffer->encodeSignalEvent(p.completionEvent->event(), value);
}

}  // namespace OutputView

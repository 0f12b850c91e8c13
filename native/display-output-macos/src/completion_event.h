// The shared event a presentation signals from its copies while the frame
// trace is on, so the trace shows when the GPU reached the end of each copy.
#pragma once
#include <Metal/Metal.hpp>

#include "provider_presentation.h"

namespace OutputView {

class PresentationCompletionEvent {
 public:
  PresentationCompletionEvent(MTL::SharedEvent* event, MTL::SharedEventListener* listener)
      : event_(event), listener_(listener) {}
  ~PresentationCompletionEvent();
  MTL::SharedEvent* event() const { return event_; }
  MTL::SharedEventListener* listener() const { return listener_; }

 private:
  MTL::SharedEvent* event_;               // owned
  MTL::SharedEventListener* listener_;    // owned
};

// Makes the event on first use, then has `buffer` signal its next value and
// records trace event 56 when the value is reached. Clock thread only.
void SignalCompletionEvent(const PresentationRef& p, MTL::CommandBuffer* buffer, uint64_t generation);

}  // namespace OutputView

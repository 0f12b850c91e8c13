// Shared events and their listeners.
#include <Metal/Metal.hpp>

#include "internal.h"

namespace MTL {

SharedEventListener* SharedEventListener::alloc() { return new SharedEventListener; }

SharedEventListener* SharedEventListener::init(dispatch_queue_t queue) {
  queue_ = queue ? queue : dispatch_get_main_queue();
  return this;
}

SharedEvent::~SharedEvent() {
  for (Waiting& w : waiting_) w.listener->release();
}

uint64_t SharedEvent::signaledValue() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedEvent::dispatch(SharedEventListener* listener, uint64_t value, NotificationBlock block) {
  retain();
  dispatch_async(listener->dispatchQueue(), [this, listener, value, block = std::move(block)] {
    block(this, value);
    listener->release();
    release();
  });
}

void SharedEvent::setSignaledValue(uint64_t value) {
  std::vector<Waiting> due;
  {
    std::lock_guard lock(mutex_);
    if (value <= value_) return;
    value_ = value;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->value <= value) {
        due.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Waiting& w : due) dispatch(w.listener, value, std::move(w.block));
}

void SharedEvent::notifyListener(SharedEventListener* listener, uint64_t value, NotificationBlock block) {
  if (!listener || !block) return;
  listener->retain();
  {
    std::lock_guard lock(mutex_);
    if (value_ < value) {
      waiting_.push_back(Waiting{listener, value, std::move(block)});
      return;
    }
  }
  dispatch(listener, signaledValue(), std::move(block));
}

SharedEvent* Device::newSharedEvent() { return new SharedEvent; }

void CommandBuffer::encodeSignalEvent(Event* event, uint64_t value) {
  auto* shared = dynamic_cast<SharedEvent*>(event);
  if (!shared) return;
  detail::Retained<SharedEvent> held(shared);
  append([held, value](detail::PassContext&) { held.get()->setSignaledValue(value); });
}

}  // namespace MTL

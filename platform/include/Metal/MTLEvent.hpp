// Events: a shared event holds a 64-bit value that command buffers signal when
// the GPU reaches that point; a listener runs blocks on its dispatch queue once
// the value reaches the one each block waits for.
#pragma once
#include <Foundation/Foundation.hpp>
#include <dispatch/dispatch.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace MTL {

class Event : public NS::Referencing<Event> {
 protected:
  Event() = default;
};

class SharedEventListener : public NS::Referencing<SharedEventListener> {
 public:
  static SharedEventListener* alloc();
  SharedEventListener* init(dispatch_queue_t queue);
  dispatch_queue_t dispatchQueue() const { return queue_; }

 private:
  SharedEventListener() = default;
  dispatch_queue_t queue_ = nullptr;
};

class SharedEvent : public Event {
 public:
  using NotificationBlock = std::function<void(SharedEvent* event, uint64_t value)>;

  uint64_t signaledValue() const;
  // A value that does not rise runs nothing.
  void setSignaledValue(uint64_t value);
  // Runs `block` on the listener's queue once the value is at least `value`
  // (at once when it already is).
  void notifyListener(SharedEventListener* listener, uint64_t value, NotificationBlock block);

 private:
  friend class Device;
  SharedEvent() = default;
  ~SharedEvent() override;
  struct Waiting {
    SharedEventListener* listener;  // retained
    uint64_t value;
    NotificationBlock block;
  };
  void dispatch(SharedEventListener* listener, uint64_t value, NotificationBlock block);
  mutable std::mutex mutex_;
  uint64_t value_ = 0;
  std::vector<Waiting> waiting_;
};

}  // namespace MTL

#include "native_source.h"

#include "transport_wire.h"

namespace FrameTransport {

PendingReturn::PendingReturn(PendingReturn&& other) noexcept
    : replyPort_(other.replyPort_), sequence_(other.sequence_) {
  other.replyPort_ = MACH_PORT_NULL;
}

PendingReturn& PendingReturn::operator=(PendingReturn&& other) noexcept {
  if (this != &other) {
    if (Armed()) SendFrameReturn(replyPort_, sequence_);
    replyPort_ = other.replyPort_;
    sequence_ = other.sequence_;
    other.replyPort_ = MACH_PORT_NULL;
  }
  return *this;
}

PendingReturn::~PendingReturn() {
  if (Armed()) SendFrameReturn(replyPort_, sequence_);
}

void PendingReturn::Forget() {
  if (Armed()) mach_port_deallocate(mach_task_self(), replyPort_);
  replyPort_ = MACH_PORT_NULL;
}

void NativeSource::ReapLocked() {
  const uint64_t current = provider_->Generation();
  for (auto it = inputs_.begin(); it != inputs_.end();) {
    const uint64_t generation = (*it)->generation();
    const bool candidate = closing_ || (current > generation && current - generation >= 2);
    if (candidate && provider_->RetireHistoricalSurface((*it)->surface())) {
      it = inputs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace FrameTransport

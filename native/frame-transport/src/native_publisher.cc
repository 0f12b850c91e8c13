#include "native_publisher.h"

#include <IOSurface/IOSurfaceMachPort.h>
#include <frame_provider/frame_trace.h>
#include <pthread/pthread.h>
#include <pthread/qos.h>
#include <servers/bootstrap.h>

#include <cstring>

#include "transport_wire.h"

namespace FrameTransport {

std::unique_ptr<NativePublisher> NativePublisher::Start(std::shared_ptr<OstrelFrameProviderState> provider,
                                                        std::string serviceName, std::string token) {
  if (!provider || !TokenLengthValid(token) || serviceName.size() > kMaxServiceNameBytes) return nullptr;
  auto publisher = std::make_unique<NativePublisher>(std::move(provider), std::move(serviceName), std::move(token));
  if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &publisher->replyPort_) != KERN_SUCCESS)
    return nullptr;
  publisher->thread_ = std::thread([raw = publisher.get()] { raw->Run(); });
  return publisher;
}

NativePublisher::NativePublisher(std::shared_ptr<OstrelFrameProviderState> provider, std::string serviceName,
                                 std::string token)
    : provider_(std::move(provider)), serviceName_(std::move(serviceName)), token_(std::move(token)),
      tokenHash_(TokenHash(token_)) {}

NativePublisher::~NativePublisher() { Stop(); }

void NativePublisher::Stop() {
  if (stopping_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
  ReleaseInFlight();
  if (replyPort_ != MACH_PORT_NULL) mach_port_destroy(mach_task_self(), replyPort_);
  replyPort_ = MACH_PORT_NULL;
}

PublisherCounters NativePublisher::Counters() const {
  return {.nativeStatus = nativeStatus_.load(),
          .forwardedFrames = forwardedFrames_.load(),
          .returnedFrames = returnedFrames_.load(),
          .overdueFrames = overdueFrames_.load()};
}

void NativePublisher::Run() {
  pthread_setname_np("qrb-native-frame-send");
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  uint64_t lastGeneration = 0;
  while (!stopping_.load()) {
    DropSentRights();
    DrainReturns();
    CountOverdue();
    // The send is the round's last step: the thread sleeps right after it.
    if (nativeStatus_.load() == 0 && inFlight_.size() < kMaxFramesInFlight) SendNext(&lastGeneration);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  DropSentRights();
  ReleaseInFlight();
}

void NativePublisher::DropSentRights() {
  if (sentSurfacePort_ != MACH_PORT_NULL) mach_port_deallocate(mach_task_self(), sentSurfacePort_);
  if (sentServicePort_ != MACH_PORT_NULL) mach_port_deallocate(mach_task_self(), sentServicePort_);
  sentSurfacePort_ = sentServicePort_ = MACH_PORT_NULL;
}

// Takes every pending message off the reply port; a return of a frame in
// flight ends its hold, anything else is destroyed unread.
void NativePublisher::DrainReturns() {
  for (;;) {
    alignas(8) uint8_t buffer[kReturnBufferSize] = {};
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    if (mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, kReturnBufferSize, replyPort_, 0, MACH_PORT_NULL) !=
        MACH_MSG_SUCCESS)
      return;
    if (header->msgh_id == kReturnMessageId) {
      uint64_t sequence = 0;
      std::memcpy(&sequence, buffer + offsetof(NativeFrameReturn, sequence), sizeof sequence);
      auto it = inFlight_.find(sequence);
      if (it != inFlight_.end()) {
        provider_->ReleaseSurface(it->second.surface, true);
        inFlight_.erase(it);
        returnedFrames_++;
      }
    }
    mach_msg_destroy(header);
  }
}

void NativePublisher::SendNext(uint64_t* lastGeneration) {
  uint64_t generation = 0;
  IOSurfaceRef surface = provider_->AcquireNextSurfaceAfter(*lastGeneration, &generation, nullptr, nullptr);
  if (!surface) return;
  if (generation <= *lastGeneration) return provider_->ReleaseSurface(surface, true);
  mach_port_t servicePort = MACH_PORT_NULL;
  kern_return_t status = bootstrap_look_up(bootstrap_port, serviceName_.c_str(), &servicePort);
  if (status != KERN_SUCCESS) {
    provider_->ReleaseSurface(surface, true);
    nativeStatus_.store(status);
    return;
  }
  mach_port_t surfacePort = IOSurfaceCreateMachPort(surface);
  if (surfacePort == MACH_PORT_NULL) {
    // Nothing the receiver could look up: skip the frame rather than send a
    // message that would never be returned.
    mach_port_deallocate(mach_task_self(), servicePort);
    provider_->ReleaseSurface(surface, true);
    *lastGeneration = generation;
    return;
  }
  const uint64_t sequence = ++lastSequence_;
  NativeFrameMessage message = BuildFrameMessage({.bits = kPublisherFrameBits,
                                                  .servicePort = servicePort,
                                                  .replyPort = replyPort_,
                                                  .surfacePort = surfacePort,
                                                  .token = token_,
                                                  .sequence = sequence,
                                                  .generation = generation,
                                                  .topDown = provider_->TopDown()});
  // The bookkeeping comes before the send and the rights are let go of in
  // the next round: the kernel most often wakes the receiving thread onto
  // this processor, expecting the sender to block next, so any work here
  // after the send would delay the frame's arrival.
  const auto slot = inFlight_.insert_or_assign(
      sequence, InFlight{.surface = surface, .sentAt = std::chrono::steady_clock::now()}).first;
  QrbTrace(kQrbTraceTransportSent, generation, IOSurfaceGetID(surface), sequence, tokenHash_);
  status = mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, kFrameMessageSize, 0, MACH_PORT_NULL,
                    kPublisherSendTimeoutMs, MACH_PORT_NULL);
  if (status != MACH_MSG_SUCCESS) {
    inFlight_.erase(slot);
    mach_port_deallocate(mach_task_self(), surfacePort);
    mach_port_deallocate(mach_task_self(), servicePort);
    provider_->ReleaseSurface(surface, true);
    nativeStatus_.store(status);
    return;
  }
  sentSurfacePort_ = surfacePort;
  sentServicePort_ = servicePort;
  forwardedFrames_++;
  *lastGeneration = generation;
}

void NativePublisher::CountOverdue() {
  const auto now = std::chrono::steady_clock::now();
  uint64_t overdue = 0;
  for (const auto& [sequence, frame] : inFlight_)
    if (now - frame.sentAt > kReturnOverdueAfter) overdue++;
  overdueFrames_.store(overdue);
}

void NativePublisher::ReleaseInFlight() {
  for (auto& [sequence, frame] : inFlight_) provider_->ReleaseSurface(frame.surface, true);
  inFlight_.clear();
  overdueFrames_.store(0);
}

}  // namespace FrameTransport

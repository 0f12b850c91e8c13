// The receive thread: takes one frame message at a time (1 ms time-out, which
// also paces the sweep that returns frames), validates it and sends it on.
#include <frame_provider/frame_trace.h>
#include <pthread/pthread.h>
#include <pthread/qos.h>

#include "frame_receiver.h"

namespace FrameTransport {

void FrameReceiver::Run() {
  pthread_setname_np("qrb-video-frame-receive");
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  while (!stopping_.load()) {
    alignas(8) uint8_t buffer[kReceiveBufferSize] = {};
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    mach_msg_return_t status =
        mach_msg(header, kReceiveOptions, 0, kReceiveBufferSize, port_, kReceiveTimeoutMs, MACH_PORT_NULL);
    // A frame is taken in first; the sweep follows, every round.
    if (status == MACH_MSG_SUCCESS) HandleMessage(buffer);
    else if (status != MACH_RCV_TIMED_OUT) rejected_++;
    Sweep();
  }
  sink_->Release();
}

// Returns what the native sources no longer need and lets closed sources go
// once they hold nothing.
void FrameReceiver::Sweep() {
  std::lock_guard lock(mutex_);
  for (auto it = sources_.begin(); it != sources_.end();) {
    NativeSource& source = *it->second;
    source.ReapLocked();
    if (source.closing_ && source.inputs_.empty()) {
      allowedPids_.erase(it->first);
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
}

void FrameReceiver::HandleMessage(uint8_t (&buffer)[kReceiveBufferSize]) {
  auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
  if (CheckFrameMessage(buffer) != MessageCheck::kValid) return Reject(header);
  const ReceivedFields fields = ReadReceivedFields(buffer);
  if (!SenderPermitted(fields)) return RejectAndReturn(header, fields);
  IOSurfaceRef surface = IOSurfaceLookupFromMachPort(fields.surfacePort);
  if (!surface) return RejectAndReturn(header, fields);
  if (!SurfaceAcceptable(IOSurfaceGetPixelFormat(surface), IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface))) {
    CFRelease(surface);
    return RejectAndReturn(header, fields);
  }
  QrbTrace(kQrbTraceTransportValidated, fields.generation, IOSurfaceGetID(surface), fields.sequence,
           TokenHash(fields.token));
  if (PublishToNativeSource(header, fields, surface)) return;
  HandToHost(header, fields, surface);
}

void FrameReceiver::Reject(mach_msg_header_t* header) {
  rejected_++;
  mach_msg_destroy(header);
}

// A well-formed frame that is refused still goes back to a publisher, so that
// the publisher's hold on it ends and it keeps sending.
void FrameReceiver::RejectAndReturn(mach_msg_header_t* header, const ReceivedFields& fields) {
  rejected_++;
  PendingReturn pendingReturn(fields.replyPort, fields.sequence);
  header->msgh_remote_port = MACH_PORT_NULL;
  mach_msg_destroy(header);
}

bool FrameReceiver::SenderPermitted(const ReceivedFields& fields) {
  PeerIdentity permitted;
  {
    std::lock_guard lock(mutex_);
    auto it = allowedPids_.find(fields.token);
    if (it == allowedPids_.end()) return false;
    permitted = it->second;
  }
  if (IsConfirmedSender(permitted, fields.senderPid, fields.senderVersion)) return true;
  if (!IsPermittedSender(permitted, fields.senderPid)) return false;
  if (fields.senderVersion != 0) {
    std::lock_guard lock(mutex_);
    auto it = allowedPids_.find(fields.token);
    // Only when the host has not named another process meanwhile.
    if (it != allowedPids_.end() && it->second.pid == permitted.pid && it->second.startUs == permitted.startUs)
      it->second.confirmedVersion = fields.senderVersion;
  }
  return true;
}

// False when the token has no native source. Otherwise the surface is
// published, or refused and returned at once.
bool FrameReceiver::PublishToNativeSource(mach_msg_header_t* header, const ReceivedFields& fields,
                                          IOSurfaceRef surface) {
  std::unique_lock lock(mutex_);
  auto it = sources_.find(fields.token);
  if (it == sources_.end()) return false;
  NativeSource& source = *it->second;
  auto input = std::make_shared<NativeInput>(surface, PendingReturn(fields.replyPort, fields.sequence),
                                             fields.generation);
  header->msgh_remote_port = MACH_PORT_NULL;  // the right now belongs to the input
  const auto& provider = source.provider();
  if (source.closing_ || !input->Returnable() || fields.generation <= provider->Generation()) {
    rejected_++;
    input.reset();
  } else {
    source.inputs_.push_back(input);
    provider->PublishCompletedWrite(surface, uint32_t(IOSurfaceGetWidth(surface)), uint32_t(IOSurfaceGetHeight(surface)),
                                    IOSurfaceGetPixelFormat(surface), fields.generation, fields.topDown,
                                    kOstrelHistoryDepth);
    QrbTrace(kQrbTraceProviderFramePublished, fields.generation, IOSurfaceGetID(surface),
             QrbTraceIdentity(provider.get()));
    source.ReapLocked();
    received_++;
    QueueNotice(source, it->second, fields);
  }
  lock.unlock();
  mach_msg_destroy(header);
  return true;
}

// One notice at a time per source: frames that arrive while one waits add
// none.
void FrameReceiver::QueueNotice(NativeSource& source, const std::shared_ptr<NativeSource>& shared,
                                const ReceivedFields& fields) {
  if (source.MarkNoticePending()) return;
  auto delivery = std::make_unique<Delivery>(
      NativeNotice{.source = shared, .token = fields.token, .senderPid = fields.senderPid});
  if (!sink_->TryQueue(delivery)) source.ClearNoticePending();
}

void FrameReceiver::HandToHost(mach_msg_header_t* header, const ReceivedFields& fields, IOSurfaceRef surface) {
  auto delivery = std::make_unique<Delivery>(ReceivedFrame{
      .lease = OstrelTransportReadLease::Make(surface, nullptr),
      .token = fields.token,
      .sequence = fields.sequence,
      .generation = fields.generation,
      .topDown = fields.topDown,
      .senderPid = fields.senderPid,
      .nativeNotice = false,
      .undelivered = PendingReturn(fields.replyPort, fields.sequence),
  });
  header->msgh_remote_port = MACH_PORT_NULL;
  mach_msg_destroy(header);
  received_++;
  if (!sink_->TryQueue(delivery)) dropped_++;
}

}  // namespace FrameTransport

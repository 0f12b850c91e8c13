#include "one_shot_send.h"

#include <IOSurface/IOSurfaceMachPort.h>
#include <frame_provider/frame_trace.h>
#include <servers/bootstrap.h>

#include "transport_wire.h"

namespace FrameTransport {

OneShotResult SendOneShotFrame(const OneShotFrame& frame) {
  using Outcome = OneShotResult::Outcome;
  mach_port_t servicePort = MACH_PORT_NULL;
  kern_return_t status = bootstrap_look_up(bootstrap_port, frame.serviceName.c_str(), &servicePort);
  if (status != KERN_SUCCESS) return {.outcome = Outcome::kLookupFailed, .status = status};
  mach_port_t surfacePort = IOSurfaceCreateMachPort(frame.surface);
  if (surfacePort == MACH_PORT_NULL) {
    mach_port_deallocate(mach_task_self(), servicePort);
    return {.outcome = Outcome::kNoSurfacePort, .status = 5};
  }
  NativeFrameMessage message = BuildFrameMessage({.bits = kOneShotFrameBits,
                                                  .servicePort = servicePort,
                                                  .replyPort = MACH_PORT_NULL,
                                                  .surfacePort = surfacePort,
                                                  .token = frame.token,
                                                  .sequence = frame.sequence,
                                                  .generation = frame.generation,
                                                  .topDown = frame.topDown});
  QrbTrace(kQrbTraceTransportSent, frame.generation, IOSurfaceGetID(frame.surface), frame.sequence,
           TokenHash(frame.token));
  status = mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, kFrameMessageSize, 0, MACH_PORT_NULL,
                    kOneShotSendTimeoutMs, MACH_PORT_NULL);
  mach_port_deallocate(mach_task_self(), surfacePort);
  mach_port_deallocate(mach_task_self(), servicePort);
  if (status != MACH_MSG_SUCCESS) return {.outcome = Outcome::kSendFailed, .status = status};
  return {.outcome = Outcome::kSent, .status = KERN_SUCCESS};
}

}  // namespace FrameTransport

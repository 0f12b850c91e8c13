// Who may send a source's frames: a process id together with the start time
// of the process that had the id when the host named it, so that a later
// process that gets the same id is not taken for the permitted one.
#pragma once
#include <cstdint>

namespace FrameTransport {

struct PeerIdentity {
  int32_t pid = 0;
  uint64_t startUs = 0;  // 0: no such process when it was named
};

// The identity of the process that has `pid` now.
PeerIdentity IdentifyProcess(int32_t pid);

// True when the kernel-proven sender `senderPid` is the very process
// `permitted` names: the same id, and still the process that started then.
bool IsPermittedSender(const PeerIdentity& permitted, int32_t senderPid);

}  // namespace FrameTransport

// Who may send a source's frames: a process id together with the start time
// of the process that had the id when the host named it, so that a later
// process that gets the same id is not taken for the permitted one.
#pragma once
#include <cstdint>

namespace FrameTransport {

struct PeerIdentity {
  int32_t pid = 0;
  uint64_t startUs = 0;  // 0: no such process when it was named
  // The start stamp the audit trailer gave once the process table proved a
  // sender to be this process (0: not yet).
  uint32_t confirmedVersion = 0;
};

// The identity of the process that has `pid` now.
PeerIdentity IdentifyProcess(int32_t pid);

// True when the kernel-proven sender `senderPid` is the very process
// `permitted` names: the same id, and still the process that started then.
bool IsPermittedSender(const PeerIdentity& permitted, int32_t senderPid);

// True when a message's sender (id and start stamp of its audit trailer) is
// the process already proved to be `permitted`: a later process that reuses
// the id has another start stamp. Lets the later frames of a permitted
// sender pass without reading the process table.
bool IsConfirmedSender(const PeerIdentity& permitted, int32_t senderPid, uint32_t senderVersion);

}  // namespace FrameTransport

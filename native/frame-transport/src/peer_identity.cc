#include "peer_identity.h"

#include <libproc.h>

namespace FrameTransport {

PeerIdentity IdentifyProcess(int32_t pid) {
  PeerIdentity identity{.pid = pid, .startUs = 0};
  proc_bsdinfo info{};
  if (pid > 0 && proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) == static_cast<int>(PROC_PIDTBSDINFO_SIZE))
    identity.startUs = info.pbi_start_tvsec * 1000000ull + info.pbi_start_tvusec;
  return identity;
}

bool IsConfirmedSender(const PeerIdentity& permitted, int32_t senderPid, uint32_t senderVersion) {
  return permitted.pid > 0 && permitted.pid == senderPid && permitted.confirmedVersion != 0 &&
         permitted.confirmedVersion == senderVersion;
}

bool IsPermittedSender(const PeerIdentity& permitted, int32_t senderPid) {
  if (permitted.pid <= 0 || permitted.pid != senderPid || permitted.startUs == 0) return false;
  return IdentifyProcess(senderPid).startUs == permitted.startUs;
}

}  // namespace FrameTransport

// Key-remapping leases: while capture runs, each event service of the
// captured receiver carries a "UserKeyMapping" that turns its key usages
// into nothing. The guard takes and gives back these mappings and, before it
// changes any, registers them with the watchdog child, which restores them
// when the guard's pipe closes (also when the host dies).
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <IOKit/hidsystem/IOHIDEventSystemClient.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace qrb_clicker_keys {

using qrb::cf::Ref;

// The only use of this function is its address, which names the plug-in's file.
void executableAnchor();

class Lease {
 public:
  Lease() = default;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Restores once more (the answer is ignored).
  ~Lease();

  bool prepare(IOHIDServiceClientRef service, CFArrayRef mapping);
  bool apply();
  bool restore();
  // {"id", "previous", "owned"} for the watchdog (one reference).
  CFDictionaryRef snapshot() const;

 private:
  Ref<IOHIDServiceClientRef> service;
  Ref<CFArrayRef> previous;
  Ref<CFArrayRef> owned;
  bool applied = false;
};

class Guard {
 public:
  Guard() = default;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  bool acquire(const std::set<uint64_t>& senders, CFArrayRef mapping, CFDictionaryRef target);
  bool stop();

  size_t leaseCount() const { return leases.size(); }
  pid_t watchdogPid() const { return pid; }

 private:
  bool registerRecovery(CFDictionaryRef target, CFArrayRef entries);
  bool spawn();
  bool writeAll(const std::string& text);
  bool readReply();

  Ref<IOHIDEventSystemClientRef> client;
  int stdinFd = -1;
  int stdoutFd = -1;
  pid_t pid = 0;
  std::map<uint64_t, std::unique_ptr<Lease>> leases;
};

// A child that did not end within the guard's waits is reaped when it ends,
// on a thread of its own, so it never stays a zombie.
void reapLater(pid_t child);

}  // namespace qrb_clicker_keys

// Test controls of the unified system log: capture of the entries written,
// and which message types the system accepts.
#pragma once
#include <os/log.h>

#include <string>
#include <vector>

namespace qrb::sim::unified_log {

struct Entry {
  std::string subsystem;
  std::string category;
  os_log_type_t type = OS_LOG_TYPE_DEFAULT;
  std::string message;
};

// Starts keeping every entry written from now on (forgetting earlier ones).
void StartCapture();
// The entries kept since StartCapture.
std::vector<Entry> Captured();
void StopCapture();
// Whether entries of a type are accepted; every type but debug is by default.
void SetTypeEnabled(os_log_type_t type, bool enabled);
// Debug off, everything else on, no capture.
void Reset();

}  // namespace qrb::sim::unified_log

// The window inventory (window numbers, owners, candidate windows) from the
// window server's list, and PNG snapshots of single windows through
// ScreenCaptureKit. Nothing here keeps state or takes a lock.
#pragma once
#include <CoreGraphics/CGWindow.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrb::app_tap {

struct WindowRecord {
  uint32_t windowId = 0;
  int32_t pid = 0;
  std::string ownerName;
  std::string bundleId;
  bool regularApplication = false;
  std::string title;
  bool onScreen = false;
  double width = 0, height = 0;
};

struct WindowOwner {
  int32_t pid = 0;
  std::string bundleId;
  std::string name;
};

std::vector<uint32_t> WindowIdsForPid(int32_t pid);
std::optional<WindowOwner> OwnerOfWindow(uint32_t windowId);
// Windows of layer 0, owned by a process, visible (alpha above 0) and at
// least 160 x 90 points.
std::vector<WindowRecord> ListWindows();
// The window's picture as a PNG file, waiting at most `wait` for the
// capture; nothing on any failure.
std::optional<std::vector<uint8_t>> WindowSnapshotPng(uint32_t windowId,
                                                      std::chrono::milliseconds wait = std::chrono::seconds(2));

// Reading window-list entries.
int64_t EntryInteger(CFDictionaryRef entry, CFStringRef key, int64_t fallback);
std::optional<CGRect> EntryBounds(CFDictionaryRef entry);
// The first entry of the list for one window, or null (the list is released
// with the returned holder).
class SingleWindowEntry {
 public:
  explicit SingleWindowEntry(uint32_t windowId);
  ~SingleWindowEntry();
  SingleWindowEntry(const SingleWindowEntry&) = delete;
  SingleWindowEntry& operator=(const SingleWindowEntry&) = delete;
  CFDictionaryRef get() const { return entry_; }

 private:
  CFArrayRef list_ = nullptr;
  CFDictionaryRef entry_ = nullptr;
};

}  // namespace qrb::app_tap

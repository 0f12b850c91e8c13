// Test controls for the compression and decompression sessions.
#include "controls.h"

#include <sim/videotoolbox.h>

#include <mutex>
#include <vector>

namespace qrb::vt {
namespace {

std::mutex mutex;
bool hardware_available = true;
std::vector<std::pair<CFStringRef, OSStatus>> refusals;  // keys are constants
size_t frames_to_drop = 0;
OSStatus complete_failure = noErr;
size_t pictures_to_fail = 0;
OSStatus picture_failure = noErr;
size_t allocations_to_fail = 0;

}  // namespace

std::atomic<size_t> live_sessions{0};
std::atomic<size_t> live_decompression_sessions{0};

bool HardwareAvailable() {
  std::lock_guard lock(mutex);
  return hardware_available;
}

OSStatus PropertyRefusal(CFStringRef key) {
  std::lock_guard lock(mutex);
  for (const auto& [k, status] : refusals)
    if (CFEqual(k, key)) return status;
  return noErr;
}

bool TakeDroppedFrame() {
  std::lock_guard lock(mutex);
  if (frames_to_drop == 0) return false;
  --frames_to_drop;
  return true;
}

OSStatus TakeCompleteFramesFailure() {
  std::lock_guard lock(mutex);
  OSStatus status = complete_failure;
  complete_failure = noErr;
  return status;
}

OSStatus TakeDecodedPictureFailure() {
  std::lock_guard lock(mutex);
  if (pictures_to_fail == 0) return noErr;
  --pictures_to_fail;
  return picture_failure;
}

bool TakeAllocationFailure() {
  std::lock_guard lock(mutex);
  if (allocations_to_fail == 0) return false;
  --allocations_to_fail;
  return true;
}

}  // namespace qrb::vt

extern "C" {

void qrb_vt_fail_next_pixel_buffer_allocations(size_t count) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::allocations_to_fail = count;
}

void qrb_vt_fail_next_decoded_pictures(size_t count, OSStatus status) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::pictures_to_fail = status ? count : 0;
  qrb::vt::picture_failure = status;
}

void qrb_vt_set_hardware_available(Boolean available) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::hardware_available = available;
}

void qrb_vt_refuse_property(CFStringRef key, OSStatus status) {
  std::lock_guard lock(qrb::vt::mutex);
  if (!key)
    qrb::vt::refusals.clear();
  else
    qrb::vt::refusals.emplace_back(key, status);
}

void qrb_vt_drop_next_frames(size_t count) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::frames_to_drop = count;
}

void qrb_vt_fail_next_complete_frames(OSStatus status) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::complete_failure = status;
}

void qrb_vt_reset(void) {
  std::lock_guard lock(qrb::vt::mutex);
  qrb::vt::hardware_available = true;
  qrb::vt::refusals.clear();
  qrb::vt::frames_to_drop = 0;
  qrb::vt::complete_failure = noErr;
  qrb::vt::pictures_to_fail = 0;
  qrb::vt::picture_failure = noErr;
  qrb::vt::allocations_to_fail = 0;
}

size_t qrb_vt_live_session_count(void) { return qrb::vt::live_sessions.load(); }
size_t qrb_vt_live_decompression_session_count(void) { return qrb::vt::live_decompression_sessions.load(); }

}  // extern "C"

#include "faults.h"

#include <sim/metal.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex gMutex;
bool gDeviceAvailable = true;
unsigned gCommandBufferFailures = 0;
std::int64_t gCommandBufferCode = 1;
unsigned gTextureFailures = 0;
unsigned gLibraryFailures = 0;
std::atomic<std::uint64_t> gCommitted{0};

bool Take(unsigned& pending) {
  std::lock_guard lock(gMutex);
  if (pending == 0) return false;
  --pending;
  return true;
}

}  // namespace

namespace sim::metal {

void SetDeviceAvailable(bool available) {
  std::lock_guard lock(gMutex);
  gDeviceAvailable = available;
}

void FailNextCommandBuffers(unsigned count, std::int64_t code) {
  std::lock_guard lock(gMutex);
  gCommandBufferFailures = count;
  gCommandBufferCode = code;
}

void FailNextTextureCreations(unsigned count) {
  std::lock_guard lock(gMutex);
  gTextureFailures = count;
}

void FailNextLibraryCompiles(unsigned count) {
  std::lock_guard lock(gMutex);
  gLibraryFailures = count;
}

void ResetFaults() {
  std::lock_guard lock(gMutex);
  gDeviceAvailable = true;
  gCommandBufferFailures = gTextureFailures = gLibraryFailures = 0;
}

std::uint64_t CommittedCommandBuffers() { return gCommitted.load(); }

void HoldCommandBuffers(bool held) { MTL::detail::HoldTimeline(held); }

}  // namespace sim::metal

namespace MTL::detail {

bool DeviceAvailable() {
  std::lock_guard lock(gMutex);
  return gDeviceAvailable;
}

bool TakeCommandBufferFailure(std::int64_t* code) {
  std::lock_guard lock(gMutex);
  if (gCommandBufferFailures == 0) return false;
  --gCommandBufferFailures;
  *code = gCommandBufferCode;
  return true;
}

bool TakeTextureFailure() { return Take(gTextureFailures); }
bool TakeLibraryFailure() { return Take(gLibraryFailures); }
void CountCommit() { gCommitted.fetch_add(1); }

}  // namespace MTL::detail

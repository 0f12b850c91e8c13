#include "frame_provider/frame_read_budget.h"

bool OstrelFrameReadBudget::acquire(uint32_t surfaceId) {
  std::lock_guard lock(mutex);
  auto it = heldCounts.find(surfaceId);
  if (it != heldCounts.end()) {
    ++it->second;
    return true;
  }
  if (heldCounts.size() >= limit) return false;
  heldCounts.emplace(surfaceId, 1);
  return true;
}

void OstrelFrameReadBudget::release(uint32_t surfaceId) {
  std::lock_guard lock(mutex);
  auto it = heldCounts.find(surfaceId);
  if (it == heldCounts.end()) return;
  if (--it->second == 0) heldCounts.erase(it);
}

size_t OstrelFrameReadBudget::heldSurfaces() {
  std::lock_guard lock(mutex);
  return heldCounts.size();
}

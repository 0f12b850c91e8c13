// A bound on how many distinct surfaces the readers of a group of providers
// may hold at once, so that readers cannot pin a writer's whole ring.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class OstrelFrameReadBudget {
 public:
  explicit OstrelFrameReadBudget(uint32_t limit) : limit(limit) {}
  OstrelFrameReadBudget(const OstrelFrameReadBudget&) = delete;
  OstrelFrameReadBudget& operator=(const OstrelFrameReadBudget&) = delete;

  // One allocation for the budget and its shared count.
  static std::shared_ptr<OstrelFrameReadBudget> Make(uint32_t limit) {
    return std::make_shared<OstrelFrameReadBudget>(limit);
  }

  // Grants a hold on a surface ID already held, or on a new one while fewer
  // than `limit` distinct IDs are held.
  bool acquire(uint32_t surfaceId);
  // Gives one hold back; an ID without holds is ignored.
  void release(uint32_t surfaceId);
  // Distinct surface IDs held now.
  size_t heldSurfaces();

  const uint32_t limit;

 private:
  std::mutex mutex;
  std::unordered_map<uint32_t, uint32_t> heldCounts;
};

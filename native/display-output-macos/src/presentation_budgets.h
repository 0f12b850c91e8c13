// Bounds on what provider presentations may hold: at most three distinct
// surfaces of one provider across all presentations, and, for physical
// displays, one frame at a time read past a provider's own read budget.
#pragma once
#include <frame_provider/frame_read_budget.h>
#include <frame_provider/frame_provider_state.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace OutputView {

class PresentationReadBudget {
 public:
  static constexpr uint32_t kSurfacesPerProvider = 3;
  static PresentationReadBudget& Shared();

  bool tryAcquire(const OstrelFrameProviderState* provider, uint32_t surfaceId);
  void release(const OstrelFrameProviderState* provider, uint32_t surfaceId);

 private:
  std::mutex mutex_;
  std::unordered_map<const OstrelFrameProviderState*, std::unordered_map<uint32_t, uint32_t>> holds_;
};

class PhysicalReadReserve {
 public:
  static std::shared_ptr<PhysicalReadReserve> Shared();
  // Adds the budget to the set; false when it was there already.
  bool add(const OstrelFrameReadBudget* budget);
  void remove(const OstrelFrameReadBudget* budget);

 private:
  std::mutex mutex_;
  std::unordered_set<const OstrelFrameReadBudget*> bypassed_;
};

// One frame read past `budget` through the reserve.
class PhysicalReadReservation {
 public:
  PhysicalReadReservation(std::shared_ptr<PhysicalReadReserve> reserve, std::shared_ptr<OstrelFrameReadBudget> budget)
      : reserve_(std::move(reserve)), budget_(std::move(budget)) {}
  ~PhysicalReadReservation() { release(); }
  PhysicalReadReservation(const PhysicalReadReservation&) = delete;
  PhysicalReadReservation& operator=(const PhysicalReadReservation&) = delete;
  void release();

 private:
  std::shared_ptr<PhysicalReadReserve> reserve_;
  std::shared_ptr<OstrelFrameReadBudget> budget_;
  std::mutex mutex_;
};

// Gives a PresentationReadBudget hold back exactly once: at Release() or when
// the last owner goes, whichever comes first.
class BudgetReleaseGuard {
 public:
  BudgetReleaseGuard(std::shared_ptr<OstrelFrameProviderState> provider, uint32_t surfaceId)
      : provider_(std::move(provider)), surfaceId_(surfaceId) {}
  ~BudgetReleaseGuard() { Release(); }
  BudgetReleaseGuard(const BudgetReleaseGuard&) = delete;
  BudgetReleaseGuard& operator=(const BudgetReleaseGuard&) = delete;
  void Release() {
    if (!released_.exchange(true)) PresentationReadBudget::Shared().release(provider_.get(), surfaceId_);
  }

 private:
  std::shared_ptr<OstrelFrameProviderState> provider_;
  uint32_t surfaceId_;
  std::atomic<bool> released_{false};
};

}  // namespace OutputView

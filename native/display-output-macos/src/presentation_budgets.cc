#include "presentation_budgets.h"

namespace OutputView {

PresentationReadBudget& PresentationReadBudget::Shared() {
  static auto* budget = new PresentationReadBudget;  // lives until the process exits
  return *budget;
}

bool PresentationReadBudget::tryAcquire(const OstrelFrameProviderState* provider, uint32_t surfaceId) {
  std::lock_guard lock(mutex_);
  auto& held = holds_[provider];
  if (auto it = held.find(surfaceId); it != held.end()) {
    ++it->second;
    return true;
  }
  if (held.size() >= kSurfacesPerProvider) return false;
  held.emplace(surfaceId, 1);
  return true;
}

void PresentationReadBudget::release(const OstrelFrameProviderState* provider, uint32_t surfaceId) {
  std::lock_guard lock(mutex_);
  auto entry = holds_.find(provider);
  if (entry == holds_.end()) return;
  auto it = entry->second.find(surfaceId);
  if (it == entry->second.end()) return;
  if (--it->second == 0) entry->second.erase(it);
  if (entry->second.empty()) holds_.erase(entry);
}

std::shared_ptr<PhysicalReadReserve> PhysicalReadReserve::Shared() {
  static auto* reserve = new std::shared_ptr<PhysicalReadReserve>(std::make_shared<PhysicalReadReserve>());
  return *reserve;
}

bool PhysicalReadReserve::add(const OstrelFrameReadBudget* budget) {
  std::lock_guard lock(mutex_);
  return bypassed_.insert(budget).second;
}

void PhysicalReadReserve::remove(const OstrelFrameReadBudget* budget) {
  std::lock_guard lock(mutex_);
  bypassed_.erase(budget);
}

void PhysicalReadReservation::release() {
  std::shared_ptr<OstrelFrameReadBudget> budget;
  {
    std::lock_guard lock(mutex_);
    budget.swap(budget_);
  }
  if (budget) reserve_->remove(budget.get());
}

}  // namespace OutputView

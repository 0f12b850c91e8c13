#include "surface_registry.h"

namespace OutputView {

NS::View* NativeSurfaceRegistry::Find(const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.get();
}

void NativeSurfaceRegistry::Put(const std::string& id, NS::View* view) { entries_[id] = NS::WeakView(view); }

bool NativeSurfaceRegistry::Erase(const std::string& id) { return entries_.erase(id) > 0; }

std::vector<std::string> NativeSurfaceRegistry::LiveIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, weak] : entries_)
    if (weak.get()) ids.push_back(id);
  return ids;
}

std::shared_ptr<OstrelProviderPresentation> ProviderPresentationRegistry::Find(const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

void ProviderPresentationRegistry::Put(const std::string& id, std::shared_ptr<OstrelProviderPresentation> p) {
  entries_[id] = std::move(p);
}

std::shared_ptr<OstrelProviderPresentation> ProviderPresentationRegistry::Take(const std::string& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  auto p = std::move(it->second);
  entries_.erase(it);
  return p;
}

std::vector<std::string> ProviderPresentationRegistry::Keys() const {
  std::vector<std::string> keys;
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

}  // namespace OutputView

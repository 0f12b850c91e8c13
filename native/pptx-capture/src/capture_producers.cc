// The map of producers by source id and the operations that find, make,
// walk and retire them under its lock.
#include "capture_producers.h"

#include <vector>

#include "capture_producer.h"

namespace pptx_capture {

CaptureProducers& CaptureProducers::Process() {
  static auto* producers = new CaptureProducers();
  return *producers;
}

CaptureProducers::CaptureProducers() { producers_.max_load_factor(1.0f); }

ProducerRef CaptureProducers::Find(const std::string& sourceId) const {
  std::lock_guard lock(mutex_);
  auto it = producers_.find(sourceId);
  return it == producers_.end() ? nullptr : it->second;
}

std::optional<ProducerStatus> CaptureProducers::StatusOf(const std::string& sourceId) const {
  ProducerRef p = Find(sourceId);
  if (!p) return std::nullopt;
  return p->Status();
}

std::shared_ptr<OstrelFrameProviderState> CaptureProducers::ProviderOf(const std::string& sourceId) const {
  std::lock_guard lock(mutex_);
  auto it = producers_.find(sourceId);
  return it == producers_.end() ? nullptr : it->second->provider();
}

void CaptureProducers::Ensure(const EnsureRequest& r) {
  ProducerRef producer;
  {
    std::lock_guard lock(mutex_);
    ProducerRef& slot = producers_[r.sourceId];
    if (!slot) slot = std::make_shared<CaptureProducer>(r);
    producer = slot;
  }
  producer->Ensure(r.fps);
}

bool CaptureProducers::SetFps(const std::string& sourceId, int32_t fps) {
  ProducerRef producer = Find(sourceId);
  if (!producer) return false;
  producer->SetFps(fps);
  return true;
}

void CaptureProducers::RefreshAllGeometry() {
  std::vector<ProducerRef> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : producers_) all.push_back(p);
  }
  for (auto& p : all) p->RefreshGeometry();
}

void CaptureProducers::Retire(const std::string& sourceId, StopCompletion completion) {
  ProducerRef producer;
  {
    std::lock_guard lock(mutex_);
    auto it = producers_.find(sourceId);
    if (it == producers_.end()) {
      if (completion) completion(nullptr);
      return;
    }
    producer = it->second;
    producer->MarkRetiring();
    producers_.erase(it);
  }
  producer->ShutDown(std::move(completion));
}

void CaptureProducers::RetireAll() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, p] : producers_) ids.push_back(id);
  }
  for (auto& id : ids) Retire(id, nullptr);
}

}  // namespace pptx_capture

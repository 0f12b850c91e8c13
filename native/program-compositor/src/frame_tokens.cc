#include "frame_tokens.h"

namespace ProgramCompositor {

void FrameTokenMap::Remember(uint64_t generation, uint64_t token) {
  std::lock_guard<std::mutex> lock(tokenMutex_);
  frameTokens_[generation] = token;
  uint64_t keep = newestProgramGeneration_.load(std::memory_order_acquire);
  auto it = frameTokens_.begin();
  while (frameTokens_.size() > kFrameTokenHistory && it != frameTokens_.end()) {
    if (it->first == keep)
      ++it;
    else
      it = frameTokens_.erase(it);
  }
}

std::optional<uint64_t> FrameTokenMap::TokenOf(uint64_t generation) {
  std::lock_guard<std::mutex> lock(tokenMutex_);
  auto it = frameTokens_.find(generation);
  if (it == frameTokens_.end()) return std::nullopt;
  return it->second;
}

void FrameTokenMap::Clear() {
  std::lock_guard<std::mutex> lock(tokenMutex_);
  frameTokens_.clear();
}

}  // namespace ProgramCompositor

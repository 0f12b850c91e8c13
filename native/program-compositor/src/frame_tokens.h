// Which frame token each program frame was composed for: output generation
// -> token, at most 512 generations, the newest published one never evicted.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace ProgramCompositor {

inline constexpr size_t kFrameTokenHistory = 512;

class FrameTokenMap {
 public:
  // Sets (or overwrites) the token of `generation`, then evicts from the
  // oldest generation up, past the newest published one.
  void Remember(uint64_t generation, uint64_t token);
  std::optional<uint64_t> TokenOf(uint64_t generation);
  // A generation without an entry counts as token 0.
  uint64_t TokenOrZero(uint64_t generation) { return TokenOf(generation).value_or(0); }
  // The newest generation published into the program provider.
  void SetNewestProgramGeneration(uint64_t generation) {
    newestProgramGeneration_.store(generation, std::memory_order_release);
  }
  void Clear();

 private:
  std::mutex tokenMutex_;
  std::map<uint64_t, uint64_t> frameTokens_;
  std::atomic<uint64_t> newestProgramGeneration_{0};
};

}  // namespace ProgramCompositor

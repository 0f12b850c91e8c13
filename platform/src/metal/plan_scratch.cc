// Memory for draw planners: blocks that stay put while a plan takes more, and
// that are merged into one after a draw that needed several, so that the
// next draw of that size finds room in the first.
#include <Metal/DrawPlans.hpp>

#include <algorithm>
#include <cstdint>

namespace MTL {
namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kFirstBlock = 64 * 1024;

}  // namespace

void* PlanScratch::take(std::size_t bytes) {
  bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  // Each block has kAlignment bytes more than it serves, for aligning its start.
  auto room = [&](std::size_t block) { return blocks_[block].size() - kAlignment; };
  while (block_ < blocks_.size() && used_ + bytes > room(block_)) ++block_, used_ = 0;
  if (block_ == blocks_.size()) {
    const std::size_t last = blocks_.empty() ? kFirstBlock : room(blocks_.size() - 1);
    blocks_.emplace_back(std::max(bytes, 2 * last) + kAlignment);
    used_ = 0;
  }
  auto start = reinterpret_cast<std::uintptr_t>(blocks_[block_].data());
  start = (start + kAlignment - 1) / kAlignment * kAlignment;
  void* at = reinterpret_cast<unsigned char*>(start) + used_;
  used_ += bytes;
  return at;
}

void PlanScratch::reset() {
  if (block_ > 0) {
    std::size_t total = 0;
    for (const auto& block : blocks_) total += block.size();
    blocks_.clear();
    blocks_.emplace_back(total);
  }
  block_ = 0;
  used_ = 0;
}

}  // namespace MTL

#include <dispatch/block.h>

#include <memory>

namespace {

// What dispatch_block_create returns inside the dispatch_block_t: every copy
// shares one cancellation flag.
struct CancellableBlock {
  struct Shared {
    dispatch_block_t block;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Shared> shared;

  void operator()() const {
    if (!shared->cancelled.load(std::memory_order_acquire)) shared->block();
  }
};

}  // namespace

dispatch_block_t dispatch_block_create(dispatch_block_flags_t, dispatch_block_t block) {
  auto shared = std::make_shared<CancellableBlock::Shared>();
  shared->block = std::move(block);
  return CancellableBlock{std::move(shared)};
}

void dispatch_block_cancel(const dispatch_block_t& block) {
  if (auto* cancellable = block.target<CancellableBlock>())
    cancellable->shared->cancelled.store(true, std::memory_order_release);
}

intptr_t dispatch_block_testcancel(const dispatch_block_t& block) {
  auto* cancellable = block.target<CancellableBlock>();
  return cancellable && cancellable->shared->cancelled.load(std::memory_order_acquire) ? 1 : 0;
}

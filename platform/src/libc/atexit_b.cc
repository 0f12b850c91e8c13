// Exit blocks: kept by the platform and run from one atexit handler, so
// that a test can also run them before the process ends.
#include <os/atexit_b.h>
#include <sim/process_exit.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct ExitBlocks {
  std::mutex mutex;
  std::vector<dispatch_block_t> blocks;
  bool hooked = false;
};

ExitBlocks& Blocks() {
  static auto* b = new ExitBlocks;  // used at exit: never destroyed
  return *b;
}

unsigned RunAll() {
  std::vector<dispatch_block_t> blocks;
  {
    std::lock_guard lock(Blocks().mutex);
    blocks.swap(Blocks().blocks);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    if (*it) (*it)();
  return unsigned(blocks.size());
}

}  // namespace

int atexit_b(dispatch_block_t block) {
  ExitBlocks& b = Blocks();
  std::lock_guard lock(b.mutex);
  if (!b.hooked) {
    if (std::atexit([] { RunAll(); }) != 0) return -1;
    b.hooked = true;
  }
  b.blocks.push_back(std::move(block));
  return 0;
}

namespace qrb::sim::process_exit {

unsigned RunExitHandlers() { return RunAll(); }

}  // namespace qrb::sim::process_exit

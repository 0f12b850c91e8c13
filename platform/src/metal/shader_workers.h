// The GPU's cores: a fixed set of threads that run one pass at a time, rows
// spread over them in small chunks. The timeline thread works along.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace MTL::detail {

class ShaderWorkers {
 public:
  using RowFunction = std::function<void(std::uint32_t begin, std::uint32_t end)>;
  // Called only from the timeline thread.
  void run(std::uint32_t rows, const RowFunction& fn);
  static ShaderWorkers& Shared();

 private:
  explicit ShaderWorkers(unsigned helpers);
  void helperLoop();
  void work();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::uint64_t job_ = 0;
  bool open_ = false;
  unsigned active_ = 0;
  const RowFunction* fn_ = nullptr;
  std::uint32_t rows_ = 0, chunk_ = 1;
  std::atomic<std::uint32_t> next_{0};
  unsigned threads_;
};

}  // namespace MTL::detail

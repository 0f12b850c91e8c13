// The GPU's cores: a fixed set of threads, one per CPU the process may run
// on, that run one pass at a time, rows spread over them in small chunks.
// The timeline thread works along.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace MTL::detail {

class ShaderWorkers {
 public:
  // fn(context, begin, end) for one range of rows.
  struct RowTask {
    void (*fn)(const void* context, std::uint32_t begin, std::uint32_t end);
    const void* context;
  };
  // Called only from the timeline thread. At most `threads` threads (the
  // timeline's own included) take part; 0 lets every worker in.
  void run(std::uint32_t rows, RowTask task, unsigned threads = 0);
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
  unsigned seats_ = 0;  // helpers that may still join the open job
  RowTask task_{};
  std::uint32_t rows_ = 0, chunk_ = 1;
  std::atomic<std::uint32_t> next_{0};
  unsigned threads_;
};

}  // namespace MTL::detail

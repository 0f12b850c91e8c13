#include "shader_workers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>

namespace MTL::detail {
namespace {

// CPUs of this process's affinity mask (taskset narrows it), else all.
unsigned UsableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

}  // namespace

ShaderWorkers& ShaderWorkers::Shared() {
  // Never destroyed; its threads wait for work until the process ends.
  static ShaderWorkers* workers = [] {
    unsigned cores = std::max(1u, std::min(UsableCpus(), 8u));
    return new ShaderWorkers(cores - 1);
  }();
  return *workers;
}

ShaderWorkers::ShaderWorkers(unsigned helpers) : threads_(helpers + 1) {
  for (unsigned i = 0; i < helpers; ++i) {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "qrb-mtl-shader");
      helperLoop();
    }).detach();
  }
}

void ShaderWorkers::work() {
  for (;;) {
    std::uint32_t begin = next_.fetch_add(chunk_, std::memory_order_relaxed);
    if (begin >= rows_) return;
    task_.fn(task_.context, begin, std::min(rows_, begin + chunk_));
  }
}

void ShaderWorkers::helperLoop() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return open_ && job_ != seen && seats_ > 0; });
    seen = job_;
    --seats_;
    ++active_;
    lock.unlock();
    work();
    lock.lock();
    if (--active_ == 0) idle_.notify_all();
  }
}

void ShaderWorkers::run(std::uint32_t rows, RowTask task, unsigned threads) {
  if (rows == 0) return;
  const unsigned used = threads == 0 ? threads_ : std::min(threads, threads_);
  if (rows == 1 || used == 1) {
    task.fn(task.context, 0, rows);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = task;
    rows_ = rows;
    // Sixteen chunks per thread: a helper that starts late (its CPU woken
    // from idle can take a millisecond or more) or rows that cost more than
    // others leave at most a thirty-second of the pass to one thread at the
    // end, where four chunks per thread left an eighth on two CPUs.
    chunk_ = std::max<std::uint32_t>(1, rows / (used * 16));
    next_.store(0, std::memory_order_relaxed);
    ++job_;
    open_ = true;
    seats_ = used - 1;
  }
  // Only as many helpers are woken as may join: each wake costs its CPU.
  if (used == threads_) {
    wake_.notify_all();
  } else {
    for (unsigned i = 1; i < used; ++i) wake_.notify_one();
  }
  work();
  // Close the job so that no helper joins late, then wait for those inside.
  std::unique_lock lock(mutex_);
  open_ = false;
  idle_.wait(lock, [&] { return active_ == 0; });
}

}  // namespace MTL::detail

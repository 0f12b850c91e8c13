// Shared pieces of the Metal layer's benchmarks: the memcpy reference, an
// allocation counter, and running the same measurements again on two CPUs.
// Include it from one source file of a benchmark program only: it replaces
// the global operator new to count allocations.
#pragma once
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace metal_bench {

inline std::atomic<unsigned long> allocations{0};
// Of those, made on the device's own threads (timeline, shader workers,
// handler lanes): the allocations of running passes rather than encoding them.
inline std::atomic<unsigned long> deviceAllocations{0};

inline bool OnDeviceThread() {
  thread_local int device = -1;
  if (device < 0) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    device = std::strncmp(name, "qrb-mtl-", 8) == 0;
  }
  return device == 1;
}

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time the whole process has used, in milliseconds. On a machine that
// other work shares, CPU time per frame divided by the CPUs used shows what
// an idle machine's frame would take when wall time cannot.
inline double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Milliseconds per single-threaded memcpy of `bytes` (the best of the rounds,
// as the frames are timed on a machine that other work shares).
inline double MemcpyMs(size_t bytes, int rounds) {
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  std::memcpy(to.data(), from.data(), bytes);
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    from[i % bytes] = static_cast<unsigned char>(i);
    const double start = NowMs();
    std::memcpy(to.data(), from.data(), bytes);
    best = std::min(best, NowMs() - start);
  }
  if (to[0] == 0xEE) std::puts("");  // keeps the copies
  return best;
}

// CPUs this process may run on.
inline int UsableCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Runs this program again, limited to the first two CPUs of its mask, with
// `--two-cpus` added; its output goes to ours. False when it failed.
inline bool RerunOnTwoCpus(char** argv) {
  cpu_set_t mask, two;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) <= 2) return true;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &two), ++taken;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    sched_setaffinity(0, sizeof two, &two);
    char flag[] = "--two-cpus";
    char* args[] = {argv[0], flag, nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// QRB_BENCH_WIDTH=1920 keeps only the sizes of that width (for profiling).
inline bool SizeWanted(unsigned width) {
  const char* only = std::getenv("QRB_BENCH_WIDTH");
  return !only || static_cast<unsigned>(std::atoi(only)) == width;
}

inline bool IsTwoCpuRun(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--two-cpus") == 0; }

}  // namespace metal_bench

// Counts every allocation of the program.
void* operator new(std::size_t size) {
  metal_bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (metal_bench::OnDeviceThread()) metal_bench::deviceAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

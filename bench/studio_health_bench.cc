// The studio's system-health sample over a process tree of 50 and 200 real
// children, per process, against a bare read of each child's /proc stat
// file; and the growth from 50 to 200 children (linear: about 4).
#include <fcntl.h>
#include <probes.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

std::vector<pid_t> SpawnChildren(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    pids.push_back(pid);
  }
  return pids;
}

void Reap(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGKILL);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
}

template <class F>
double BestMicroseconds(F&& run) {
  double best = 1e300;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return best;
}

double StatReads(const std::vector<pid_t>& pids) {
  char buf[1024];
  return BestMicroseconds([&] {
    for (pid_t p : pids) {
      const int fd = open(("/proc/" + std::to_string(p) + "/stat").c_str(), O_RDONLY);
      if (fd >= 0) {
        if (read(fd, buf, sizeof buf) < 0) std::perror("read");
        close(fd);
      }
    }
  });
}

struct Figures {
  double sampleUs, referenceUs;
  size_t processes;
};

Figures Measure(int children) {
  const auto pids = SpawnChildren(children);
  size_t seen = 0;
  const double sample = BestMicroseconds([&] { seen = studio_window::SampleSystemHealth(getpid()).processes.size(); });
  const double reference = StatReads(pids);
  Reap(pids);
  return {sample, reference, seen};
}

}  // namespace

int main() {
  const Figures small = Measure(50), large = Measure(200);
  for (const Figures& f : {small, large})
    std::printf("studio_health: %zu processes: %.1f us per process, %.2fx a bare /proc stat read\n", f.processes,
                f.sampleUs / double(f.processes), f.sampleUs / double(f.processes) / (f.referenceUs / double(f.processes - 1)));
  std::printf("studio_health: 200 against 50 children: %.2fx the time for %.2fx the processes\n",
              large.sampleUs / small.sampleUs, double(large.processes) / double(small.processes));
  return 0;
}

#include "bounded_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qrb::pdfrender {

namespace {

// Sanitizer runtimes reserve far more address space than they use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

[[noreturn]] void runChild(const WorkBounds& bounds, const std::function<bool(std::vector<unsigned char>*)>& work,
                           int out) {
  // Past the processor-time bound the kernel ends the child with SIGXCPU,
  // and SIGKILL a second later; no core file is left behind either way.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  const rlimit cpu{rlim_t(bounds.cpuSeconds), rlim_t(bounds.cpuSeconds + 1)};
  setrlimit(RLIMIT_CPU, &cpu);
  if (kLimitAddressSpace) {
    const rlimit space{rlim_t(bounds.addressSpace), rlim_t(bounds.addressSpace)};
    setrlimit(RLIMIT_AS, &space);
  }
  // The libraries' own complaints, out of memory among them, must not reach
  // the program's standard error, which carries only its error code.
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet >= 0) {
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
  }
  std::vector<unsigned char> bytes;
  const bool ok = work(&bytes) && writeAll(out, bytes.data(), bytes.size());
  // No exit handlers: the parent's buffers and the libraries' globals are
  // the parent's to flush and free.
  _exit(ok ? 0 : 1);
}

// Reads the child's output until it closes its end; false past the deadline.
bool readUntilClosed(int in, std::chrono::steady_clock::time_point deadline, std::vector<unsigned char>* bytes) {
  unsigned char chunk[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{in, POLLIN, 0};
    const int polled = poll(&ready, 1, int(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
}

}  // namespace

std::optional<std::vector<unsigned char>> runBounded(const WorkBounds& bounds,
                                                     const std::function<bool(std::vector<unsigned char>*)>& work) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.wallSeconds);
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(channel[0]);
    runChild(bounds, work, channel[1]);
  }
  close(channel[1]);
  std::vector<unsigned char> bytes;
  const bool finished = readUntilClosed(channel[0], deadline, &bytes);
  close(channel[0]);
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return bytes;
}

}  // namespace qrb::pdfrender

// A helper program of out/tests run as a separate process, its standard
// output read through a pipe.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace qrb::test {

inline std::string TestProgramPath(const std::string& name) {
  const char* out = std::getenv("QRB_OUT_DIR");
  return std::string(out ? out : QRB_OUT_DIR) + "/tests/" + name;
}

class Peer {
 public:
  // `pass_fd` (if >= 0) is given to the child as descriptor 3.
  Peer(const std::string& program, std::vector<std::string> args, int pass_fd = -1) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Moved above 3 first: dup2 onto itself would keep close-on-exec.
    int high_fd = pass_fd >= 0 ? fcntl(pass_fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (high_fd >= 0) posix_spawn_file_actions_adddup2(&actions, high_fd, 3);
    std::string path = TestProgramPath(program);
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (high_fd >= 0) close(high_fd);
    close(out[1]);
    read_fd_ = out[0];
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    if (read_fd_ >= 0) close(read_fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // One line of output (without its newline); empty at the end of output.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(read_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Waits for the exit and gives the rest of the output; *status is the exit
  // code (-1 when the process did not exit normally).
  std::string Finish(int* status) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(read_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int st = 0;
    *status = (pid_ > 0 && waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    reaped_ = true;
    return text;
  }

  // Ends the process at once and reaps it.
  void Kill() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
  bool reaped_ = false;
};

}  // namespace qrb::test

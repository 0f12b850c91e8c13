// Runs a program as a child process and collects its output and status.
// Every gtest program has this folder on its include path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qrb_test {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The environment with the "NAME=value" entries of `env` added or replacing.
inline std::vector<char*> child_environment(const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    bool overridden = false;
    for (auto& o : env) overridden |= entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!overridden) envp.push_back(*e);
  }
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  return envp;
}

// Reads both pipes to their end into the result.
inline void collect_output(int out_fd, int err_fd, ProcessResult& res) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* bufs[2] = {&res.out, &res.err};
  int open_fds = 2;
  while (open_fds) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n <= 0) {
        fds[i].fd = -1;
        open_fds--;
      } else {
        bufs[i]->append(buf, n);
      }
    }
  }
}

// argv[0] is the program path; env entries "NAME=value" are added to the
// current environment.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  ProcessResult res;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return res;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp = child_environment(env);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc == 0) {
    collect_output(out_pipe[0], err_pipe[0], res);
    int st = 0;
    waitpid(pid, &st, 0);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  return res;
}

// One shell command line.
inline ProcessResult run_shell(const std::string& command) { return run_process({"/bin/sh", "-c", command}); }

}  // namespace qrb_test

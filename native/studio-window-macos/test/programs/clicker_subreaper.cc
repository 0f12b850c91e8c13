// Runs a command as this process's child and adopts every descendant that
// loses its parent (a child subreaper), so a test can see how a grandchild
// ended after its parent was killed. Prints "started <pid>" for the command
// and "reaped <pid> exit <status>" or "reaped <pid> signal <number>" for
// every process it reaps, until none is left.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: clicker_subreaper command [argument...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("prctl");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  std::printf("started %d\n", int(child));
  std::fflush(stdout);
  for (;;) {
    int status = 0;
    const pid_t p = wait(&status);
    if (p < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status))
      std::printf("reaped %d exit %d\n", int(p), WEXITSTATUS(status));
    else
      std::printf("reaped %d signal %d\n", int(p), WTERMSIG(status));
    std::fflush(stdout);
  }
  return 0;
}

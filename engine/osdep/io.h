// Descriptor helpers: close-on-exec flags and pipes, wakeup pipes and poll.
#pragma once

#include <poll.h>
#include <stdbool.h>
#include <stdint.h>

bool qv_set_cloexec(int fd);
// Both ends close-on-exec; on failure both entries are -1.
int qv_make_cloexec_pipe(int pipes[2]);
// A close-on-exec pipe with non-blocking ends, whose only job is to wake a poll.
int qv_make_wakeup_pipe(int pipes[2]);
// Discards up to 100 bytes from the read end of a wakeup pipe.
void qv_flush_wakeup_pipe(int pipe_end);
// poll with a timeout in nanoseconds: above 100 us at least 1 ms, then whole
// milliseconds; 0 and negative timeouts are passed unchanged.
int qv_poll(struct pollfd *fds, int num_fds, int64_t timeout_ns);
// poll emulated with select, for terminal devices.
int polldev(struct pollfd fds[], nfds_t num_fds, int timeout);

#include "osdep/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "osdep/timer.h"

namespace {

TEST(Io, PipesAreCloseOnExecAndWakeupPipesNonBlocking)
{
    int p[2];
    ASSERT_EQ(qv_make_cloexec_pipe(p), 0);
    for (int fd : p) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        close(fd);
    }
    int w[2];
    ASSERT_EQ(qv_make_wakeup_pipe(w), 0);
    for (int fd : w) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
    // A flush reads at most 100 bytes, once.
    char buf[150] = {0};
    ASSERT_EQ(write(w[1], buf, sizeof(buf)), 150);
    qv_flush_wakeup_pipe(w[0]);
    EXPECT_EQ(read(w[0], buf, sizeof(buf)), 50);
    qv_flush_wakeup_pipe(w[0]);  // empty and non-blocking: returns
    close(w[0]);
    close(w[1]);
    EXPECT_TRUE(qv_set_cloexec(-1));
    EXPECT_FALSE(qv_set_cloexec(12345));
}

TEST(Io, PollTimeouts)
{
    qv_time_init();
    int p[2];
    ASSERT_EQ(qv_make_wakeup_pipe(p), 0);
    pollfd fd = {p[0], POLLIN, 0};
    // 200 us waits at least 1 ms; 2.5 ms waits 2 ms (whole milliseconds).
    struct { int64_t ns; int64_t min_wait; } cases[] = {{200000, 1000000}, {2500000, 2000000}};
    for (auto &c : cases) {
        int64_t start = qv_time_ns();
        EXPECT_EQ(qv_poll(&fd, 1, c.ns), 0);
        EXPECT_GE(qv_time_ns() - start, c.min_wait) << c.ns;
    }
    EXPECT_EQ(qv_poll(&fd, 1, 50000), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(qv_poll(&fd, 1, -1), 1);
    EXPECT_TRUE(fd.revents & POLLIN);

    pollfd devs[2] = {{p[0], POLLIN, 0}, {p[1], POLLOUT, 0}};
    EXPECT_EQ(polldev(devs, 2, 0), 2);
    EXPECT_EQ(devs[0].revents, POLLIN);
    EXPECT_EQ(devs[1].revents, POLLOUT);
    qv_flush_wakeup_pipe(p[0]);
    EXPECT_EQ(polldev(devs, 1, 10), 0);
    EXPECT_EQ(devs[0].revents, 0);
    close(p[0]);
    close(p[1]);
}

}  // namespace

// Files and descriptors with real processes on the other side: a writer
// appending to the file being read, fd:// and fdclose:// on a pipe, and a
// cancel token ending a read that waits on a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "misc/thread_tools.h"
#include "stream/test/stream_env.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

extern char **environ;

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

// Starts /bin/sh -c script; the descriptor stdout_fd (or -1) becomes the
// child's standard output.
pid_t spawn_shell(const std::string &script, int stdout_fd = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", &fa, nullptr, (char **)argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int wait_child(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A shell script that waits for the marker file, then appends lines
// "line <n>\n" to the file, the given seconds apart.
std::string appending_writer(const std::string &path, const std::string &marker, int lines, const char *gap)
{
    std::string numbers;
    for (int n = 1; n <= lines; n++)
        numbers += " " + std::to_string(n);
    return "while [ ! -e '" + marker + "' ]; do sleep 0.05; done; for i in" + numbers + "; do sleep " + gap +
           "; printf 'line %s\\n' $i >> '" + path + "'; done";
}

int64_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(StreamFile, FollowsAFileAnotherProcessAppendsTo)
{
    StreamEnv env;
    TempDir dir;
    std::string path = dir.write("growing.txt", std::string(1000, 'a'));
    std::string marker = dir.path + "/opened";
    // Once the reader has opened the file: eight more lines, a fifth of a
    // second apart.
    pid_t writer = spawn_shell(appending_writer(path, marker, 8, "0.2"));
    ASSERT_GT(writer, 0);
    stream *s = stream_create(path.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    dir.write("opened", "");
    // The reader reaches the end only after the file grew.
    while (file_size(path) <= 1000)
        usleep(10000);
    std::string got = qov_test::read_all(s, 100);
    EXPECT_EQ(wait_child(writer), 0);
    std::string expected = std::string(1000, 'a');
    for (int i = 1; i <= 8; i++)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(got, expected);
    free_stream(s);
    EXPECT_EQ(count(env.cap.text(),
                    "warn: File is apparently being appended to, will keep retrying with timeouts.\n"),
              1);

    // A file that does not grow ends at its end.
    s = stream_create(path.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    EXPECT_EQ(qov_test::read_all(s), expected);
    free_stream(s);
    EXPECT_EQ(count(env.cap.text(), "appended"), 0);
}

// The waits between retries run on the monotonic clock: with the wall clock
// an hour off (a preloaded shim), a reader in another process still follows
// the writer to its last byte.
TEST(StreamFile, FollowingAGrowingFileIgnoresTheWallClock)
{
    TempDir dir;
    std::string path = dir.write("growing.txt", std::string(500, 'a'));
    std::string marker = dir.path + "/opened";
    pid_t writer = spawn_shell(appending_writer(path, marker, 6, "0.2"));
    ASSERT_GT(writer, 0);
    std::string shim = std::string(QRB_OUT_DIR) + "/tests/libengine_wallclock_shift.so";
    auto r = qov_test::run_process({qov_test::test_program("engine_stream_follow"), path, marker},
                                   {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(wait_child(writer), 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "bytes " + std::to_string(500 + 6 * 7) + "\n") << r.err;
}

TEST(StreamFile, DescriptorsOfAPipe)
{
    StreamEnv env;
    for (const char *proto : {"fd", "fdclose"}) {
        SCOPED_TRACE(proto);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t child = spawn_shell("printf hello; sleep 0.1; printf ' world'", fds[1]);
        ASSERT_GT(child, 0);
        close(fds[1]);
        std::string url = std::string(proto) + "://" + std::to_string(fds[0]);
        stream *s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->is_local_fs);
        EXPECT_FALSE(s->seekable);
        EXPECT_EQ(stream_get_size(s), -1);
        EXPECT_EQ(qov_test::read_all(s), "hello world");
        free_stream(s);
        EXPECT_EQ(wait_child(child), 0);
        bool still_open = fcntl(fds[0], F_GETFD) != -1;
        EXPECT_EQ(still_open, std::string(proto) == "fd");
        if (still_open)
            close(fds[0]);
    }
    EXPECT_EQ(env.errors(), "");

    // Numbers that are no descriptor numbers, and a closed descriptor.
    int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(closed);
    struct Bad {
        std::string url, message;
    };
    const std::vector<Bad> bad = {
        {"fd://3x", "Invalid FD number: fd://3x\n"},
        {"fd://-1", "Invalid FD number: fd://-1\n"},
        {"fdclose://", "Invalid FD number: fdclose://\n"},
        {"fd://" + std::to_string(closed), "Invalid FD: " + std::to_string(closed) + "\n"},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(stream_create(b.url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
        EXPECT_EQ(env.errors(), b.message + "Failed to open " + b.url + ".\n");
    }
}

TEST(StreamFile, CancelEndsAReadWaitingOnAPipe)
{
    StreamEnv env;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // The child keeps the write end open and writes nothing.
    pid_t child = spawn_shell("exec sleep 30", fds[1]);
    ASSERT_GT(child, 0);
    close(fds[1]);
    qv_cancel *cancel = qv_cancel_new(nullptr);
    std::string url = "fdclose://" + std::to_string(fds[0]);
    stream *s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, cancel, env.global);
    ASSERT_NE(s, nullptr);

    std::thread canceller([&] {
        usleep(100000);
        qv_cancel_trigger(cancel);
    });
    char buf[16];
    EXPECT_EQ(stream_read(s, buf, sizeof(buf)), 0);
    EXPECT_TRUE(qv_cancel_test(cancel));
    // The read ended because of the token: the writer is still there.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);
    canceller.join();
    EXPECT_EQ(stream_read(s, buf, sizeof(buf)), 0);
    free_stream(s);
    ta_free(cancel);
    kill(child, SIGTERM);
    EXPECT_EQ(wait_child(child), 128 + SIGTERM);
}

}  // namespace

#include "osdep/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/global.h"
#include "common/msg.h"
#include "misc/thread_tools.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "test/support/temp_dir.h"

namespace {

struct Captured {
    std::string data;
    int eof_calls = 0;
};

void capture(void *ctx, char *data, size_t size)
{
    auto *c = (Captured *)ctx;
    if (!size)
        c->eof_calls++;
    c->data.append(data, size);
}

// Options for a program with arguments; stdout captured into out when given.
struct Child {
    std::vector<std::string> argv;
    std::vector<char *> args;
    qv_subprocess_opts opts = {};
    qv_subprocess_result res = {};
    explicit Child(std::vector<std::string> a, Captured *out = nullptr) : argv(std::move(a))
    {
        for (auto &s : argv)
            args.push_back(s.data());
        args.push_back(nullptr);
        opts.exe = argv[0].c_str();
        opts.args = args.data();
        if (out) {
            opts.fds[0] = {1, capture, out, nullptr, nullptr, nullptr, -1};
            opts.num_fds = 1;
        }
    }
    qv_subprocess_result &run()
    {
        qv_subprocess2(&opts, &res);
        return res;
    }
};

TEST(Subprocess, ExitCodesAndStartFailures)
{
    struct { std::vector<std::string> argv; int error; unsigned status; } cases[] = {
        {{"sh", "-c", "exit 3"}, QV_SUBPROCESS_OK, 3},
        {{"/bin/sh", "-c", "exit 0"}, QV_SUBPROCESS_OK, 0},
        {{"sh", "-c", "exit 127"}, QV_SUBPROCESS_EINIT, 0},
        {{"qov-no-such-program-here"}, QV_SUBPROCESS_EINIT, 0},
        {{"./qov-no-such-program-here"}, QV_SUBPROCESS_EINIT, 0},
        {{""}, QV_SUBPROCESS_EINIT, 0},
        {{"sh", "-c", "kill -9 $$"}, QV_SUBPROCESS_EGENERIC, 0},
    };
    for (auto &c : cases) {
        Child r(c.argv);
        auto &res = r.run();
        EXPECT_EQ(res.error, c.error) << c.argv.back();
        EXPECT_EQ(res.exit_status, c.status) << c.argv.back();
    }
    EXPECT_STREQ(qv_subprocess_err_str(QV_SUBPROCESS_OK), "success");
    EXPECT_STREQ(qv_subprocess_err_str(QV_SUBPROCESS_EGENERIC), "unknown");
    EXPECT_STREQ(qv_subprocess_err_str(QV_SUBPROCESS_EKILLED_BY_US), "killed");
    EXPECT_STREQ(qv_subprocess_err_str(QV_SUBPROCESS_EINIT), "init");
    EXPECT_STREQ(qv_subprocess_err_str(QV_SUBPROCESS_EUNSUPPORTED), "unsupported");
    EXPECT_STREQ(qv_subprocess_err_str(42), "unknown");
}

TEST(Subprocess, CapturesOutputUntilEndOfStream)
{
    Captured out, err;
    Child r({"sh", "-c", "printf 'line one\\nline two'; printf oops >&2; exit 5"}, &out);
    r.opts.fds[1] = {2, capture, &err, nullptr, nullptr, nullptr, -1};
    r.opts.num_fds = 2;
    auto &res = r.run();
    EXPECT_EQ(res.error, QV_SUBPROCESS_OK);
    EXPECT_EQ(res.exit_status, 5u);
    EXPECT_EQ(out.data, "line one\nline two");
    EXPECT_EQ(out.eof_calls, 1);
    EXPECT_EQ(err.data, "oops");

    // Found through PATH, run directly, with its own environment.
    Captured env_out;
    Child e({"sh", "-c", "echo \"$QOV_TEST_VALUE\""}, &env_out);
    char v[] = "QOV_TEST_VALUE=from-env";
    char *env[] = {v, nullptr};
    e.opts.env = env;
    EXPECT_EQ(e.run().error, QV_SUBPROCESS_OK);
    EXPECT_EQ(env_out.data, "from-env\n");
}

struct Feeder {
    std::vector<std::string> chunks;
    size_t next = 0;
    bstr buf = {nullptr, 0};
    int calls_with_data_left = 0;
    int calls = 0;
};

void feed(void *ctx)
{
    auto *f = (Feeder *)ctx;
    f->calls++;
    if (f->buf.len)
        f->calls_with_data_left++;
    if (f->next < f->chunks.size()) {
        std::string &c = f->chunks[f->next++];
        f->buf = bstr_from(c.data(), c.size());
    }
}

TEST(Subprocess, FeedsStandardInput)
{
    Feeder f;
    f.chunks = {"first ", std::string(200000, 'x'), " last"};
    Captured out;
    Child r({"cat"}, &out);
    r.opts.fds[1] = {0, nullptr, nullptr, feed, &f, &f.buf, -1};
    r.opts.num_fds = 2;
    auto &res = r.run();
    EXPECT_EQ(res.error, QV_SUBPROCESS_OK);
    EXPECT_EQ(out.data, "first " + std::string(200000, 'x') + " last");
    EXPECT_EQ(f.calls, 4);  // three chunks, then empty: the child sees end of file
    EXPECT_EQ(f.calls_with_data_left, 0);
}

TEST(Subprocess, SourceDescriptorsAndDevNull)
{
    char path[] = "/tmp/qov-subprocess-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Child r({"sh", "-c", "echo to-file; cat"});
    r.opts.fds[0] = {1, nullptr, nullptr, nullptr, nullptr, nullptr, fd};
    r.opts.fds[1] = {0, nullptr, nullptr, nullptr, nullptr, nullptr, -1};  // /dev/null: cat ends
    r.opts.num_fds = 2;
    EXPECT_EQ(r.run().error, QV_SUBPROCESS_OK);
    char buf[64] = {0};
    EXPECT_EQ(pread(fd, buf, sizeof(buf) - 1, 0), 8);
    EXPECT_STREQ(buf, "to-file\n");
    close(fd);
    unlink(path);
}

struct CancelOnOutput {
    Captured out;
    qv_cancel *cancel;
};

// Triggers the token once the child has shown that it runs.
void capture_then_cancel(void *ctx, char *data, size_t size)
{
    auto *c = (CancelOnOutput *)ctx;
    capture(&c->out, data, size);
    if (c->out.data.find('\n') != std::string::npos)
        qv_cancel_trigger(c->cancel);
}

TEST(Subprocess, CancelKillsTheChild)
{
    qv_time_init();
    CancelOnOutput ctx = {{}, qv_cancel_new(nullptr)};
    Child r({"sh", "-c", "echo started; exec sleep 60"});
    r.opts.fds[0] = {1, capture_then_cancel, &ctx, nullptr, nullptr, nullptr, -1};
    r.opts.num_fds = 1;
    r.opts.cancel = ctx.cancel;
    int64_t start = qv_time_ns();
    auto &res = r.run();
    EXPECT_LT(qv_time_ns() - start, INT64_C(30000000000));
    EXPECT_EQ(res.error, QV_SUBPROCESS_EKILLED_BY_US);
    EXPECT_EQ(ctx.out.data, "started\n");
    ta_free(ctx.cancel);
}

TEST(Subprocess, LoggingWrapperLogsTheCommandAndFailures)
{
    qv_time_init();
    qov_global global = {};
    qv_msg_init(&global);
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&global, 20, QV_MSGL_DEBUG, nullptr, nullptr);
    auto lines = [&] {
        std::vector<std::pair<int, std::string>> res;
        while (qv_log_buffer_entry *e = qv_msg_log_buffer_read(buffer)) {
            res.push_back({e->level, e->text});
            ta_free(e);
        }
        return res;
    };
    using Lines = std::vector<std::pair<int, std::string>>;

    Child ok({"sh", "-c", "exit 3"});
    qv_subprocess(global.log, &ok.opts, &ok.res);
    EXPECT_EQ(ok.res.error, QV_SUBPROCESS_OK);
    EXPECT_EQ(ok.res.exit_status, 3u);
    EXPECT_EQ(lines(), (Lines{{QV_MSGL_V, "Starting subprocess: [sh, -c, exit 3]\n"}}));

    Child missing({"/nonexistent/program"});
    qv_subprocess(global.log, &missing.opts, &missing.res);
    EXPECT_EQ(missing.res.error, QV_SUBPROCESS_EINIT);
    EXPECT_EQ(lines(), (Lines{{QV_MSGL_V, "Starting subprocess: [/nonexistent/program]\n"},
                              {QV_MSGL_ERR, "Subprocess failed: init\n"}}));

    // Killed on request is no error.
    CancelOnOutput ctx = {{}, qv_cancel_new(nullptr)};
    Child r({"sh", "-c", "echo started; exec sleep 60"});
    r.opts.fds[0] = {1, capture_then_cancel, &ctx, nullptr, nullptr, nullptr, -1};
    r.opts.num_fds = 1;
    r.opts.cancel = ctx.cancel;
    qv_subprocess(global.log, &r.opts, &r.res);
    EXPECT_EQ(r.res.error, QV_SUBPROCESS_EKILLED_BY_US);
    EXPECT_EQ(lines(), (Lines{{QV_MSGL_V, "Starting subprocess: [sh, -c, echo started; exec sleep 60]\n"},
                              {QV_MSGL_V, "Subprocess failed: killed\n"}}));
    ta_free(ctx.cancel);

    // Killed by someone else.
    Child sig({"sh", "-c", "kill -9 $$"});
    qv_subprocess(global.log, &sig.opts, &sig.res);
    EXPECT_EQ(sig.res.error, QV_SUBPROCESS_EGENERIC);
    EXPECT_EQ(lines().back(), (std::pair<int, std::string>{QV_MSGL_ERR, "Subprocess failed: unknown\n"}));

    qv_msg_log_buffer_destroy(buffer);
    qv_msg_uninit(&global);
}

TEST(Subprocess, DetachedStartDoesNotWait)
{
    qv_time_init();
    qov_test::TempDir dir("qov-detach");
    ASSERT_FALSE(dir.path.empty());
    std::string marker = dir / "done";
    Child r({"sh", "-c", "sleep 1; echo done > '" + marker + "'"});
    r.opts.detach = true;
    int64_t start = qv_time_ns();
    auto &res = r.run();
    EXPECT_EQ(res.error, QV_SUBPROCESS_OK);
    struct stat st;
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "the runner waited for the detached program";
    // The program really runs on its own and finishes later.
    while (stat(marker.c_str(), &st) != 0 && qv_time_ns() - start < INT64_C(30000000000))
        qv_sleep_ns(50000000);
    EXPECT_EQ(stat(marker.c_str(), &st), 0);
}

void both_callbacks()
{
    Captured c;
    Child r({"true"}, &c);
    r.opts.fds[0].on_write = [](void *) {};
    r.run();
}

TEST(SubprocessDeathTest, ReadAndWriteOnOneDescriptorStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(both_callbacks(),
                 "Assertion `!\\(opts->fds\\[n\\].on_read && opts->fds\\[n\\].on_write\\)' failed.");
}

}  // namespace

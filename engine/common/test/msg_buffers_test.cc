// Log buffers, early buffers, the log file and the statistics file.
#include <gtest/gtest.h>
#include <regex>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"
#include "test/support/temp_dir.h"

namespace {

using Entry = qov_test::LogEntry;
using qov_test::drain_log;

Entry overflow(int skipped)
{
    return {"overflow", 0, "log message buffer overflow: " + std::to_string(skipped) + " messages skipped\n"};
}

std::vector<Entry> numbered(const char *prefix, int from, int to)
{
    std::vector<Entry> res;
    for (int n = from; n < to; n++)
        res.push_back({prefix, QV_MSGL_INFO, "line " + std::to_string(n) + "\n"});
    return res;
}

std::vector<Entry> concat(std::vector<Entry> a, const std::vector<Entry> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Logging {
    qov_global global = {};
    QVOpts opts = {};
    qv_log *log = nullptr;
    qov_test::TempDir tmp{"qov-msg"};
    std::string dir = tmp.path;

    Logging()
    {
        qv_time_init();
        qv_msg_init(&global);
        log = qv_log_new(global.log, global.log, "cplayer");
    }
    ~Logging()
    {
        if (global.log)
            qv_msg_uninit(&global);
    }
    void apply() { qv_msg_update_msglevels(&global, &opts); }
    void lines(int from, int to)
    {
        for (int n = from; n < to; n++)
            qv_msg(log, QV_MSGL_INFO, "line %d\n", n);
    }
    std::string path(const char *name) { return dir + "/" + name; }
    void shutdown()
    {
        qv_msg_uninit(&global);
    }
};

using qrb_test::read_file;

void count_wakeup(void *ctx)
{
    ++*(int *)ctx;
}

TEST(LogBuffers, OverflowNoticeThenTheNewestLines)
{
    Logging l;
    int wakeups = 0;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&l.global, 3, QV_MSGL_INFO, count_wakeup, &wakeups);
    l.lines(0, 5);
    EXPECT_EQ(wakeups, 5);
    EXPECT_EQ(drain_log(buffer), concat({overflow(2)}, numbered("cplayer", 2, 5)));
    l.lines(5, 6);
    EXPECT_EQ(drain_log(buffer), numbered("cplayer", 5, 6));
    qv_msg_log_buffer_destroy(buffer);
    qv_msg_log_buffer_destroy(nullptr);
}

TEST(LogBuffers, SilentBuffersKeepCollectingWithoutWakeups)
{
    Logging l;
    int wakeups = 0;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&l.global, 3, QV_MSGL_INFO, count_wakeup, &wakeups);
    qv_msg_log_buffer_set_silent(buffer, true);
    l.lines(0, 4);
    EXPECT_EQ(wakeups, 0);
    EXPECT_EQ(qv_msg_log_buffer_read(buffer), nullptr);
    qv_msg_log_buffer_set_silent(buffer, false);
    EXPECT_EQ(drain_log(buffer), concat({overflow(1)}, numbered("cplayer", 1, 4)));
    qv_msg_log_buffer_destroy(buffer);
}

TEST(LogBuffers, LevelsFilterLinesAndRaiseHandles)
{
    Logging l;
    l.apply();
    qv_log_buffer *term = qv_msg_log_buffer_new(&l.global, 10, QV_LOG_BUFFER_LEVEL_TERMINAL, nullptr, nullptr);
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATUS);
    qv_log_buffer *warn = qv_msg_log_buffer_new(&l.global, 10, QV_MSGL_WARN, nullptr, nullptr);
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATUS);
    qv_log_buffer *trace = qv_msg_log_buffer_new(&l.global, 10, QV_MSGL_TRACE, nullptr, nullptr);
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_TRACE);

    qv_msg(l.log, QV_MSGL_ERR, "e\n");
    qv_msg(l.log, QV_MSGL_INFO, "i\n");
    qv_msg(l.log, QV_MSGL_TRACE, "t\n");
    qv_msg(l.log, QV_MSGL_STATS, "s\n"); // only for the statistics file
    EXPECT_EQ(drain_log(warn), (std::vector<Entry>{{"cplayer", QV_MSGL_ERR, "e\n"}}));
    EXPECT_EQ(drain_log(term), (std::vector<Entry>{{"cplayer", QV_MSGL_ERR, "e\n"}, {"cplayer", QV_MSGL_INFO, "i\n"}}));
    EXPECT_EQ(drain_log(trace).size(), 3u);

    qv_msg_log_buffer_destroy(trace);
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATUS);
    // The file pseudo-level follows the terminal level but wants debug at least.
    qv_log_buffer *file = qv_msg_log_buffer_new(&l.global, 10, QV_LOG_BUFFER_LEVEL_FILE, nullptr, nullptr);
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_DEBUG);
    qv_msg(l.log, QV_MSGL_DEBUG, "d\n");
    EXPECT_EQ(drain_log(file), (std::vector<Entry>{{"cplayer", QV_MSGL_DEBUG, "d\n"}}));
    EXPECT_EQ(drain_log(term).size(), 0u);
    qv_msg_log_buffer_destroy(file);
    qv_msg_log_buffer_destroy(warn);
    qv_msg_log_buffer_destroy(term);
}

TEST(LogBuffers, EarlyBuffersAreTakenOverAndResized)
{
    struct Case {
        int logged;
        int capacity;
        std::vector<Entry> expected;
    } cases[] = {
        // More than 100 kept back: the notice, then the 100 newest.
        {150, 1000, concat({overflow(50)}, numbered("cplayer", 50, 150))},
        // A smaller consumer keeps only its newest lines.
        {150, 10, concat({overflow(140)}, numbered("cplayer", 140, 150))},
        {30, 10, concat({overflow(20)}, numbered("cplayer", 20, 30))},
        // Growing an unwrapped ring keeps everything, and later lines fit too.
        {30, 200, numbered("cplayer", 0, 30)},
    };
    for (const Case &c : cases) {
        Logging l;
        qv_msg_set_early_logging(&l.global, true);
        l.lines(0, c.logged);
        qv_log_buffer *buffer =
            qv_msg_log_buffer_new(&l.global, c.capacity, QV_LOG_BUFFER_LEVEL_TERMINAL, nullptr, nullptr);
        EXPECT_EQ(drain_log(buffer), c.expected) << c.logged << " " << c.capacity;
        // The buffer stays registered and goes on collecting.
        l.lines(c.logged, c.logged + 5);
        EXPECT_EQ(drain_log(buffer), numbered("cplayer", c.logged, c.logged + 5));
        // A second terminal consumer gets a buffer of its own.
        qv_log_buffer *second =
            qv_msg_log_buffer_new(&l.global, 5, QV_LOG_BUFFER_LEVEL_TERMINAL, nullptr, nullptr);
        EXPECT_EQ(qv_msg_log_buffer_read(second), nullptr);
        qv_msg_log_buffer_destroy(second);
        qv_msg_log_buffer_destroy(buffer);
        qv_msg_set_early_logging(&l.global, false);
    }
}

TEST(LogFile, LineFormatWithEarlyLinesAtTimeZero)
{
    Logging l;
    qv_msg_set_early_logging(&l.global, true);
    qv_msg(l.log, QV_MSGL_INFO, "early\n");
    qv_msg(l.log, QV_MSGL_DEBUG, "debug\n");
    qv_msg(l.log, QV_MSGL_TRACE, "trace is not kept\n");
    std::string path = l.path("log.txt");
    l.opts.log_file = (char *)path.c_str();
    l.apply();
    EXPECT_TRUE(qv_msg_has_log_file(&l.global));
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_DEBUG);
    qv_msg(l.log, QV_MSGL_WARN, "later\n");
    qv_msg(qv_log_new(l.log, l.log, "/ao"), QV_MSGL_STATUS, "status\n");
    qv_msg(l.log, QV_MSGL_TRACE, "trace\n");
    l.shutdown();

    std::string text = read_file(path);
    std::regex format("\\[   0\\.000\\]\\[i\\]\\[cplayer\\] early\n"
                      "\\[   0\\.000\\]\\[d\\]\\[cplayer\\] debug\n"
                      "\\[ *[0-9]+\\.[0-9]{3}\\]\\[w\\]\\[cplayer\\] later\n");
    EXPECT_TRUE(std::regex_match(text, format)) << text;
}

TEST(LogFile, SamePathIsNotReopenedAndEmptyCloses)
{
    Logging l;
    std::string path = l.path("log.txt");
    l.opts.log_file = (char *)path.c_str();
    l.apply();
    qv_msg(l.log, QV_MSGL_INFO, "one\n");
    l.apply();
    qv_msg(l.log, QV_MSGL_INFO, "two\n");
    l.opts.log_file = (char *)"";
    l.apply();
    EXPECT_FALSE(qv_msg_has_log_file(&l.global));
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATUS);
    qv_msg(l.log, QV_MSGL_INFO, "three\n");
    std::string text = read_file(path);
    EXPECT_NE(text.find("one\n"), std::string::npos) << text;
    EXPECT_NE(text.find("two\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("three"), std::string::npos) << text;

    // A new path truncates what is there.
    l.opts.log_file = (char *)path.c_str();
    l.apply();
    qv_msg(l.log, QV_MSGL_INFO, "four\n");
    l.shutdown();
    text = read_file(path);
    EXPECT_EQ(text.find("one"), std::string::npos) << text;
    EXPECT_NE(text.find("four\n"), std::string::npos) << text;
}

TEST(LogFile, PathsGoThroughUserPathExpansion)
{
    Logging l;
    l.global.configdir = (char *)l.dir.c_str();
    l.opts.log_file = (char *)"~~/from-config-dir.log";
    l.apply();
    qv_msg(l.log, QV_MSGL_INFO, "here\n");
    l.shutdown();
    EXPECT_NE(read_file(l.path("from-config-dir.log")).find("here\n"), std::string::npos);
}

TEST(LogFile, WritersWaitInsteadOfDroppingLines)
{
    Logging l;
    std::string path = l.path("log.txt");
    l.opts.log_file = (char *)path.c_str();
    l.apply();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        threads.emplace_back([&l, t] {
            qv_log *log = qv_log_new(nullptr, l.log, ("t" + std::to_string(t)).c_str());
            for (int n = 0; n < 500; n++)
                qv_msg(log, QV_MSGL_DEBUG, "%d\n", n);
            ta_free(log);
        });
    }
    for (auto &t : threads)
        t.join();
    l.shutdown();
    std::string text = read_file(path);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 1500u);
    EXPECT_EQ(text.find("overflow"), std::string::npos);
}

TEST(LogFile, OtherFileLevelBuffersDropInsteadOfWaiting)
{
    // A consumer's buffer at the log file's level is not drained by the
    // log-file thread: when it is full, its oldest lines go, logging goes on.
    Logging l;
    std::string path = l.path("log.txt");
    l.opts.log_file = (char *)path.c_str();
    l.apply();
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&l.global, 2, QV_LOG_BUFFER_LEVEL_FILE, nullptr, nullptr);
    l.lines(0, 5);
    EXPECT_EQ(drain_log(buffer), concat({overflow(3)}, numbered("cplayer", 3, 5)));
    qv_msg_log_buffer_destroy(buffer);
    l.shutdown();
    EXPECT_NE(read_file(path).find("line 4"), std::string::npos);
}

TEST(LogFile, FilesThatCannotBeOpenedAreReported)
{
    Logging l;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&l.global, 10, QV_MSGL_ERR, nullptr, nullptr);
    std::string bad = l.path("missing/dir/x");
    l.opts.log_file = (char *)bad.c_str();
    l.opts.dump_stats = (char *)bad.c_str();
    l.apply();
    EXPECT_FALSE(qv_msg_has_log_file(&l.global));
    EXPECT_EQ(drain_log(buffer), (std::vector<Entry>{{"global", QV_MSGL_ERR, "Failed to open log file '" + bad + "'\n"},
                                                 {"global", QV_MSGL_ERR, "Failed to open stats file '" + bad + "'\n"}}));
    // Reported once, not at every update.
    l.apply();
    EXPECT_EQ(drain_log(buffer).size(), 0u);
    qv_msg_log_buffer_destroy(buffer);
}

TEST(StatsFile, LinesWithTimeAndText)
{
    Logging l;
    std::string path = l.path("stats.txt");
    l.opts.dump_stats = (char *)path.c_str();
    l.apply();
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATS);
    int64_t before = qv_time_ns();
    qv_msg(l.log, QV_MSGL_STATS, "value-a %d", 5);
    qv_msg(l.log, QV_MSGL_STATS, "event-b");
    qv_msg(l.log, QV_MSGL_INFO, "not a statistic\n");
    int64_t after = qv_time_ns();
    l.opts.dump_stats = nullptr;
    l.apply();
    EXPECT_EQ(qv_msg_level(l.log), QV_MSGL_STATUS);
    qv_msg(l.log, QV_MSGL_STATS, "after close");

    std::istringstream in(read_file(path));
    std::vector<std::string> texts;
    long long t;
    std::string rest;
    long long last = before;
    while (in >> t && std::getline(in, rest)) {
        EXPECT_GE(t, last);
        EXPECT_LE(t, after);
        last = t;
        texts.push_back(rest);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{" value-a 5", " event-b"}));
    l.shutdown();
}

}  // namespace

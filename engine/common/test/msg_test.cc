// Logging core: handle prefixes, module levels, line handling and the
// terminal output (status line, cut lines, module column) on a real
// pseudo-terminal.
#include "common/msg.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "common/global.h"
#include "common/msg_internal.h"
#include "options/options.h"
#include "osdep/test/terminal_pty.h"
#include "test/support/log_capture.h"
#include "test/support/process.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

struct LogFixture {
    qov_global global = {};
    QVOpts opts = {};
    void *ctx = nullptr;
    char *levels[16] = {};

    LogFixture()
    {
        qv_time_init();
        qv_msg_init(&global);
        ctx = ta_xnew_context(nullptr);
        apply();
    }
    ~LogFixture()
    {
        ta_free(ctx);
        qv_msg_uninit(&global);
    }
    void apply() { qv_msg_update_msglevels(&global, &opts); }
    void set_levels(const std::vector<const char *> &pairs)
    {
        for (size_t n = 0; n < pairs.size(); n++)
            levels[n] = const_cast<char *>(pairs[n]);
        levels[pairs.size()] = nullptr;
        opts.msg_levels = pairs.empty() ? nullptr : levels;
        apply();
    }
    qv_log *handle(const char *path)
    {
        // "a/b" below the top handle, one name per level of the path.
        qv_log *log = global.log;
        std::string p = path;
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find(',', start);
            if (end == std::string::npos)
                end = p.size();
            log = qv_log_new(ctx, log, p.substr(start, end - start).c_str());
            start = end + 1;
        }
        return log;
    }
};

using Entry = qov_test::LogEntry;
using qov_test::drain_log;

TEST(LogHandles, PrefixesChainTheAncestorsShortPrefixes)
{
    LogFixture f;
    struct Case {
        const char *names; // comma-separated chain below the top handle
        const char *prefix;
        const char *verbose_prefix;
    } cases[] = {
        {"cplayer", "cplayer", "cplayer"},
        {"cplayer,demux", "cplayer/demux", "cplayer/demux"},
        {"!statusline", nullptr, "statusline"},
        {"cplayer,/ao", "ao", "cplayer/ao"},
        {"cplayer,/ao,alsa", "ao/alsa", "ao/alsa"},
        {"cplayer,!osd", nullptr, "cplayer/osd"},
        {"!statusline,x", "x", "x"},
        {"/", nullptr, "global"},
        {"", nullptr, "global"},
    };
    for (const Case &c : cases) {
        qv_log *log = f.handle(c.names);
        if (c.prefix)
            EXPECT_STREQ(log->prefix, c.prefix) << c.names;
        else
            EXPECT_EQ(log->prefix, nullptr) << c.names;
        EXPECT_STREQ(log->verbose_prefix, c.verbose_prefix) << c.names;
    }
    EXPECT_EQ(f.global.log->prefix, nullptr);
    EXPECT_STREQ(f.global.log->verbose_prefix, "global");

    // Without a name a handle copies its parent's prefixes.
    qv_log *copy = qv_log_new(f.ctx, f.handle("cplayer,/ao"), nullptr);
    EXPECT_STREQ(copy->prefix, "ao");
    EXPECT_STREQ(copy->verbose_prefix, "cplayer/ao");
}

TEST(LogHandles, HandlesWithoutRootDropEverything)
{
    void *ctx = ta_xnew_context(nullptr);
    qv_log *child = qv_log_new(ctx, qv_null_log, "x");
    EXPECT_EQ(qv_msg_level(qv_null_log), -1);
    EXPECT_EQ(qv_msg_level(child), -1);
    EXPECT_EQ(qv_msg_level(nullptr), -1);
    qv_msg(child, QV_MSGL_FATAL, "dropped\n");
    qv_msg_set_max_level(child, QV_MSGL_TRACE);
    EXPECT_EQ(qv_msg_level(child), -1);
    ta_free(ctx);
}

TEST(LogLevels, NamesAndLookup)
{
    const char *names[] = {"fatal", "error", "warn", "info", "status", "v", "debug", "trace", "stats"};
    for (int n = 0; n <= QV_MSGL_MAX; n++) {
        EXPECT_STREQ(qv_log_levels[n], names[n]);
        EXPECT_EQ(qv_msg_find_level(names[n]), n);
    }
    EXPECT_EQ(qv_log_levels[QV_MSGL_MAX + 1], nullptr);
    EXPECT_EQ(qv_msg_find_level("DeBuG"), QV_MSGL_DEBUG);
    EXPECT_EQ(qv_msg_find_level("no"), -1);
    EXPECT_EQ(qv_msg_find_level(""), -1);
}

TEST(LogLevels, ModuleLevelsVerbosityAndQuiet)
{
    struct Case {
        std::vector<const char *> levels;
        int verbose;
        bool really_quiet;
        const char *handle;
        int expected;
    } cases[] = {
        {{}, 0, false, "cplayer", QV_MSGL_STATUS},
        {{}, 1, false, "cplayer", QV_MSGL_V},
        {{}, 2, false, "cplayer", QV_MSGL_DEBUG},
        {{}, 0, true, "cplayer", -1},
        {{"cplayer", "debug"}, 0, false, "cplayer", QV_MSGL_DEBUG},
        {{"cplayer", "debug"}, 0, false, "cplayer,demux", QV_MSGL_DEBUG},
        {{"cplayer", "debug"}, 0, false, "cplayerx", QV_MSGL_STATUS},
        {{"cplayer/demux", "trace"}, 0, false, "cplayer", QV_MSGL_STATUS},
        {{"cplayer/demux", "trace"}, 0, false, "cplayer,demux,mkv", QV_MSGL_TRACE},
        {{"all", "warn", "cplayer", "trace"}, 0, false, "cplayer", QV_MSGL_TRACE},
        {{"all", "warn", "cplayer", "trace"}, 0, false, "ao", QV_MSGL_WARN},
        {{"cplayer", "trace", "all", "error"}, 0, false, "cplayer", QV_MSGL_ERR},
        {{"cplayer", "no"}, 3, false, "cplayer", -1},
        // The module path counts, not the terminal prefix.
        {{"cplayer/ao", "v"}, 0, false, "cplayer,/ao", QV_MSGL_V},
        {{"global", "debug"}, 0, false, "", QV_MSGL_DEBUG},
        // Module levels apply even when really quiet.
        {{"cplayer", "info"}, 0, true, "cplayer", QV_MSGL_INFO},
    };
    for (const Case &c : cases) {
        LogFixture f;
        f.opts.verbose = c.verbose;
        f.opts.msg_really_quiet = c.really_quiet;
        f.set_levels(c.levels);
        qv_log *log = f.handle(c.handle);
        EXPECT_EQ(qv_msg_level(log), c.expected) << c.handle << " verbose " << c.verbose;
    }
}

TEST(LogLevels, CapAndSettingsChangesReachExistingHandles)
{
    LogFixture f;
    qv_log *log = f.handle("cplayer");
    EXPECT_EQ(qv_msg_level(log), QV_MSGL_STATUS);
    f.set_levels({"cplayer", "trace"});
    EXPECT_EQ(qv_msg_level(log), QV_MSGL_TRACE);
    qv_msg_set_max_level(log, QV_MSGL_WARN);
    EXPECT_EQ(qv_msg_level(log), QV_MSGL_WARN);
    qv_msg_set_max_level(log, 100);
    EXPECT_EQ(qv_msg_level(log), QV_MSGL_TRACE);
    qv_msg_set_max_level(log, -7);
    EXPECT_EQ(qv_msg_level(log), -1);
    EXPECT_FALSE(qv_msg_test(log, QV_MSGL_FATAL));
}

TEST(LogLines, PartialLinesJoinPerLevelAndMarkersAreRemoved)
{
    LogFixture f;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&f.global, 50, QV_LOG_BUFFER_LEVEL_TERMINAL,
                                                  nullptr, nullptr);
    qv_log *log = f.handle("cplayer");

    qv_msg(log, QV_MSGL_INFO, "abc");
    qv_msg(log, QV_MSGL_INFO, "def\n");
    qv_msg(log, QV_MSGL_INFO, "x");
    qv_msg(log, QV_MSGL_WARN, "def\n");
    qv_msg(log, QV_MSGL_INFO, "y\n%s", "rest");
    qv_msg(log, QV_MSGL_INFO, "\n" QV_TERM_CLIP_MARKER "cut\n");
    qv_msg(log, QV_MSGL_STATUS, "status lines stay off buffers\n");
    qv_msg(log, QV_MSGL_V, "above the level\n");
    qv_msg(qv_log_new(f.ctx, log, "/sub"), QV_MSGL_ERR, "%d\n", 42);

    std::vector<Entry> got = drain_log(buffer);
    std::vector<Entry> want = {
        {"cplayer", QV_MSGL_INFO, "abcdef\n"},
        {"cplayer", QV_MSGL_WARN, "def\n"},
        {"cplayer", QV_MSGL_INFO, "xy\n"},
        {"cplayer", QV_MSGL_INFO, "rest\n"},
        {"cplayer", QV_MSGL_INFO, "cut\n"},
        {"cplayer/sub", QV_MSGL_ERR, "42\n"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t n = 0; n < want.size(); n++) {
        EXPECT_EQ(got[n].prefix, want[n].prefix) << n;
        EXPECT_EQ(got[n].level, want[n].level) << n;
        EXPECT_EQ(got[n].text, want[n].text) << n;
    }
    qv_msg_log_buffer_destroy(buffer);
}

TEST(LogLines, FormatErrorLogsTheFormatItself)
{
    LogFixture f;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&f.global, 10, QV_MSGL_INFO, nullptr, nullptr);
    // A wide character the "C" locale cannot convert makes formatting fail.
    const wchar_t text[] = {0x4e00, 0};
    qv_msg(f.global.log, QV_MSGL_INFO, "%ls\n", text);
    std::vector<Entry> got = drain_log(buffer);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "format error: %ls\n");
    qv_msg_log_buffer_destroy(buffer);
}

TEST(LogLines, ManyThreadsLogThroughSharedHandles)
{
    LogFixture f;
    qv_log_buffer *buffer = qv_msg_log_buffer_new(&f.global, 4000, QV_MSGL_INFO, nullptr, nullptr);
    qv_log *shared = f.handle("shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 200; n++) {
                qv_msg(shared, QV_MSGL_INFO, "t%d ", t);
                qv_msg(shared, QV_MSGL_INFO, "%d\n", n);
            }
        });
    }
    for (int n = 0; n < 50; n++)
        f.set_levels(n % 2 ? std::vector<const char *>{"all", "debug"} : std::vector<const char *>{});
    for (auto &t : threads)
        t.join();
    // Partial lines of one handle are shared, so the pieces may pair up
    // across threads; but no line is lost or torn.
    std::vector<Entry> got = drain_log(buffer);
    EXPECT_EQ(got.size(), 800u);
    qv_msg_log_buffer_destroy(buffer);
}

// Terminal output, read from the master side of the helper's terminal.

std::string run_term(const std::vector<std::string> &script, int cols = 80, int rows = 24)
{
    std::vector<std::string> argv = {std::string(QRB_OUT_DIR) + "/tests/engine_msg_term"};
    argv.insert(argv.end(), script.begin(), script.end());
    qov_test::PtyChild child;
    if (!qov_test::spawn_on_pty(child, argv, cols, rows))
        return "spawn failed";
    std::string out = child.read_all_output();
    int status = child.wait();
    if (status != 0)
        return "exit status " + std::to_string(status) + ": " + out;
    return out;
}

TEST(LogTerminal, PlainAndVerbosePrefixes)
{
    EXPECT_EQ(run_term({"apply", "info:top\\n", "log=cplayer", "info:hi\\n", "log=/ao", "warn:w\\n",
                        "v:hidden\\n", "status:s\\n"}),
              "top\n[cplayer] hi\n[ao] w\n\033[?25l[ao] s\n\033[?25h\033[2K\r");
    // With verbosity and for levels above status the module path is shown.
    EXPECT_EQ(run_term({"verbose", "apply", "log=cplayer", "log=/ao", "info:a\\n", "v:b\\n"}),
              "[cplayer/ao] a\n[cplayer/ao] b\n");
    EXPECT_EQ(run_term({"title=x y"}), "\033]0;x y\a");
}

TEST(LogTerminal, StatusLineIsErasedAndRedrawnAroundMessages)
{
    // Two rows of status; an ordinary message erases both, prints above,
    // and the status comes back below; a flush leaves it and moves on.
    EXPECT_EQ(run_term({"apply", "status:a\\nb", "info:x\\n", "flush", "info:after\\n"}),
              "\033[?25la\nb"
              "\033[?25h\033[2K\r\033[A\033[Kx\n"
              "\033[?25la\nb"
              "\033[?25h\n"
              "after\n");
    // Status messages redraw in place; clear erases in place; a status text
    // wider than the terminal takes more rows.
    EXPECT_EQ(run_term({"apply", "status:one", "status:two", "clear", "info:x\\n"}),
              "\033[?25lone"
              "\033[2K\rtwo"
              "\033[?25h\033[2K\r"
              "x\n");
    EXPECT_EQ(run_term({"apply", "status:" + std::string(15, 's'), "info:x\\n"}, 10),
              "\033[?25l" + std::string(15, 's') +
                  "\033[?25h\033[2K\r\033[A\033[Kx\n"
                  "\033[?25l" +
                  std::string(15, 's') + "\033[?25h\033[2K\r\033[A\033[K");
}

TEST(LogTerminal, ClipMarkerCutsLinesToTheWidth)
{
    std::string x100(100, 'x');
    EXPECT_EQ(run_term({"apply", "info:\\m" + x100 + "\\n" + x100 + "\\n"}),
              std::string(78, 'x') + "..\n" + x100 + "\n");
    // Escapes and the newline of the cut-off part are kept.
    EXPECT_EQ(run_term({"apply", "log=cplayer", "info:\\m" + std::string(90, 'x') + "\\e[31my\\e[0m\\n"}),
              "[cplayer] " + std::string(68, 'x') + "..\033[31m\033[0m\n");
    // Wide characters are not split: 39 fit in 78 columns, the 40th does not.
    std::string wide;
    for (int n = 0; n < 45; n++)
        wide += "\xe4\xb8\x80";
    std::string wide39;
    for (int n = 0; n < 39; n++)
        wide39 += "\xe4\xb8\x80";
    EXPECT_EQ(run_term({"apply", "info:\\m" + wide + "\\n"}), wide39 + "..\n");
    // A cut status line takes one row.
    EXPECT_EQ(run_term({"apply", "status:\\m" + x100}),
              "\033[?25l" + std::string(78, 'x') + ".." + "\033[?25h\033[2K\r");
}

TEST(LogTerminal, ModuleColumnAndColours)
{
    std::string cplayer = "\033[32m";         // module colour of "cplayer"
    std::string longp = "\033[35m";           // of "averylongprefix"
    std::string info = "\033[0m", warn = "\033[33m", reset = "\033[0m";
    EXPECT_EQ(run_term({"module", "color", "apply", "log=cplayer", "info:hi\\n", "warn:w\\n", "top",
                        "log=averylongprefix", "info:x\\n", "top", "log=cplayer", "info:hi\\n"}),
              info + cplayer + "   cplayer" + reset + ": " + info + "hi\n" + reset +
                  warn + cplayer + "   cplayer" + reset + ": " + warn + "w\n" + reset +
                  info + longp + "averylongprefix" + reset + ": " + info + "x\n" + reset +
                  info + cplayer + "        cplayer" + reset + ": " + info + "hi\n" + reset);
    // Without colour the column stays; with colour but no module mode only
    // the level colours are added.
    EXPECT_EQ(run_term({"module", "apply", "log=ao", "info:a\\n"}), "        ao: a\n");
    EXPECT_EQ(run_term({"color", "apply", "log=ao", "error:e\\n"}), "\033[31m[ao] e\n\033[0m");
}

TEST(LogTerminal, StatusLineOnAPipeEndsWithNewlines)
{
    qov_test::ProcessResult res = qov_test::run_process(
        {std::string(QRB_OUT_DIR) + "/tests/engine_msg_term", "color", "apply", "status:s", "info:x\\n"});
    EXPECT_EQ(res.status, 0);
    // No escapes and no colour off a terminal; the status text stays on its line.
    EXPECT_EQ(res.out, "s\nx\ns\n");
    res = qov_test::run_process(
        {std::string(QRB_OUT_DIR) + "/tests/engine_msg_term", "stderr", "apply", "info:to stderr\\n"});
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "to stderr\n");
}

TEST(LogTerminal, ReallyQuietShowsNothingButTheCursor)
{
    EXPECT_EQ(run_term({"really-quiet", "apply", "fatal:gone\\n", "status:gone"}), "\033[?25h");
}

}  // namespace

// Input sources with threads of their own and the command lines they feed,
// dropped MIME data, auto-repeat set by a back end, and the record of fed
// events; and that no player runs such a source.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <string>
#include <vector>

#include "input/test/input_fixture.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"

namespace qov_test {
namespace {

using InputSources = InputFixture;
using Strings = std::vector<std::string>;

// What a test source does and what it saw: it feeds the texts, reports its
// set-up done (unless told to fail) and waits for its cancel.
struct SourcePlan {
    std::vector<std::string> texts;
    bool fail = false;
    char thread_name[16] = {};
    int cancels = 0, closes = 0;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool cancelled = false;
};

void source_loop(qv_input_src *src, void *ctx)
{
    SourcePlan *plan = (SourcePlan *)ctx;
    pthread_getname_np(pthread_self(), plan->thread_name, sizeof(plan->thread_name));
    src->priv = plan;
    src->cancel = [](qv_input_src *s) {
        SourcePlan *p = (SourcePlan *)s->priv;
        pthread_mutex_lock(&p->lock);
        p->cancels++;
        p->cancelled = true;
        pthread_cond_signal(&p->cond);
        pthread_mutex_unlock(&p->lock);
    };
    src->close = [](qv_input_src *s) { ((SourcePlan *)s->priv)->closes++; };
    for (const std::string &t : plan->texts)
        qv_input_src_feed_cmd_text(src, t.data(), t.size());
    if (plan->fail)
        return;
    qv_input_src_init_done(src);
    pthread_mutex_lock(&plan->lock);
    while (!plan->cancelled)
        pthread_cond_wait(&plan->cond, &plan->lock);
    pthread_mutex_unlock(&plan->lock);
}

// The queued commands as the name and the first argument when it is text.
Strings take_commands(qv_input_ctx *ictx)
{
    Strings res;
    while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
        std::string s = cmd->name;
        if (cmd->nargs > 0 && cmd->args[0].type && cmd->args[0].type->type == &m_option_type_string)
            s += std::string(" ") + cmd->args[0].v.o.str;
        res.push_back(s);
        qv_cmd_free(cmd);
    }
    return res;
}

int count_warnings(LogCapture &logs, const std::string &text)
{
    int n = 0;
    for (const LogEntry &e : logs.entries())
        n += e.level == QV_MSGL_WARN && e.text == text;
    return n;
}

TEST_F(InputSources, LinesUpToTheBufferAreQueuedLongerOnesDropped)
{
    const std::string fits = "show-text " + std::string(16383 - 10, 'a');  // 16383 bytes, with "\n" the buffer
    const std::string too_long = "show-text " + std::string(16384 - 10, 'b');
    SourcePlan plan;
    plan.texts = {"seek 5\r\n  frame-", "step\n", fits.substr(0, 9000), fits.substr(9000) + "\n",
                  too_long.substr(0, 16000), too_long.substr(16000) + "\nshow-text after\n", "cycle pause"};
    ASSERT_EQ(qv_input_add_thread_src(ictx, &plan, source_loop), 0);
    EXPECT_STREQ(plan.thread_name, "input");
    Strings got = take_commands(ictx);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "seek");
    EXPECT_EQ(got[1], "frame-step");
    EXPECT_EQ(got[2], "show-text " + std::string(16373, 'a'));
    EXPECT_EQ(got[3], "show-text after");  // the unterminated "cycle pause" waits
    EXPECT_EQ(count_warnings(logs, "Dropping overlong line.\n"), 1);
    ta_free(ictx);
    ictx = nullptr;
    EXPECT_EQ(plan.cancels, 1);
    EXPECT_EQ(plan.closes, 1);
}

TEST_F(InputSources, FailedSetUpRemovesTheSource)
{
    SourcePlan failing;
    failing.fail = true;
    EXPECT_EQ(qv_input_add_thread_src(ictx, &failing, source_loop), -1);
    EXPECT_EQ(failing.closes, 1);
    EXPECT_EQ(ictx->num_sources, 0);
}

TEST_F(InputSources, AtMostTenSourcesAllRemovedWithTheContext)
{
    std::vector<SourcePlan> plans(11);
    for (int n = 0; n < 10; n++)
        ASSERT_EQ(qv_input_add_thread_src(ictx, &plans[n], source_loop), 0) << n;
    EXPECT_EQ(qv_input_add_thread_src(ictx, &plans[10], source_loop), -1);
    EXPECT_EQ(plans[10].thread_name[0], '\0');  // never started
    ta_free(ictx);
    ictx = nullptr;
    for (int n = 0; n < 10; n++) {
        EXPECT_EQ(plans[n].cancels, 1) << n;
        EXPECT_EQ(plans[n].closes, 1) << n;
    }
}

TEST_F(InputSources, DroppedMimeDataBecomesDroppedFiles)
{
    struct Case {
        const char *type, *data;
        int score, result;
        Strings commands;
    } cases[] = {
        {"text/uri-list", "# list\r\nfile:///a.mkv\r\n\r\nhttp://x/b.mp4\n", 10, 1,
         {"loadfile file:///a.mkv", "loadfile http://x/b.mp4"}},
        {"text/plain;charset=utf-8", "/m/c.mkv", 5, 1, {"loadfile /m/c.mkv"}},
        {"text/plain", "/m/d.mkv\n/m/e.mp4\n", 4, 1, {"loadfile /m/d.mkv", "loadfile /m/e.mp4"}},
        {"text", "\n# only a comment\n", 0, 0, {}},
        {"image/png", "/m/f.png\n", -1, -1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qv_event_get_mime_type_score(ictx, c.type), c.score) << c.type;
        EXPECT_EQ(qv_event_drop_mime_data(ictx, c.type, bstr0(c.data), QV_DND_REPLACE), c.result) << c.type;
        EXPECT_EQ(take_commands(ictx), c.commands) << c.type;
    }
}

// A held key repeats after 500 ms, 10 times a second: the repeat info that
// qv_input_set_repeat_info(ictx, 10, 500) gave, not the options' 200 ms.
void expect_given_repeat(InputFixture &t)
{
    t.conf("RIGHT seek 5\n");
    t.key("RIGHT", QV_KEY_STATE_DOWN);
    EXPECT_EQ(t.take(), (Strings{"seek 5"}));
    t.advance_ms(450);  // the options' 200 ms delay has passed, the given one not
    EXPECT_EQ(t.take(), Strings{});
    t.advance_ms(60);
    EXPECT_EQ(t.take(), (Strings{"seek 5"}));
    t.advance_ms(80);  // the next is due 100 ms after the first (10 per second)
    EXPECT_EQ(t.take(), Strings{});
    t.advance_ms(20);
    EXPECT_EQ(t.take(), (Strings{"seek 5"}));
    t.key("RIGHT", QV_KEY_STATE_UP);
}

TEST_F(InputSources, RepeatInfoReplacesTheOptions)
{
    qv_input_set_repeat_info(ictx, 10, 500);
    expect_given_repeat(*this);
}

TEST_F(InputSources, RepeatInfoOutlivesAChangeOfTheInputOptions)
{
    m_config *config = m_config_new(nullptr, logs.log, &qv_opt_root);
    logs.global.config = config->shadow;
    qv_input_attach_options(ictx, &logs.global);
    qv_input_set_repeat_info(ictx, 10, 500);
    ASSERT_GE(m_config_set_option_cli(config, bstr0("input-ar-rate"), bstr0("50"), 0), 0);
    qv_input_update_opts(ictx);
    expect_given_repeat(*this);
    ta_free(ictx);
    ictx = nullptr;
    ta_free(config);
}

TEST_F(InputSources, FedEventsAreKeptOnlyWhenAskedAndBounded)
{
    auto feed = [&](int count) {
        for (int n = 0; n < count; n++) {
            qv_input_set_mouse_pos(ictx, n % 640, n % 480, false);
            qv_input_put_key(ictx, 'a');
        }
    };
    auto taken = [&] {
        int num = -1;
        ta_free(qv_input_take_events(ictx, nullptr, &num));
        return num;
    };
    feed(1000);
    EXPECT_EQ(taken(), 0);
    qv_input_record_events(ictx, true);
    feed(3);
    EXPECT_EQ(taken(), 6);
    feed(QV_INPUT_MAX_RECORDED_EVENTS);
    EXPECT_EQ(taken(), QV_INPUT_MAX_RECORDED_EVENTS);
    qv_input_record_events(ictx, false);
    feed(3);
    EXPECT_EQ(taken(), 0);
}

// The names of this process's threads.
Strings thread_names()
{
    Strings res;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(f, name))
            res.push_back(name);
    }
    if (d)
        closedir(d);
    return res;
}

TEST(InputSourcesInPlayers, NoInputThreadRuns)
{
    qov_test::TempDir dir;
    std::string file = qov_play_test::av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    qov_client_test::Player p(false);
    for (const char *opt : {"vo", "ao"})
        qov_set_option_string(p.h, opt, "null");
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *args[] = {"loadfile", file.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, args), 0);
    ASSERT_TRUE(qov_client_test::wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
    Strings names = thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "core"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "input"), names.end());
}

}  // namespace
}  // namespace qov_test

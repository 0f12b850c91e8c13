// Statistics registry: intervals, counts, timers and resets with a clock the
// test moves by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/global.h"
#include "common/stats.h"
#include "misc/node.h"
#include "common/msg.h"
#include "ta/ta.h"

namespace {

std::atomic<int64_t> fake_now{1000};
std::atomic<int64_t> fake_cpu{-1};

int64_t now_ns()
{
    return fake_now.load();
}

int64_t cpu_ns(pthread_t)
{
    return fake_cpu.load();
}

const stats_clock fake_clock = {now_ns, cpu_ns};

void advance_ms(double ms)
{
    fake_now += (int64_t)(ms * 1e6);
}

struct Entry {
    double value;
    std::string text; // "-" when the entry has no text
};

struct Registry {
    qov_global *global;
    Registry()
    {
        global = ta_xnew(nullptr, qov_global);
        global->log = qv_null_log;
        stats_global_init(global);
        stats_set_clock(global, &fake_clock);
        fake_now = 1000;
        fake_cpu = -1;
    }
    ~Registry() { ta_free(global); }

    // The report as name -> entry, and the names in report order.
    std::map<std::string, Entry> query(std::vector<std::string> *order = nullptr)
    {
        qov_node out;
        stats_global_query(global, &out);
        std::map<std::string, Entry> res;
        EXPECT_EQ(out.format, QOV_FORMAT_NODE_ARRAY);
        for (int n = 0; n < out.u.list->num; n++) {
            qov_node *m = &out.u.list->values[n];
            std::string name = node_map_get(m, "name")->u.string;
            qov_node *text = node_map_get(m, "text");
            res[name] = {node_map_get(m, "value")->u.double_, text ? text->u.string : "-"};
            if (order)
                order->push_back(name);
        }
        ta_free(out.u.list);
        return res;
    }
};

TEST(Stats, NothingIsRecordedBeforeTheFirstQuery)
{
    Registry r;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "main");
    stats_event(ctx, "ev");
    stats_value(ctx, "v", 5);
    stats_time_start(ctx, "t");
    stats_time_end(ctx, "t");
    auto first = r.query();
    EXPECT_TRUE(first.empty()); // no entries and no "poll-time" yet

    stats_event(ctx, "ev");
    stats_value(ctx, "v", 5);
    advance_ms(10);
    auto second = r.query();
    ASSERT_EQ(second.count("main/ev"), 1u);
    EXPECT_EQ(second["main/ev"].value, 1);
    EXPECT_EQ(second["main/v"].value, 5);
    EXPECT_EQ(second["main/v"].text, "-");
    EXPECT_EQ(second["poll-time"].value, 10);
    EXPECT_EQ(second["poll-time"].text, "10.000 ms");
}

TEST(Stats, EventsCountPerInterval)
{
    Registry r;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "demuxer");
    r.query();
    advance_ms(100);
    stats_event(ctx, "packets");
    stats_event(ctx, "packets");
    stats_event(ctx, "packets");
    auto a = r.query();
    EXPECT_EQ(a["demuxer/packets"].value, 3);
    EXPECT_EQ(a["poll-time"].value, 100);
    advance_ms(100);
    auto b = r.query();
    EXPECT_EQ(b["demuxer/packets"].value, 0);

    stats_size_value(ctx, "cache", 3 << 20);
    advance_ms(1);
    auto c = r.query();
    EXPECT_EQ(c["demuxer/cache"].value, 3 << 20);
    EXPECT_EQ(c["demuxer/cache"].text, "3.000 MiB");
}

TEST(Stats, TimersSumTheirSections)
{
    Registry r;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "vo");
    r.query();
    for (int n = 0; n < 2; n++) {
        stats_time_start(ctx, "render");
        advance_ms(10);
        stats_time_end(ctx, "render");
        advance_ms(15);
    }
    auto a = r.query();
    EXPECT_EQ(a["poll-time"].value, 50);
    EXPECT_EQ(a["vo/render/time"].value, 20);
    EXPECT_EQ(a["vo/render/time"].text, "20.000 ms (40.00%)");
    EXPECT_EQ(a.count("vo/render/cpu"), 0u); // no CPU figure on this platform

    // An end without a running timer changes nothing.
    stats_time_end(ctx, "render");
    advance_ms(10);
    EXPECT_EQ(r.query()["vo/render/time"].value, 0);

    // A timer still running at the query reports up to it and goes on.
    stats_time_start(ctx, "render");
    advance_ms(30);
    auto b = r.query();
    EXPECT_EQ(b["vo/render/time"].value, 30);
    advance_ms(5);
    stats_time_end(ctx, "render");
    advance_ms(5);
    EXPECT_EQ(r.query()["vo/render/time"].value, 5);
}

TEST(Stats, LongPausesResetEverythingButThreadTimes)
{
    Registry r;
    fake_cpu = 1000000;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "osd");
    stats_register_thread_cputime(ctx, "thread");
    r.query();
    stats_value(ctx, "v", 1);
    stats_size_value(ctx, "s", 1);
    stats_time_start(ctx, "t");
    fake_cpu = 3000000;
    advance_ms(3000);
    auto a = r.query();
    EXPECT_EQ(a.size(), 1u) << "only poll-time after a reset";
    EXPECT_EQ(a["poll-time"].value, 3000);

    advance_ms(100);
    fake_cpu = 7000000;
    auto b = r.query();
    ASSERT_EQ(b.count("osd/thread"), 1u);
    EXPECT_EQ(b["osd/thread"].value, 4); // 7 ms - 3 ms of CPU
    EXPECT_EQ(b["osd/thread"].text, "4.000 ms (4.00%)");
    EXPECT_EQ(b.count("osd/v"), 0u);
    EXPECT_EQ(b.count("osd/t/time"), 0u);

    stats_unregister_thread(ctx, "thread");
    advance_ms(100);
    EXPECT_EQ(r.query().count("osd/thread"), 0u);
}

TEST(Stats, CpuTimesWhenThePlatformHasThem)
{
    Registry r;
    fake_cpu = 0;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "main");
    auto first = r.query();
    stats_time_start(ctx, "work");
    advance_ms(8);
    fake_cpu = 2000000;
    stats_time_end(ctx, "work");
    advance_ms(2);
    auto a = r.query();
    EXPECT_EQ(a["main/work/cpu"].value, 2);
    EXPECT_EQ(a["main/work/cpu"].text, "2.000 ms (20.00%)");
    EXPECT_EQ(a["main/work/time"].value, 8);
}

TEST(Stats, EntriesAreSortedByFullName)
{
    Registry r;
    stats_ctx *b = stats_ctx_create(r.global, r.global, "b");
    stats_ctx *a = stats_ctx_create(r.global, r.global, "a");
    r.query();
    stats_value(b, "x", 1);
    stats_value(a, "z", 1);
    stats_value(a, "y", 1);
    advance_ms(1);
    std::vector<std::string> order;
    r.query(&order);
    EXPECT_EQ(order, (std::vector<std::string>{"poll-time", "a/y", "a/z", "b/x"}));

    // A freed context leaves the report.
    ta_free(a);
    advance_ms(1);
    order.clear();
    r.query(&order);
    EXPECT_EQ(order, (std::vector<std::string>{"poll-time", "b/x"}));
}

TEST(Stats, RecordingFromThreadsWhileQuerying)
{
    Registry r;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "main");
    r.query();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            char name[16];
            snprintf(name, sizeof(name), "ev%d", t);
            for (int n = 0; n < 1000; n++) {
                stats_event(ctx, name);
                stats_time_start(ctx, name + 1);
                stats_time_end(ctx, name + 1);
            }
        });
    }
    double total = 0;
    for (int n = 0; n < 50; n++) {
        for (auto &[name, e] : r.query()) {
            if (name.rfind("main/ev", 0) == 0)
                total += e.value;
        }
    }
    for (auto &t : threads)
        t.join();
    for (auto &[name, e] : r.query()) {
        if (name.rfind("main/ev", 0) == 0)
            total += e.value;
    }
    EXPECT_EQ(total, 4000); // every event counted exactly once
}

TEST(StatsDeathTest, Misuse)
{
    Registry r;
    stats_ctx *ctx = stats_ctx_create(r.global, r.global, "main");
    r.query();
    stats_value(ctx, std::string(31, 'n').c_str(), 1);
    EXPECT_DEATH(stats_value(ctx, std::string(32, 'n').c_str(), 1), "strcmp\\(e->name, name\\) == 0");
    EXPECT_DEATH(stats_global_init(r.global), "!global->stats");
    qov_global empty = {};
    EXPECT_DEATH(stats_ctx_create(nullptr, &empty, "x"), "base");
    EXPECT_DEATH(
        {
            stats_ctx_create(nullptr, r.global, "left");
            ta_free(r.global);
        },
        "!stats->list.head");
}

} // namespace

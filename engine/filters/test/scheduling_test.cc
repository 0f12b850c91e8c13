// The scheduler: order of pending filters, the run budget, external wakeups
// and interrupts.
#include <gtest/gtest.h>
#include <math.h>

#include <thread>

#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

struct Scheduling : ::testing::Test {
    Graph g;
    std::vector<std::string> trace;
    std::deque<Probe> probes;
    int wakeups = 0;

    qv_filter *probe(const std::string &tag)
    {
        probes.push_back(Probe{.tag = tag, .trace = &trace});
        return make_probe(g.root, &probes.back());
    }
    void SetUp() override
    {
        qv_filter_graph_set_wakeup_cb(
            g.root, [](void *ctx) { ((Scheduling *)ctx)->wakeups++; }, this);
    }
    std::vector<std::string> run()
    {
        trace.clear();
        qv_filter_graph_run(g.root);
        return trace;
    }
};

using Tags = std::vector<std::string>;

TEST_F(Scheduling, NothingPendingRunsNothingAndWakesNobody)
{
    probe("a");  // a filter without pins is not scheduled at creation
    EXPECT_FALSE(qv_filter_graph_run(g.root));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(wakeups, 0);
}

TEST_F(Scheduling, LastScheduledNormalFilterFirstHighPriorityBeforeAll)
{
    qv_filter *a = probe("a"), *b = probe("b"), *c = probe("c"), *h1 = probe("h1"), *h2 = probe("h2");
    qv_filter_set_high_priority(h1, true);
    qv_filter_set_high_priority(h2, true);
    // Scheduled in this order from inside a run.
    bool first = true;
    probes[0].on_process = [&](qv_filter *) {
        if (first)
            for (qv_filter *f : {b, h1, c, h2})
                qv_filter_internal_mark_progress(f);
        first = false;
    };
    qv_filter_mark_async_progress(a);
    // h2 was scheduled after h1 and goes to the front; the normal ones run
    // newest first.
    EXPECT_EQ(run(), (Tags{"a", "h2", "h1", "c", "b"}));
    EXPECT_EQ(wakeups, 0);  // progress marks and async progress ask nobody
}

TEST_F(Scheduling, ExternalWakeupsCoalesceUntilARunTakesThemIn)
{
    qv_filter *a = probe("a"), *b = probe("b");
    qv_filter_wakeup(a);
    qv_filter_wakeup(b);
    qv_filter_wakeup(a);
    EXPECT_EQ(wakeups, 1);
    // Taken in list order, so the last one queued runs first.
    EXPECT_EQ(run(), (Tags{"b", "a"}));
    qv_filter_wakeup(a);
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(run(), (Tags{"a"}));
}

TEST_F(Scheduling, WakeupsFromOtherThreadsReachTheRun)
{
    qv_filter *a = probe("a"), *b = probe("b");
    std::thread t1([&] {
        for (int n = 0; n < 1000; n++)
            qv_filter_wakeup(a);
    });
    std::thread t2([&] {
        for (int n = 0; n < 1000; n++)
            qv_filter_mark_async_progress(b);
    });
    int runs_a = 0, runs_b = 0;
    for (int n = 0; n < 200; n++) {
        for (const std::string &t : run())
            (t == "a" ? runs_a : runs_b)++;
    }
    t1.join();
    t2.join();
    for (const std::string &t : run())
        (t == "a" ? runs_a : runs_b)++;
    // Each filter ran at least once after its last wakeup, never more often
    // than it was woken.
    EXPECT_GE(runs_a, 1);
    EXPECT_LE(runs_a, 1000);
    EXPECT_GE(runs_b, 1);
    EXPECT_LE(runs_b, 1000);
    EXPECT_TRUE(run().empty());
}

TEST_F(Scheduling, RunBudgetZeroEndsAfterOneProcessCall)
{
    qv_filter *a = probe("a"), *b = probe("b"), *c = probe("c");
    qv_filter_graph_set_max_run_time(g.root, 0);
    for (qv_filter *f : {a, b, c})
        qv_filter_mark_async_progress(f);
    EXPECT_EQ(run(), (Tags{"c"}));
    EXPECT_EQ(wakeups, 1);  // the owner is asked to run again
    EXPECT_EQ(run(), (Tags{"b"}));
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(run(), (Tags{"a"}));
    // Nothing left: the run ends without reaching the deadline.
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(wakeups, 3);
}

TEST_F(Scheduling, RunBudgetLetsHighPriorityFiltersAtTheFrontFinish)
{
    qv_filter *a = probe("a"), *b = probe("b"), *h1 = probe("h1"), *h2 = probe("h2");
    qv_filter_set_high_priority(h1, true);
    qv_filter_set_high_priority(h2, true);
    qv_filter_graph_set_max_run_time(g.root, -5);  // counts as 0
    for (qv_filter *f : {a, b, h1, h2})
        qv_filter_mark_async_progress(f);
    EXPECT_EQ(run(), (Tags{"h2", "h1"}));
    EXPECT_EQ(wakeups, 1);
    qv_filter_graph_set_max_run_time(g.root, INFINITY);
    EXPECT_EQ(run(), (Tags{"b", "a"}));
}

TEST_F(Scheduling, InterruptStopsBeforeTheNextNormalFilter)
{
    qv_filter *a = probe("a"), *b = probe("b");
    probes[1].on_process = [&](qv_filter *) { qv_filter_graph_interrupt(g.root); };
    qv_filter_mark_async_progress(a);
    qv_filter_mark_async_progress(b);
    EXPECT_EQ(run(), (Tags{"b"}));
    EXPECT_EQ(wakeups, 1);
    probes[1].on_process = nullptr;
    EXPECT_EQ(run(), (Tags{"a"}));
    // An interrupt from another thread before a run ends the next run at once.
    std::thread([&] { qv_filter_graph_interrupt(g.root); }).join();
    qv_filter_mark_async_progress(b);
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(run(), (Tags{"b"}));
}

}  // namespace
}  // namespace qov_test

// The asynchronous frame queue: its limits, reset and resume, the notifier,
// and two graphs on two real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filters/async_queue.h"
#include "filters/test/graph_fixture.h"
#include "osdep/threads.h"
#include "osdep/timer.h"

namespace qov_test {
namespace {

// Both ends in one graph: the source feeds the input end; the owner reads
// the output end.
struct OneGraph {
    Graph g;
    std::vector<std::string> trace;
    Source src{g.root, &trace};
    qv_async_queue *queue = qv_async_queue_create();
    qv_filter *in = nullptr, *out = nullptr;
    OneGraph()
    {
        in = qv_async_queue_create_filter(g.root, QV_PIN_IN, queue);
        out = qv_async_queue_create_filter(g.root, QV_PIN_OUT, queue);
        qv_pin_connect(in->pins[0], src.out());
    }
    ~OneGraph() { ta_free(queue); }
    void run() { qv_filter_graph_run(g.root); }
    // The next frame the consumer gets, or the empty frame.
    qv_frame read() { return qv_pin_out_read(out->pins[0]); }
};

qv_frame audio(int samples, double pts)
{
    return qv_make_frame(QV_FRAME_AUDIO, counting_aframe(samples, 0, pts));
}

TEST(AsyncQueue, LimitsDecideHowMuchTheInputEndTakes)
{
    int64_t video_size = [] {
        qv_frame f = video_frame(0);
        int64_t size = qv_frame_approx_size(f);
        qv_frame_unref(&f);
        return size;
    }();
    struct Row {
        const char *name;
        qv_async_queue_config cfg;
        std::function<std::vector<qv_frame>()> frames;
        int queued;
        int64_t samples;
    };
    auto videos = [](std::vector<double> pts) {
        std::vector<qv_frame> res;
        for (double p : pts)
            res.push_back(video_frame(p));
        return res;
    };
    const Row rows[] = {
        {"default holds one frame", {}, [&] { return videos({0, 1, 2}); }, 1, 1},
        {"bytes", {.max_bytes = video_size * 5 / 2, .max_samples = 100}, [&] { return videos({0, 1, 2, 3, 4}); },
         3, 3},
        {"samples",
         {.max_bytes = INT64_MAX, .sample_unit = AQUEUE_UNIT_SAMPLES, .max_samples = 48000},
         [] { return std::vector<qv_frame>{audio(24000, 0), audio(24000, 0.5), audio(24000, 1)}; }, 2, 48000},
        {"samples: other frames count 1",
         {.max_bytes = INT64_MAX, .sample_unit = AQUEUE_UNIT_SAMPLES, .max_samples = 3},
         [&] { return videos({0, 1, 2, 3}); }, 3, 3},
        {"duration", {.max_bytes = INT64_MAX, .max_samples = 100, .max_duration = 0.25},
         [&] { return videos({0, 0.1, 0.2, 0.3, 0.4, 0.5}); }, 4, 4},
        {"duration needs pts at both ends",
         {.max_bytes = INT64_MAX, .max_samples = 100, .max_duration = 0.1},
         [&] { return videos({QV_NOPTS_VALUE, 0.5, 1, 2, QV_NOPTS_VALUE}); }, 5, 5},
        {"eof counts nothing",
         {.max_bytes = INT64_MAX, .max_samples = 2},
         [&] {
             std::vector<qv_frame> res = videos({0});
             res.push_back(QV_EOF_FRAME);
             res.push_back(video_frame(1));
             res.push_back(video_frame(2));
             return res;
         },
         3, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OneGraph t;
        qv_async_queue_set_config(t.queue, row.cfg);
        for (qv_frame f : row.frames())
            t.src.push(f);
        qv_async_queue_resume_reading(t.queue);
        t.run();
        EXPECT_EQ(qv_async_queue_get_frames(t.queue), row.queued);
        EXPECT_EQ(qv_async_queue_get_samples(t.queue), row.samples);
        // The producer is asked only for what fits.
        EXPECT_EQ(t.src.written, row.queued);
        EXPECT_EQ(qv_async_queue_is_full(t.queue), !t.src.frames.empty());
    }
}

TEST(AsyncQueue, ChangingTheUnitRecountsTheQueue)
{
    OneGraph t;
    qv_async_queue_set_config(t.queue, {.max_bytes = INT64_MAX, .sample_unit = AQUEUE_UNIT_SAMPLES,
                                        .max_samples = 48000});
    for (int n = 0; n < 4; n++)
        t.src.push(audio(24000, n * 0.5));
    qv_async_queue_resume_reading(t.queue);
    t.run();
    ASSERT_EQ(qv_async_queue_get_samples(t.queue), 48000);
    ASSERT_TRUE(qv_async_queue_is_full(t.queue));
    qv_async_queue_set_config(t.queue, {.max_bytes = INT64_MAX, .max_samples = 3});
    EXPECT_EQ(qv_async_queue_get_samples(t.queue), 2);
    EXPECT_FALSE(qv_async_queue_is_full(t.queue));
    // The new limits apply once the input end runs again.
    t.run();
    EXPECT_EQ(qv_async_queue_get_frames(t.queue), 2);
    qv_filter_wakeup(t.in);
    t.run();
    EXPECT_EQ(qv_async_queue_get_frames(t.queue), 3);
}

TEST(AsyncQueue, NothingLeavesBeforeResumeOrAfterReset)
{
    OneGraph t;
    qv_async_queue_set_config(t.queue, {.max_bytes = INT64_MAX, .max_samples = 2});
    t.src.push(video_frame(0));
    EXPECT_EQ(t.read().type, QV_FRAME_NONE);
    EXPECT_FALSE(qv_async_queue_is_active(t.queue));
    EXPECT_EQ(t.src.written, 0);  // stopped: the producer is not asked either

    // The consumer's first request after resume starts the input end.
    qv_async_queue_resume(t.queue);
    EXPECT_TRUE(qv_async_queue_is_active(t.queue));
    qv_frame f = t.read();
    ASSERT_EQ(f.type, QV_FRAME_VIDEO);
    EXPECT_EQ(frame_pts(f), 0);
    qv_frame_unref(&f);

    // The input end has asked for the next frame, which comes after a reset.
    ASSERT_TRUE(qv_pin_in_needs_data(t.src.f->ppins[0]));
    qv_async_queue_reset(t.queue);
    t.g.log.lines();
    t.src.push(video_frame(1));
    qv_filter_wakeup(t.src.f);
    t.run();
    EXPECT_EQ(t.g.log.lines(),
              (std::vector<std::string>{"debug [async_queue_in] discarding frame due to async reset\n"}));
    EXPECT_EQ(qv_async_queue_get_frames(t.queue), 0);
    EXPECT_EQ(t.read().type, QV_FRAME_NONE);

    // Both directions at once: the consumer's open request takes frame 2
    // at once, frame 3 stays queued.
    t.src.push(video_frame(2));
    t.src.push(video_frame(3));
    qv_async_queue_resume_reading(t.queue);
    t.run();
    EXPECT_EQ(qv_async_queue_get_frames(t.queue), 1);
    EXPECT_TRUE(qv_pin_out_has_data(t.out->pins[0]));
    for (double pts : {2.0, 3.0}) {
        f = t.read();
        ASSERT_EQ(f.type, QV_FRAME_VIDEO);
        EXPECT_EQ(frame_pts(f), pts);
        qv_frame_unref(&f);
    }
}

TEST(AsyncQueue, NotifierIsWokenWhenSetFullAndEmpty)
{
    OneGraph t;
    std::vector<std::string> trace;
    Probe notify{.tag = "notify", .trace = &trace};
    qv_filter *n = make_probe(t.g.root, &notify);
    qv_async_queue_set_config(t.queue, {.max_bytes = INT64_MAX, .max_samples = 2});
    t.run();
    qv_async_queue_set_notifier(t.in, n);
    t.run();
    EXPECT_EQ(trace, (std::vector<std::string>{"notify"}));  // woken at once
    trace.clear();
    qv_async_queue_set_notifier(t.in, n);  // unchanged: nobody woken
    t.run();
    EXPECT_TRUE(trace.empty());

    for (int k = 0; k < 3; k++)
        t.src.push(video_frame(k));
    qv_async_queue_resume_reading(t.queue);
    t.run();
    ASSERT_TRUE(qv_async_queue_is_full(t.queue));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "notify"), 1);  // full
    trace.clear();
    for (int k = 0; k < 3; k++) {
        qv_frame f = t.read();
        qv_frame_unref(&f);
    }
    EXPECT_EQ(qv_async_queue_get_frames(t.queue), 0);
    EXPECT_GE(std::count(trace.begin(), trace.end(), "notify"), 1);  // empty
}

TEST(AsyncQueue, EndsOutliveTheHandleAndEachOther)
{
    OneGraph t;
    qv_async_queue_set_config(t.queue, {.max_bytes = INT64_MAX, .max_samples = 4});
    qv_async_queue_resume_reading(t.queue);
    ta_free(t.queue);
    t.queue = nullptr;
    for (int k = 0; k < 3; k++)
        t.src.push(video_frame(k));
    t.run();
    qv_frame f = t.read();
    ASSERT_EQ(f.type, QV_FRAME_VIDEO);
    qv_frame_unref(&f);
    // The input end goes first; what it queued still comes out.
    ta_free(t.in);
    for (double pts : {1.0, 2.0}) {
        f = t.read();
        ASSERT_EQ(f.type, QV_FRAME_VIDEO);
        EXPECT_EQ(frame_pts(f), pts);
        qv_frame_unref(&f);
    }
    EXPECT_EQ(t.read().type, QV_FRAME_NONE);
}

// One graph per thread. Each owner sleeps on a condition on the engine's
// monotonic clock until its graph's wakeup callback signals it; a wait that
// runs into its (long) timeout is a lost wakeup.
struct Owner {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool woken = false;
    int timeouts = 0;
    Owner()
    {
        qv_mutex_init(&lock);
        qv_cond_init(&cond);
    }
    ~Owner()
    {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&lock);
    }
    static void wake(void *ctx)
    {
        Owner *o = (Owner *)ctx;
        pthread_mutex_lock(&o->lock);
        o->woken = true;
        pthread_cond_signal(&o->cond);
        pthread_mutex_unlock(&o->lock);
    }
    void attach(qv_filter *root) { qv_filter_graph_set_wakeup_cb(root, wake, this); }
    void wait()
    {
        pthread_mutex_lock(&lock);
        int64_t until = qv_time_ns_add(qv_time_ns(), 30);
        while (!woken) {
            if (qv_cond_timedwait_until(&cond, &lock, until)) {
                timeouts++;
                break;
            }
        }
        woken = false;
        pthread_mutex_unlock(&lock);
    }
};

TEST(AsyncQueue, TwoThreadsWithResetAndResume)
{
    const int total = 300, reset_after = 60;
    qv_async_queue *queue = qv_async_queue_create();
    qv_async_queue_set_config(queue, {.max_bytes = INT64_MAX, .max_samples = 4});
    qv_async_queue_resume(queue);
    Owner producer_owner, consumer_owner;
    std::atomic<bool> done{false};
    int64_t deadline = qv_time_ns_add(qv_time_ns(), 120);

    std::thread producer([&] {
        Graph g;
        producer_owner.attach(g.root);
        Source src(g.root);
        for (int k = 0; k < total; k++)
            src.push(video_frame(k));
        src.push(QV_EOF_FRAME);
        qv_filter *in = qv_async_queue_create_filter(g.root, QV_PIN_IN, queue);
        qv_pin_connect(in->pins[0], src.out());
        while (!done.load() && qv_time_ns() < deadline) {
            qv_filter_graph_run(g.root);
            producer_owner.wait();
        }
    });

    std::vector<double> before, after;
    bool eof = false, quiet_after_reset = true;
    {
        Graph g;
        consumer_owner.attach(g.root);
        qv_filter *out = qv_async_queue_create_filter(g.root, QV_PIN_OUT, queue);
        bool reset_done = false;
        while (!eof && qv_time_ns() < deadline) {
            qv_frame f = qv_pin_out_read(out->pins[0]);
            if (f.type == QV_FRAME_NONE) {
                consumer_owner.wait();
                continue;
            }
            if (f.type == QV_FRAME_EOF)
                eof = true;
            else
                (reset_done ? after : before).push_back(frame_pts(f));
            qv_frame_unref(&f);
            if (!reset_done && (int)before.size() == reset_after) {
                qv_async_queue_reset(queue);
                reset_done = true;
                // Stopped: nothing comes out, however often the consumer asks.
                for (int k = 0; k < 20; k++) {
                    qv_frame none = qv_pin_out_read(out->pins[0]);
                    quiet_after_reset &= none.type == QV_FRAME_NONE;
                    qv_frame_unref(&none);
                }
                qv_async_queue_resume(queue);
            }
        }
        done.store(true);
        Owner::wake(&producer_owner);
    }
    producer.join();
    ta_free(queue);

    EXPECT_TRUE(eof);
    EXPECT_EQ(producer_owner.timeouts, 0);
    EXPECT_EQ(consumer_owner.timeouts, 0);
    EXPECT_TRUE(quiet_after_reset);
    ASSERT_EQ((int)before.size(), reset_after);
    for (int k = 0; k < reset_after; k++)
        EXPECT_EQ(before[k], k);
    // After the reset the queued and in-flight frames are gone; the rest
    // follows in order up to the last one.
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.front(), reset_after - 1);
    EXPECT_LE(after.front(), reset_after + 6);
    for (size_t k = 1; k < after.size(); k++)
        EXPECT_EQ(after[k], after[k - 1] + 1);
    EXPECT_EQ(after.back(), total - 1);
}

}  // namespace
}  // namespace qov_test

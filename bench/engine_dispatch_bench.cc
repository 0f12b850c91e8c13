// Round trip of qv_dispatch_run to a queue whose owner is another thread,
// against the same hand-off done with a bare mutex and condition variable
// between two threads (one wake-up each way).
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "misc/dispatch.h"
#include "osdep/timer.h"
#include "ta/ta.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct owner_state {
    qv_dispatch_queue *queue;
    bool stop;         // set by a dispatched call, read by the owner
    long calls;
};

static void count_call(void *p)
{
    ((owner_state *)p)->calls++;
}

static void stop_owner(void *p)
{
    ((owner_state *)p)->stop = true;
}

// Microseconds per qv_dispatch_run round trip.
static double time_dispatch(int n)
{
    owner_state st = {qv_dispatch_create(nullptr), false, 0};
    std::thread owner([&st] {
        while (!st.stop)
            qv_dispatch_queue_process(st.queue, 1000.0);
    });
    for (int i = 0; i < 100; i++) // warm-up
        qv_dispatch_run(st.queue, count_call, &st);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        qv_dispatch_run(st.queue, count_call, &st);
    double t = seconds_since(start);
    qv_dispatch_run(st.queue, stop_owner, &st);
    owner.join();
    if (st.calls != n + 100)
        fprintf(stderr, "dispatch: %ld calls ran, expected %d\n", st.calls, n + 100);
    ta_free(st.queue);
    return t / n * 1e6;
}

// Microseconds per request/reply exchange over one mutex and condition.
static double time_condvar(int n)
{
    std::mutex lock;
    std::condition_variable cond;
    int pending = 0; // 1: a request waits for the server
    bool stop = false;
    long served = 0;
    std::thread server([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            cond.wait(l, [&] { return pending || stop; });
            if (stop)
                return;
            served++;
            pending = 0;
            cond.notify_all();
        }
    });
    auto exchange = [&] {
        std::unique_lock<std::mutex> l(lock);
        pending = 1;
        cond.notify_all();
        cond.wait(l, [&] { return !pending; });
    };
    for (int i = 0; i < 100; i++)
        exchange();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        exchange();
    double t = seconds_since(start);
    {
        std::lock_guard<std::mutex> l(lock);
        stop = true;
        cond.notify_all();
    }
    server.join();
    if (served != n + 100)
        fprintf(stderr, "condvar: %ld requests served, expected %d\n", served, n + 100);
    return t / n * 1e6;
}

int main()
{
    qv_time_init();
    const int n = 20000, rounds = 5;
    double t_dispatch = 1e9, t_condvar = 1e9;
    for (int r = 0; r < rounds; r++) {
        double d = time_dispatch(n), c = time_condvar(n);
        t_dispatch = d < t_dispatch ? d : t_dispatch;
        t_condvar = c < t_condvar ? c : t_condvar;
    }
    printf("qv_dispatch_run round trip:      %8.2f us\n", t_dispatch);
    printf("condition-variable ping-pong:    %8.2f us\n", t_condvar);
    printf("ratio dispatch / ping-pong:      %8.2f\n", t_dispatch / t_condvar);
    return 0;
}

// The client interface's event path and observation pass.
//  1. Events per second through one handle (payload-less events sent by an
//     engine thread, read with qov_wait_event) against a bare 1000-slot queue
//     with a mutex and a condition between two threads. Both run the same
//     protocol: batches of 500 events, the sender waits for each batch to be
//     read. Allocations per event are counted by interposing malloc.
//  2. One core pass (a change re-read and delivered) with 10, 100 and 1000
//     observed properties of which one changes.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "player/client.h"
#include "qov/client.h"

#include "alloc_counter.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static const int batch = 500;

// Batches of payload-less events from an engine-side thread to the handle.
static double time_client_events(qov_handle *h, int batches, double *allocs_per_event)
{
    QVContext *core = qv_client_get_core(h);
    std::atomic<long> read{0};
    std::thread sender([&] {
        for (int b = 0; b < batches; b++) {
            for (int i = 0; i < batch; i++)
                qv_client_broadcast_event(core, QOV_EVENT_SEEK, nullptr);
            while (read.load() < (long)(b + 1) * batch)
                std::this_thread::yield();
        }
    });
    long before = allocations.load();
    auto start = std::chrono::steady_clock::now();
    long n = 0;
    while (n < (long)batches * batch) {
        qov_event *ev = qov_wait_event(h, -1);
        if (ev->event_id == QOV_EVENT_SEEK)
            read.store(++n);
    }
    double t = seconds_since(start);
    sender.join();
    *allocs_per_event = (double)(allocations.load() - before) / n;
    return n / t;
}

// The same protocol over a bare ring of 1000 slots.
static double time_bare_queue(int batches)
{
    std::mutex lock;
    std::condition_variable cond;
    int ring[1000];
    int first = 0, count = 0;
    std::atomic<long> read{0};
    std::thread sender([&] {
        for (int b = 0; b < batches; b++) {
            for (int i = 0; i < batch; i++) {
                std::lock_guard<std::mutex> l(lock);
                ring[(first + count) % 1000] = 20;
                count++;
                cond.notify_one();
            }
            while (read.load() < (long)(b + 1) * batch)
                std::this_thread::yield();
        }
    });
    auto start = std::chrono::steady_clock::now();
    long n = 0, sum = 0;
    while (n < (long)batches * batch) {
        std::unique_lock<std::mutex> l(lock);
        cond.wait(l, [&] { return count > 0; });
        sum += ring[first];
        first = (first + 1) % 1000;
        count--;
        l.unlock();
        read.store(++n);
    }
    double t = seconds_since(start);
    sender.join();
    if (sum != n * 20)
        fprintf(stderr, "bare queue: wrong contents\n");
    return n / t;
}

// Microseconds per change of one property observed among n registrations.
static double time_observation(int n, int rounds)
{
    qov_handle *h = qov_create();
    qov_initialize(h);
    qov_request_event(h, QOV_EVENT_IDLE, 0);
    const char *still[] = {"osd-level", "pause", "idle", "image-display-duration", "keep-open"};
    for (int i = 0; i < n - 1; i++)
        qov_observe_property(h, 1, still[i % 5], QOV_FORMAT_STRING);
    qov_observe_property(h, 2, "osd-duration", QOV_FORMAT_INT64);
    // The initial values.
    int initial = 0;
    while (initial < n) {
        qov_event *ev = qov_wait_event(h, 5);
        if (ev->event_id == QOV_EVENT_NONE)
            break;
        initial += ev->event_id == QOV_EVENT_PROPERTY_CHANGE;
    }
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        int64_t v = 100 + r;
        qov_set_property(h, "osd-duration", QOV_FORMAT_INT64, &v);
        for (;;) {
            qov_event *ev = qov_wait_event(h, 5);
            if (ev->event_id == QOV_EVENT_NONE) {
                fprintf(stderr, "observation: no change event\n");
                break;
            }
            if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE && ev->reply_userdata == 2)
                break;
        }
    }
    double t = seconds_since(start);
    qov_terminate_destroy(h);
    return t / rounds * 1e6;
}

int main()
{
    const int batches = 400, rounds = 5;
    qov_handle *h = qov_create();
    qov_initialize(h);
    qov_request_event(h, QOV_EVENT_IDLE, 0);
    double best_client = 0, best_bare = 0, allocs = 0;
    for (int r = 0; r < rounds; r++) {
        double a;
        double c = time_client_events(h, batches, &a);
        double b = time_bare_queue(batches);
        if (c > best_client) {
            best_client = c;
            allocs = a;
        }
        best_bare = b > best_bare ? b : best_bare;
    }
    qov_terminate_destroy(h);
    printf("client events per second:        %12.0f\n", best_client);
    printf("bare queue events per second:    %12.0f\n", best_bare);
    printf("ratio client / bare queue:       %12.2f   (goal >= 0.5)\n", best_client / best_bare);
    printf("allocations per seek event:      %12.2f   (goal 0)\n", allocs);

    double us[3];
    const int counts[3] = {10, 100, 1000};
    for (int i = 0; i < 3; i++) {
        double best = 1e9;
        for (int r = 0; r < 3; r++) {
            double t = time_observation(counts[i], 200);
            best = t < best ? t : best;
        }
        us[i] = best;
        printf("one change among %4d observed:   %10.1f us\n", counts[i], us[i]);
    }
    printf("ratio 1000 / 10 observed:        %12.2f   (goal <= 2)\n", us[2] / us[0]);
    return 0;
}

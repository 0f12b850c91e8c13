// The audio output's hot paths:
// 1. ao_read_data per 512-sample call of 48 kHz stereo float from a pull
//    device callback, against a mutex-guarded memcpy of the same 4 KiB taken
//    from frames like the queued ones (ao_twin_frames; goal: at most 2x, and
//    at most 2 us at the 99th percentile);
// 2. the push thread's CPU time per second of playback on the "null" output,
//    beyond what a bare thread waking as often costs alongside it (goal:
//    below 0.1 % of one core). The wake-ups themselves are the output's: it
//    sleeps a quarter of the device buffer at a time, and on a virtual
//    machine such a bare wake-up alone can cost more than 0.1 %;
// 3. how long a device callback waits in ao_read_data while the player
//    pauses, resumes, resets and refills the queue, at the 99.9th percentile
//    and at worst, against the 512-sample period (goal: below 1 %, 107 us).
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/out/buffer_state.h"
#include "osdep/threads.h"
#include "engine_bench_env.h"
#include "test/support/ao_queue_feeder.h"

namespace {

constexpr int kPeriod = 512;

double median(const std::vector<double> &v)
{
    return bench_percentile(v, 0.5);
}

const ao_driver bench_pull = {
    .name = "benchpull",
    .description = "benchmark pull output",
    .init = [](ao *) { return 0; },
    .uninit = [](ao *) {},
    .reset = [](ao *) {},
    .start = [](ao *) {},
};

void no_wakeup(void *)
{
}

ao *open_output(BenchEngine &eng, const char *driver)
{
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    return ao_init(false, eng.global, no_wakeup, nullptr, nullptr, 0, 48000, AF_FORMAT_FLOAT, stereo, nullptr,
                   driver);
}

// Queues about samples in frames of frame_samples (1024: AAC's frame size).
void fill(ao_queue_feeder &feed, int samples, int frame_samples = 1024)
{
    for (int n = 0; n < samples; n += frame_samples)
        feed.frames.push_back(ao_silence_frame(AF_FORMAT_FLOAT, frame_samples));
    feed.run();
}

// Per-call times of ao_read_data and of the reference, in seconds.
void read_cost(BenchEngine &eng, int frame_samples)
{
    m_config_set_option_cli(eng.config, bstr0("audio-buffer"), bstr0("1"), 0);
    ao *out = open_output(eng, "benchpull");
    ao_queue_feeder feed(eng.global, out);
    std::vector<float> buf(kPeriod * 2);
    void *planes[] = {buf.data()};
    std::vector<double> reads, refs;
    ao_twin_frames ref;
    size_t bytes = buf.size() * sizeof(float);
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    for (int round = 0; round < 200; round++) {
        int queued = ref.fill(feed, AF_FORMAT_FLOAT, 48000 - frame_samples, frame_samples);
        ao_start(out);
        // Only whole reads: a short one would end playback and cost nothing.
        for (int n = 0; n < std::min(90, queued / kPeriod); n++) {
            double t0 = bench_mono_sec();
            ao_read_data(out, planes, kPeriod, 0, nullptr, true, true);
            double t1 = bench_mono_sec();
            pthread_mutex_lock(&lock);
            memcpy(buf.data(), ref.next(bytes), bytes);
            pthread_mutex_unlock(&lock);
            double t2 = bench_mono_sec();
            reads.push_back(t1 - t0);
            refs.push_back(t2 - t1);
        }
        ao_reset(out);
    }
    double ratio = median(reads) / median(refs);
    double p99 = bench_percentile(reads, 0.99);
    printf("ao_read_data, 512 samples of stereo float from %d-sample frames: median %.0f ns, p99 %.0f ns "
           "(goal <= 2000 ns: %s)\n",
           frame_samples, median(reads) * 1e9, p99 * 1e9, p99 <= 2e-6 ? "met" : "missed");
    printf("  mutex + memcpy of the same 4 KiB out of like frames: median %.0f ns; ratio %.2fx (goal <= 2x: %s)\n",
           median(refs) * 1e9, ratio, ratio <= 2 ? "met" : "missed");
    ao_uninit(out);
}

double thread_cpu(pthread_t thread)
{
    clockid_t id;
    struct timespec ts;
    if (pthread_getcpuclockid(thread, &id) || clock_gettime(id, &ts))
        return -1;
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A bare thread that only sleeps in timed condition waits of the given
// length until stopped: what the wake-ups alone cost here.
class BareWaker {
public:
    explicit BareWaker(double timeout) : timeout_(timeout)
    {
        qv_cond_init(&cond_);
        thread_ = std::thread([this] {
            double c0 = thread_cpu(pthread_self());
            pthread_mutex_lock(&lock_);
            while (!stop_)
                qv_cond_timedwait_until(&cond_, &lock_, qv_time_ns_add(qv_time_ns(), timeout_));
            pthread_mutex_unlock(&lock_);
            cpu_ = thread_cpu(pthread_self()) - c0;
        });
    }
    ~BareWaker() { pthread_cond_destroy(&cond_); }

    // Stops the thread at once; its CPU time in seconds.
    double stop()
    {
        pthread_mutex_lock(&lock_);
        stop_ = true;
        pthread_cond_signal(&cond_);
        pthread_mutex_unlock(&lock_);
        thread_.join();
        return cpu_;
    }

private:
    double timeout_;
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond_;
    bool stop_ = false;
    double cpu_ = 0;
    std::thread thread_;
};

void push_thread_cost(BenchEngine &eng)
{
    // Nine seconds, some two hundred wake-ups, so that one slow wake-up on a
    // busy machine moves the figure little.
    m_config_set_option_cli(eng.config, bstr0("audio-buffer"), bstr0("10"), 0);
    ao *out = open_output(eng, "null");
    ao_queue_feeder feed(eng.global, out);
    fill(feed, 9 * 48000);
    feed.push(QV_EOF_FRAME);
    // The bare thread runs alongside the playback, so that both meet the
    // machine in the same state.
    double timeout = (double)out->device_buffer_size / out->samplerate * 0.25;
    BareWaker bare_waker(timeout);
    double cpu0 = thread_cpu(out->buffer_state->thread), t0 = bench_mono_sec();
    ao_start(out);
    while (ao_is_playing(out))
        qv_sleep_ns(5000000);
    double cpu = thread_cpu(out->buffer_state->thread) - cpu0, wall = bench_mono_sec() - t0;
    double bare = bare_waker.stop();
    double percent = cpu / wall * 100, bare_percent = bare / wall * 100, beyond = percent - bare_percent;
    printf("push thread on \"null\": %.1f us CPU over %.2f s of playback = %.4f %% of one core\n", cpu * 1e6, wall,
           percent);
    printf("  a bare thread waking every %.1f ms alongside it: %.1f us CPU = %.4f %%; push thread / bare %.2fx\n",
           timeout * 1e3, bare * 1e6, bare_percent, cpu / bare);
    printf("  the push thread's work beyond its wake-ups: %.4f %% of one core (goal < 0.1 %%: %s)\n", beyond,
           beyond < 0.1 ? "met" : "missed");
    ao_uninit(out);
}

// A device thread calls back every 200 us while the player pauses, resumes,
// resets and refills the queue as fast as it can.
void callback_wait(BenchEngine &eng)
{
    m_config_set_option_cli(eng.config, bstr0("audio-buffer"), bstr0("0.2"), 0);
    ao *out = open_output(eng, "benchpull");
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    std::thread device([&] {
        std::vector<float> buf(kPeriod * 2);
        void *planes[] = {buf.data()};
        while (!stop) {
            double t0 = bench_mono_sec();
            ao_read_data(out, planes, kPeriod, 0, nullptr, true, true);
            waits.push_back(bench_mono_sec() - t0);
            qv_sleep_ns(200000);
        }
    });
    ao_queue_feeder feed(eng.global, out);
    double end = bench_mono_sec() + 3;
    int cycles = 0;
    while (bench_mono_sec() < end) {
        fill(feed, 9600);  // a seek: new data after the reset
        ao_start(out);
        qv_sleep_ns(1000000);
        ao_set_paused(out, true, false);
        ao_set_paused(out, false, false);
        qv_sleep_ns(1000000);
        ao_reset(out);
        cycles++;
    }
    stop = true;
    device.join();
    double period = kPeriod / 48000.0;
    double p999 = bench_percentile(waits, 0.999), worst = *std::max_element(waits.begin(), waits.end());
    printf("device callback during %d pause/reset/seek cycles (%zu calls): p99.9 %.1f us = %.3f %% of the "
           "512-sample period (goal < 1 %%: %s), worst %.1f us = %.3f %%\n",
           cycles, waits.size(), p999 * 1e6, p999 / period * 100, p999 / period < 0.01 ? "met" : "missed",
           worst * 1e6, worst / period * 100);
    ao_uninit(out);
}

} // namespace

// With an argument ("read", "push" or "wait") only that part runs.
int main(int argc, char **argv)
{
    BenchEngine eng;
    ao_driver_replace_for_test(0, &bench_pull);
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "read") {
        read_cost(eng, 1024);
        read_cost(eng, 4096);
    }
    if (only.empty() || only == "push")
        push_thread_cost(eng);
    if (only.empty() || only == "wait")
        callback_wait(eng);
    return 0;
}

// The push thread on the "null" output, with real threads: start, pause,
// resume, drain, reset and underrun, timed and untimed, and the simulated
// device's numbers and faults.
#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/test/ao_env.h"

namespace qov_test {
namespace {

// The driver's state, asked under the buffer lock like the push thread does.
qv_pcm_state driver_state(ao *ao)
{
    qv_pcm_state s;
    pthread_mutex_lock(&ao->buffer_state->lock);
    ao->driver->get_state(ao, &s);
    pthread_mutex_unlock(&ao->buffer_state->lock);
    return s;
}

void driver_write(ao *ao, int samples)
{
    pthread_mutex_lock(&ao->buffer_state->lock);
    ao->driver->write(ao, nullptr, samples);
    pthread_mutex_unlock(&ao->buffer_state->lock);
}

TEST(AoNull, DeviceNumbersAndFaults)
{
    {
        AoEnv env;
        ao *ao = env.open("null");
        ASSERT_TRUE(ao);
        EXPECT_EQ(ao->device_buffer_size, 9472);
        EXPECT_EQ(driver_state(ao).free_samples, 9472);
        driver_write(ao, 256);
        qv_pcm_state s = driver_state(ao);
        EXPECT_EQ(s.free_samples, 9216);
        EXPECT_FALSE(s.playing);  // written but not started
        ao_uninit(ao);
    }
    {
        AoEnv env;
        env.set("ao-null-broken-eof", "yes");
        env.set("ao-null-latency", "0.1");
        ao *ao = env.open("null");
        ASSERT_TRUE(ao);
        pthread_mutex_lock(&ao->buffer_state->lock);
        ao->driver->start(ao);
        pthread_mutex_unlock(&ao->buffer_state->lock);
        driver_write(ao, 480);  // held: 4800 latency + 480
        ASSERT_TRUE(eventually([&] { return driver_state(ao).queued_samples < 4800; }));
        EXPECT_DOUBLE_EQ(driver_state(ao).delay, 0.1);
        ASSERT_TRUE(eventually([&] { return driver_state(ao).queued_samples == 0; }));
        EXPECT_DOUBLE_EQ(driver_state(ao).delay, 0.1);
        ao_uninit(ao);
    }
    {
        AoEnv env;
        env.set("ao-null-broken-delay", "yes");
        ao *ao = env.open("null");
        ASSERT_TRUE(ao);
        pthread_mutex_lock(&ao->buffer_state->lock);
        ao->driver->start(ao);
        pthread_mutex_unlock(&ao->buffer_state->lock);
        driver_write(ao, 4000);
        for (int n = 0; n < 20; n++) {
            double bursts = driver_state(ao).delay / (256 / 48000.0);
            EXPECT_NEAR(bursts, nearbyint(bursts), 1e-6);
            qv_sleep_ns(2000000);
        }
        ao_uninit(ao);
    }
    {
        AoEnv env;
        env.set("ao-null-untimed", "yes");
        ao *ao = env.open("null");
        ASSERT_TRUE(ao);
        EXPECT_TRUE(ao_untimed(ao));
        driver_write(ao, 5000);
        qv_pcm_state s = driver_state(ao);
        EXPECT_EQ(s.free_samples, ao->device_buffer_size);
        EXPECT_EQ(s.queued_samples, 0);
        ao_uninit(ao);
    }
}

// Samples ao_get_delay every millisecond on its own thread. Each sample
// keeps the clock read just before and just after the call, so a sampler
// thread held up between the two on a busy machine still brackets the
// moment the delay was read.
struct DelaySample {
    double before, delay, after;
};
struct DelaySampler {
    ao *out;
    std::vector<DelaySample> samples;  // read after finish()
    std::atomic<size_t> taken{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit DelaySampler(ao *a) : out(a)
    {
        thread = std::thread([this] {
            while (!stop) {
                double before = qv_time_sec();
                double delay = ao_get_delay(out);
                samples.push_back({.before = before, .delay = delay, .after = qv_time_sec()});
                taken++;
                qv_sleep_ns(1000000);
            }
        });
    }
    // Waits for `more` samples after those taken so far.
    void wait_for(size_t more)
    {
        size_t until = taken + more;
        while (taken < until)
            qv_sleep_ns(1000000);
    }
    void finish()
    {
        stop = true;
        thread.join();
    }
};

TEST(AoPush, DelayStaysContinuousAcrossPause)
{
    AoEnv env;
    env.set("audio-buffer", "1");
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    feed.audio(24000);
    ASSERT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 24000);
    DelaySampler sampler(ao);
    ao_start(ao);
    sampler.wait_for(20);
    ao_set_paused(ao, true, false);
    double paused_delay = ao_get_delay(ao);
    sampler.wait_for(20);
    EXPECT_DOUBLE_EQ(ao_get_delay(ao), paused_delay);  // the clock stands while paused
    ao_set_paused(ao, false, false);
    sampler.wait_for(20);
    sampler.finish();
    if (env.logged("audio end or underrun\n")) {
        // The push thread was held up longer than the device's buffer lasts.
        ao_uninit(ao);
        GTEST_SKIP() << "the simulated device ran dry: this machine is too busy to keep the output fed in real time";
    }
    EXPECT_TRUE(ao_is_playing(ao));

    const double burst = 256 / 48000.0;
    ASSERT_GT(sampler.samples.size(), 10u);
    for (size_t n = 1; n < sampler.samples.size(); n++) {
        const DelaySample &s0 = sampler.samples[n - 1];
        const DelaySample &s1 = sampler.samples[n];
        // It falls at most as fast as time passes between the two reads and
        // never rises by more than a burst.
        EXPECT_LE(s0.delay - s1.delay, (s1.after - s0.before) + burst) << n;
        EXPECT_LE(s1.delay - s0.delay, burst) << n;
    }
    EXPECT_LT(sampler.samples.back().delay, 0.5);
    EXPECT_TRUE(env.problems().empty());
    ao_reset(ao);
    EXPECT_FALSE(ao_is_playing(ao));
    EXPECT_DOUBLE_EQ(ao_get_delay(ao), 0);
    EXPECT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 0);
    ao_uninit(ao);
}

TEST(AoPush, DrainEndsWithinTheQueuedDuration)
{
    AoEnv env;
    env.set("audio-buffer", "1");
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    feed.audio(14400);  // 0.3 s
    feed.eof();
    ao_start(ao);
    double start = qv_time_sec();
    ao_drain(ao);
    double took = qv_time_sec() - start;
    EXPECT_GT(took, 0.2);  // the simulated device really played it
    // Drain ended because the audio played out, not because its wait gave
    // up; the bound on the time only catches a drain that hangs, as a busy
    // machine can hold up the push thread well past the queued duration.
    EXPECT_FALSE(env.logged("drain timeout\n"));
    EXPECT_LT(took, 10.0);
    EXPECT_FALSE(ao_is_playing(ao));
    ao_uninit(ao);
}

TEST(AoPush, DrainOfAPausedOutputResetsAtOnce)
{
    AoEnv env;
    env.set("audio-buffer", "10");
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    for (int n = 0; n < 9; n++)
        feed.audio(48000);  // 9 s queued: waiting for it to play is told from resetting at once on any load
    ao_start(ao);
    ao_set_paused(ao, true, false);
    double start = qv_time_sec();
    ao_drain(ao);
    EXPECT_LT(qv_time_sec() - start, 4.5);
    EXPECT_FALSE(env.logged("drain timeout\n"));
    EXPECT_FALSE(ao_is_playing(ao));
    EXPECT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 0);
    ao_uninit(ao);
}

TEST(AoPush, UnderrunWakesThePlayerOnce)
{
    AoEnv env;
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    feed.audio(2400);  // 50 ms, no end of file
    ao_start(ao);
    ASSERT_TRUE(eventually([&] { return !ao_is_playing(ao); }));
    qv_sleep_ns(100000000);
    EXPECT_EQ(env.wakeups.load(), 1);
    EXPECT_TRUE(env.logged("audio end or underrun\n"));
    // Playing again after an underrun works like the first start.
    feed.audio(2400);
    EXPECT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 2400);
    ao_start(ao);
    ASSERT_TRUE(eventually([&] { return !ao_is_playing(ao); }));
    EXPECT_EQ(env.wakeups.load(), 2);
    ao_uninit(ao);
}

TEST(AoPush, UntimedOutputTakesDataAsFastAsItComes)
{
    AoEnv env;
    env.set("ao-null-untimed", "yes");
    env.set("audio-buffer", "10");
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    for (int n = 0; n < 9; n++)
        feed.audio(48000);  // 9 s of audio and the end of file fit the queue
    feed.eof();
    ASSERT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 432000);
    double start = qv_time_sec();
    ao_start(ao);
    ASSERT_TRUE(eventually([&] { return !ao_is_playing(ao); }));
    EXPECT_LT(qv_time_sec() - start, 5.0);
    EXPECT_EQ(qv_async_queue_get_samples(ao_get_queue(ao)), 0);
    EXPECT_EQ(env.wakeups.load(), 1);
    ao_uninit(ao);
}

TEST(AoPush, PauseBeforeStartOnlyRecordsIt)
{
    AoEnv env;
    ao *ao = env.open("null");
    ASSERT_TRUE(ao);
    ao_set_paused(ao, true, false);
    EXPECT_FALSE(ao_is_playing(ao));
    ao_set_paused(ao, false, false);
    EXPECT_TRUE(env.problems().empty());  // no illegal driver state
    EXPECT_EQ(ao_control(ao, AOCONTROL_GET_VOLUME, nullptr), CONTROL_UNKNOWN);
    ao_uninit(ao);
}

// A push device without a pause of its own: 256 samples of room at every
// ask and a constant 50 ms delay; it records whether each write was silence.
struct PushDevice {
    std::mutex lock;
    bool started = false;
    int resets = 0;
    std::vector<bool> silent_writes;
};
PushDevice device;

const ao_driver test_push = {
    .name = "testpush",
    .description = "test push output",
    .init = [](ao *ao) {
        ao->device_buffer_size = 4800;
        return 0;
    },
    .uninit = [](ao *) {},
    .reset = [](ao *) {
        std::lock_guard<std::mutex> g(device.lock);
        device.started = false;
        device.resets++;
    },
    .start = [](ao *) {
        std::lock_guard<std::mutex> g(device.lock);
        device.started = true;
    },
    .write = [](ao *, void **planes, int samples) {
        const float *d = (const float *)planes[0];
        bool silent = true;
        for (int n = 0; n < samples * 2; n++)
            silent &= d[n] == 0.0f;
        std::lock_guard<std::mutex> g(device.lock);
        device.silent_writes.push_back(silent);
        return true;
    },
    .get_state = [](ao *, qv_pcm_state *s) {
        std::lock_guard<std::mutex> g(device.lock);
        *s = {.free_samples = 256, .queued_samples = 0, .delay = 0.05, .playing = device.started};
    },
};

TEST(AoPush, DeviceWithoutPauseIsResetAndResumesWithItsDelayInSilence)
{
    RegisteredDriver reg(0, &test_push);
    {
        std::lock_guard<std::mutex> g(device.lock);
        device.started = false;
        device.resets = 0;
        device.silent_writes.clear();
    }
    AoEnv env;
    ao *ao = env.open("testpush");
    ASSERT_TRUE(ao);
    Feeder feed(ao);
    feed.audio(4000, 1);  // no sample is 0
    ao_start(ao);
    auto writes = [] {
        std::lock_guard<std::mutex> g(device.lock);
        return device.silent_writes;
    };
    ASSERT_TRUE(eventually([&] { return writes().size() >= 2; }));
    ao_set_paused(ao, true, false);
    size_t before = writes().size();
    EXPECT_EQ(device.resets, 1);
    // While paused the delay is the device's at the pause plus what is still queued.
    buffer_state *p = ao->buffer_state;
    pthread_mutex_lock(&p->lock);
    int64_t queued = qv_async_queue_get_samples(p->queue) +
                     (p->pending ? qv_aframe_get_size(p->pending) - p->pending_offset : 0);
    pthread_mutex_unlock(&p->lock);
    EXPECT_DOUBLE_EQ(ao_get_delay(ao), 0.05 + queued / 48000.0);
    ao_set_paused(ao, false, false);
    ASSERT_TRUE(eventually([&] { return writes().size() >= before + 2; }));
    ao_uninit(ao);
    std::vector<bool> w = writes();
    for (size_t n = 0; n < before; n++)
        EXPECT_FALSE(w[n]) << n;
    EXPECT_TRUE(w[before]);        // the device's delay at the pause, as silence (clamped to its room)
    EXPECT_FALSE(w[before + 1]);   // then the data goes on
}

}  // namespace
}  // namespace qov_test

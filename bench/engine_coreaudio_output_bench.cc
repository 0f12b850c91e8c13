// The CoreAudio outputs' device callbacks on the simulated audio server:
// 1. the render callback of "coreaudio" (the unit's render callback alone,
//    without the unit's conversion) and the IO procedure of
//    "coreaudio_exclusive", per 512-frame cycle, against a memcpy of the same
//    bytes out of frames like the queued ones (ao_twin_frames) plus a bare
//    call through the same kind of procedure pointer (goal: at most 3x);
// 2. how long the "coreaudio" render callback waits on the output's locks
//    while the player pauses, resumes, resets and seeks (refills), called
//    every 200 us for some ten thousand calls, at the 99.9th percentile with
//    the worst beside it, against the 512-frame period (goal: below 1 %,
//    107 us).
#include <CoreAudio/HostTime.h>
#include <sim/audio_server.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/format.h"
#include "audio/out/ao.h"
#include "engine_bench_env.h"
#include "test/support/ao_queue_feeder.h"

namespace as = sim::audio_server;

namespace {

constexpr int kPeriod = 512;

void no_wakeup(void *)
{
}

ao *open_output(BenchEngine &eng, const char *driver, const std::string &uid, int format)
{
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    return ao_init(false, eng.global, no_wakeup, nullptr, nullptr, 0, 48000, format, stereo, uid.c_str(), driver);
}

void fill(ao_queue_feeder &feed, int format, int samples)
{
    for (int n = 0; n < samples; n += 1024)
        feed.frames.push_back(ao_silence_frame(format, 1024));
    feed.run();
}

// The reference: the same bytes copied out of twins of the queued frames, and
// one call through a procedure pointer.
OSStatus bare_proc(void *, AudioUnitRenderActionFlags *, const AudioTimeStamp *, UInt32, UInt32, AudioBufferList *)
{
    return 0;
}

struct Cycle {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> list_bytes;
    AudioBufferList *list;
    AudioTimeStamp ts = {};
    explicit Cycle(size_t n) : bytes(n), list_bytes(sizeof(AudioBufferList))
    {
        list = (AudioBufferList *)list_bytes.data();
        list->mNumberBuffers = 1;
        list->mBuffers[0] = {2, (UInt32)n, bytes.data()};
        ts.mHostTime = AudioGetCurrentHostTime();
        ts.mFlags = kAudioTimeStampHostTimeValid;
    }
};

// Median cost of `call` per cycle against memcpy plus a bare call, over rounds
// that refill the queue so the callback always has samples.
template <typename Call>
void callback_cost(const char *name, ao *out, ao_queue_feeder &feed, int format, size_t bytes, Call call)
{
    Cycle c(bytes);
    ao_twin_frames ref;
    AURenderCallback volatile bare = bare_proc;
    std::vector<double> calls, refs;
    for (int round = 0; round < 100; round++) {
        ref.fill(feed, format, 48000, 1024);
        ao_start(out);
        for (int n = 0; n < 80; n++) {
            double t0 = bench_mono_sec();
            call(c);
            double t1 = bench_mono_sec();
            memcpy(c.bytes.data(), ref.next(bytes), bytes);
            bare(nullptr, nullptr, &c.ts, 0, kPeriod, c.list);
            double t2 = bench_mono_sec();
            calls.push_back(t1 - t0);
            refs.push_back(t2 - t1);
        }
        ao_reset(out);
    }
    double ratio = bench_percentile(calls, 0.5) / bench_percentile(refs, 0.5);
    printf("%s callback, 512 frames (%zu bytes): median %.0f ns; memcpy out of like frames + bare call: median %.0f ns; "
           "ratio %.2fx (goal <= 3x: %s)\n",
           name, bytes, bench_percentile(calls, 0.5) * 1e9, bench_percentile(refs, 0.5) * 1e9, ratio,
           ratio <= 3 ? "met" : "missed");
}

std::string add_device(bool compressed)
{
    std::string uid = std::string("bench-ca-") + (compressed ? "excl-" : "") + std::to_string(getpid());
    as::DeviceSpec spec{.uid = uid, .name = "Bench", .outputChannels = 2, .bufferFrames = kPeriod};
    if (compressed) {
        AudioStreamBasicDescription s16 = as::PCMFormat(48000, 2, 16, false, true), ac3 = s16;
        ac3.mFormatID = kAudioFormat60958AC3;
        spec.outputFormats = {s16, ac3};
    }
    as::AddDevice(spec);
    return uid;
}

AudioObjectID device_of(const std::string &uid)
{
    for (const as::DeviceInfo &d : as::Devices()) {
        if (d.uid == uid)
            return d.id;
    }
    return 0;
}

// The callback runs on its own thread every 200 us, so that a few seconds
// give enough calls for a 99.9th percentile, while the player pauses,
// resumes, resets and refills as fast as it can; each call's time is its
// wait. The figure is judged against the real 512-sample period.
void lock_waits(ao *out, ao_queue_feeder &feed, AURenderCallbackStruct cb)
{
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    std::thread device([&] {
        Cycle c(kPeriod * 8);
        while (!stop) {
            double t0 = bench_mono_sec();
            AudioUnitRenderActionFlags flags = 0;
            cb.inputProc(cb.inputProcRefCon, &flags, &c.ts, 0, kPeriod, c.list);
            waits.push_back(bench_mono_sec() - t0);
            qv_sleep_ns(200000);
        }
    });
    double end = bench_mono_sec() + 3;
    for (int n = 0; bench_mono_sec() < end; n++) {
        fill(feed, AF_FORMAT_FLOAT, 9600);
        ao_start(out);
        qv_sleep_ns(1000000);
        ao_set_paused(out, true, false);
        qv_sleep_ns(500000);
        ao_set_paused(out, false, false);
        qv_sleep_ns(1000000);
        ao_reset(out);  // a seek: drop what is queued, then refill
    }
    stop = true;
    device.join();
    double period = kPeriod / 48000.0, p999 = bench_percentile(waits, 0.999);
    printf("coreaudio callback while pausing, resetting and seeking: %zu calls, p99.9 %.1f us (%.3f %% of the "
           "period; goal < 1 %%: %s), worst %.1f us\n",
           waits.size(), p999 * 1e6, 100 * p999 / period, p999 < 0.01 * period ? "met" : "missed",
           bench_percentile(waits, 1.0) * 1e6);
}

void bench_coreaudio(BenchEngine &eng)
{
    std::string uid = add_device(false);
    as::FailCall("AudioOutputUnitStart", kAudio_ParamError, 1000000);  // the device must not call it too
    ao *out = open_output(eng, "coreaudio", uid, AF_FORMAT_FLOAT);
    std::vector<AURenderCallbackStruct> cbs = as::OutputUnitRenderCallbacks();
    if (!out || cbs.size() != 1) {
        printf("coreaudio: could not open\n");
        return;
    }
    ao_queue_feeder feed(eng.global, out);
    AURenderCallbackStruct cb = cbs[0];
    callback_cost("coreaudio", out, feed, AF_FORMAT_FLOAT, kPeriod * 8, [&](Cycle &c) {
        AudioUnitRenderActionFlags flags = 0;
        cb.inputProc(cb.inputProcRefCon, &flags, &c.ts, 0, kPeriod, c.list);
    });
    lock_waits(out, feed, cb);
    ao_uninit(out);
    as::ClearFailures();
    as::RemoveDevice(device_of(uid));
}

void bench_exclusive(BenchEngine &eng)
{
    std::string uid = add_device(true);
    as::FailCall("AudioDeviceStart", kAudioHardwareUnspecifiedError, 1000000);
    ao *out = open_output(eng, "coreaudio_exclusive", uid, AF_FORMAT_S_AC3);
    std::vector<as::IOProcedure> procs = as::IOProcedures(device_of(uid));
    if (!out || procs.size() != 1) {
        printf("coreaudio_exclusive: could not open\n");
        return;
    }
    ao_queue_feeder feed(eng.global, out);
    as::IOProcedure io = procs[0];
    callback_cost("coreaudio_exclusive", out, feed, AF_FORMAT_S_AC3, kPeriod * 4, [&](Cycle &c) {
        io.proc(0, &c.ts, nullptr, &c.ts, c.list, &c.ts, io.client);
    });
    ao_uninit(out);
    as::ClearFailures();
    as::RemoveDevice(device_of(uid));
}

} // namespace

int main()
{
    BenchEngine eng;
    m_config_set_option_cli(eng.config, bstr0("audio-buffer"), bstr0("1"), 0);
    bench_coreaudio(eng);
    bench_exclusive(eng);
    return 0;
}

// The demuxer front end. 1) Packets per second through the front end with
// the read-ahead thread on, from the test script demuxer, against a bare
// loop that allocates, fills and frees the same packets through the pool
// (ratio: front end time / bare time). 2) In-cache seek latency on a
// 2-hour source with a key frame every second, all in the cache: median,
// 99th percentile and worst time of a seek plus the first packet after it
// (goal: under 1 ms).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine_bench_env.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "demux/packet_pool.h"
#include "demux/test/script_demuxer.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Engine : BenchEngine {
    void set(const char *name, const char *value)
    {
        m_config_set_option_cli(config, bstr0(name), bstr0(value), 0);
    }
};

struct Source {
    std::string text;
    stream *s = nullptr;
    demuxer *d = nullptr;

    Source(Engine &e, std::string script) : text(std::move(script))
    {
        s = stream_memory_open(e.global, text.data(), (int)text.size());
        demux_open_params params = {};
        params.is_top_level = true;
        params.external_stream = s;
        d = demux_open_desc(&script_demux::desc, s, &params, nullptr, e.global);
        for (int n = 0; d && n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
    }
    ~Source()
    {
        demux_free(d);
        free_stream(s);
    }
};

// Reads every packet of both streams from the thread; the packet count.
long read_through(Source &src)
{
    Wakeup w;
    demux_set_wakeup_cb(src.d, Wakeup::cb, &w);
    demux_start_thread(src.d);
    long packets = 0;
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        uint64_t seen = w.seen();
        bool got = false;
        for (int s = 0; s < 2; s++) {
            demux_packet *pkt = nullptr;
            int r = done[s] ? -1 : demux_read_packet_async(demux_get_stream(src.d, s), &pkt);
            if (r > 0) {
                packets++;
                free_demux_packet(pkt);
                got = true;
            }
            done[s] |= r < 0;
        }
        if (!got && (!done[0] || !done[1]))
            w.wait_after(seen);
    }
    return packets;
}

// The same packets made, filled and freed through the pool, nothing else.
double bare_loop(Engine &e, const script_demux::Builder &b)
{
    demux_packet_pool *pool = demux_packet_pool_get(e.global);
    auto start = Clock::now();
    size_t n = 0;
    for (const auto &item : b.items) {
        demux_packet *dp = new_demux_packet(pool, item.size);
        memset(dp->buffer, (int)(n++ & 0xff), item.size);
        dp->pts = dp->dts = item.t;
        demux_packet *copy = demux_copy_packet(pool, dp);
        demux_packet_pool_push(pool, copy);
        demux_packet_pool_push(pool, dp);
    }
    return seconds_since(start);
}

void throughput()
{
    script_demux::Builder b;
    b.stream("video").stream("audio").video(0, 1200, 25, 1, 2000).audio(1, 0, 1200, 0.02, 300);
    double best_front = 1e9, best_bare = 1e9;
    long packets = 0;
    for (int round = 0; round < 3; round++) {
        Engine e;
        e.set("demuxer-readahead-secs", "5");
        Source src(e, b.text());
        auto start = Clock::now();
        packets = read_through(src);
        best_front = std::min(best_front, seconds_since(start));
        best_bare = std::min(best_bare, bare_loop(e, b));
    }
    printf("front end with the demux thread: %ld packets in %.1f ms (%.2f M packets/s); bare pool loop %.1f ms;"
           " ratio %.2f\n",
           packets, best_front * 1e3, packets / best_front / 1e6, best_bare * 1e3, best_front / best_bare);
}

void seek_latency()
{
    Engine e;
    e.set("demuxer-seekable-cache", "yes");
    e.set("demuxer-max-back-bytes", "4GiB");
    e.set("demuxer-max-bytes", "4GiB");
    script_demux::Builder b;
    b.stream("video").video(0, 7200, 25, 1, 16);
    Source src(e, b.text());
    sh_stream *video = demux_get_stream(src.d, 0);
    demux_packet *pkt = nullptr;
    long count = 0;
    while (demux_read_packet_async(video, &pkt) > 0) {
        free_demux_packet(pkt);
        count++;
    }
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(0, 7190);
    const int seeks = 2000;
    std::vector<double> times;
    int misses = 0;
    for (int n = 0; n < seeks; n++) {
        double target = pos(rng);
        auto start = Clock::now();
        demux_seek(src.d, target, 0);
        int r = demux_read_packet_async(video, &pkt);
        times.push_back(seconds_since(start));
        if (r <= 0 || pkt->pts > target || pkt->pts < target - 1.0)
            misses++;
        if (r > 0)
            free_demux_packet(pkt);
    }
    std::sort(times.begin(), times.end());
    double p50 = times[seeks / 2], p99 = times[seeks * 99 / 100], worst = times.back();
    int source_seeks = script_demux::counters.seeks.load();
    printf("in-cache seek on a 2-hour index (%ld packets cached): median %.1f us, p99 %.1f us, worst %.1f us"
           " (goal p99 < 1000 us) %s; source seeks %d, wrong landings %d\n",
           count, p50 * 1e6, p99 * 1e6, worst * 1e6, p99 < 1e-3 ? "ok" : "MISSED", source_seeks, misses);
}

}  // namespace

int main()
{
    throughput();
    seek_latency();
    return 0;
}

// The cost of a repeat wrap: an edit list "!qrb_repeat" over a 2-second
// H.264 + AAC clip with B-frames (made with the ffmpeg tool), read through
// the demuxer front end for 100 passes. The wrap cost is the time from the
// last packet of pass k to the first of pass k+1 (the source is sought back
// to its start there). Reported against one frame period at 60 fps
// (16.7 ms; goal: under 2 ms) and against the median time of an ordinary
// packet in the same run. Wall time on a loaded machine includes the moments
// other threads run, so the processor time of each wrap is shown too.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "engine_bench_env.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "demux/packet_pool.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace {

using Clock = std::chrono::steady_clock;

using Engine = BenchEngine;

// Time this thread spent on the processor, in milliseconds: unlike wall
// time it leaves out the moments a loaded machine gives to other threads.
double thread_cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main()
{
    qrb_test::TempDir dir("qov-repeat-bench");
    if (dir.path.empty())
        return 1;
    std::string clip = dir / "clip.mp4";
    std::string cmd = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                      "-f lavfi -i sine=duration=2:sample_rate=48000 -c:v libx264 -preset ultrafast -bf 2 -g 12 "
                      "-c:a aac " + clip;
    if (qrb_test::ffmpeg_line(cmd).status != 0) {
        fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    std::string edl = dir / "repeat.edl";
    std::ofstream(edl) << "# qov EDL v0\n!qrb_repeat\nclip.mp4,0,2\n";

    const int passes = 300;
    std::vector<double> wraps, ordinary, wraps_cpu;
    {
        Engine e;
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        demuxer *d = demux_open_url(edl.c_str(), &params, nullptr, e.global);
        if (!d) {
            fprintf(stderr, "cannot open the edit list\n");
            return 1;
        }
        for (int n = 0; n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
        double pass_start = 0;
        Clock::time_point last = Clock::now();
        double last_cpu = thread_cpu_ms();
        while (true) {
            demux_packet *dp = demux_read_any_packet(d);
            Clock::time_point now = Clock::now();
            double now_cpu = thread_cpu_ms();
            if (!dp)
                break;
            double ms = std::chrono::duration<double, std::milli>(now - last).count();
            double clip_start = dp->clip_start;
            free_demux_packet(dp);
            last = now;
            double cpu = now_cpu - last_cpu;
            last_cpu = now_cpu;
            if (clip_start > pass_start + 1) {
                pass_start = clip_start;
                wraps.push_back(ms);
                wraps_cpu.push_back(cpu);
                if ((int)std::lround(pass_start / 2) >= passes)
                    break;
            } else {
                ordinary.push_back(ms);
            }
        }
        demux_free(d);
    }
    if (wraps.size() < 10) {
        fprintf(stderr, "only %zu wraps seen\n", wraps.size());
        return 1;
    }
    const double frame_ms = 1000.0 / 60;
    double med = percentile(wraps, 0.5), p99 = percentile(wraps, 0.99);
    double worst = *std::max_element(wraps.begin(), wraps.end());
    double packet = percentile(ordinary, 0.5);
    printf("repeat wrap over %zu passes: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms; "
           "ordinary packet median %.4f ms (wrap/packet %.1fx)\n",
           wraps.size(), med, p99, worst, packet, packet > 0 ? med / packet : 0.0);
    double cpu_p99 = percentile(wraps_cpu, 0.99);
    printf("processor time of a wrap: median %.3f ms, 99th percentile %.3f ms\n", percentile(wraps_cpu, 0.5),
           cpu_p99);
    printf("against one 60 fps frame period (%.2f ms): median %.3f, worst %.3f of a period; "
           "goal under 2 ms (median wall time and 99th percentile of processor time): %s\n",
           frame_ms, med / frame_ms, worst / frame_ms, med < 2.0 && cpu_p99 < 2.0 ? "met" : "NOT met");
    return 0;
}

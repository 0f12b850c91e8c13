// Demuxing real files through the demuxer front end (libavformat demuxer,
// read-ahead thread on, defaults) against `ffmpeg -i f -c copy -f null -`
// on the same file: a 1080p H.264 mp4 and a 2160p HEVC mp4, both made with
// the ffmpeg tool first. Figure: packets per second of the front end over
// those of the ffmpeg tool (goal >= 1.0x), best of three runs each, both
// sides timed from opening the file to the last packet; a second figure
// takes the opening (the tool's process start and probing) off both sides,
// a third reads on the caller's thread without the read-ahead thread.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Engine = BenchEngine;

enum Mode { OPEN_ONLY, THREAD, NO_THREAD };

// Opens the file and reads every packet of every stream, from the
// read-ahead thread or on the caller's thread (or only opens it); the
// packet count, or -1 when the file does not open.
long demux_file(const std::string &file, Mode mode)
{
    Engine e;
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    demuxer *d = demux_open_url(file.c_str(), &params, nullptr, e.global);
    if (!d)
        return -1;
    int num = mode == OPEN_ONLY ? 0 : demux_get_num_stream(d);
    for (int n = 0; n < num; n++)
        demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
    long packets = 0;
    if (mode == NO_THREAD) {
        while (demux_packet *pkt = demux_read_any_packet(d)) {
            packets++;
            free_demux_packet(pkt);
        }
        demux_free(d);
        return packets;
    }
    Wakeup w;
    demux_set_wakeup_cb(d, Wakeup::cb, &w);
    demux_start_thread(d);
    std::vector<bool> done(num, false);
    int left = num;
    while (left > 0) {
        uint64_t seen = w.seen();
        bool got = false;
        for (int s = 0; s < num; s++) {
            if (done[s])
                continue;
            // Take what the stream has queued before turning to the next.
            demux_packet *pkt = nullptr;
            int r;
            while ((r = demux_read_packet_async(demux_get_stream(d, s), &pkt)) > 0) {
                packets++;
                free_demux_packet(pkt);
                got = true;
            }
            if (r < 0) {
                done[s] = true;
                left--;
            }
        }
        if (!got && left > 0)
            w.wait_after(seen);
    }
    demux_free(d);
    return packets;
}

bool shell(const std::string &cmd)
{
    return system(cmd.c_str()) == 0;
}

double time_tool(const std::string &args)
{
    auto start = Clock::now();
    if (!shell("ffmpeg -nostdin -v error " + args + " -f null -"))
        return -1;
    return seconds_since(start);
}

void measure(const char *what, const std::string &file)
{
    double best_front = 1e9, best_tool = 1e9, front_open = 1e9, tool_open = 1e9, unthreaded = 1e9;
    long packets = 0;
    for (int round = 0; round < 3; round++) {
        auto start = Clock::now();
        packets = demux_file(file, THREAD);
        best_front = std::min(best_front, seconds_since(start));
        start = Clock::now();
        demux_file(file, OPEN_ONLY);
        front_open = std::min(front_open, seconds_since(start));
        start = Clock::now();
        demux_file(file, NO_THREAD);
        unthreaded = std::min(unthreaded, seconds_since(start));
        double full = time_tool("-i '" + file + "' -map 0 -c copy");
        double open = time_tool("-i '" + file + "' -map 0 -c copy -frames:v 1");
        if (full < 0 || open < 0) {
            printf("%s: the ffmpeg tool failed\n", what);
            return;
        }
        best_tool = std::min(best_tool, full);
        tool_open = std::min(tool_open, open);
    }
    if (packets <= 0) {
        printf("%s: the front end did not open the file\n", what);
        return;
    }
    double ratio = best_tool / best_front; // = front end packets/s over the tool's
    printf("%s: %ld packets; front end %.1f ms (%.0f packets/s), ffmpeg -c copy -f null %.1f ms (%.0f packets/s);"
           " ratio %.2fx (goal >= 1.0x) %s\n",
           what, packets, best_front * 1e3, packets / best_front, best_tool * 1e3, packets / best_tool, ratio,
           ratio >= 1.0 ? "ok" : "MISSED");
    // The same without opening: the tool's process start and probing, and
    // the front end's open, taken off both sides.
    double net_front = best_front - front_open, net_tool = best_tool - tool_open;
    if (net_front > 0 && net_tool > 0)
        printf("%s, packets only: front end %.1f ms, ffmpeg %.1f ms; ratio %.2fx\n", what, net_front * 1e3,
               net_tool * 1e3, net_tool / net_front);
    // Read on the caller's thread: no hand-over between two threads.
    printf("%s, front end without the read-ahead thread: %.1f ms; ratio %.2fx\n", what, unthreaded * 1e3,
           best_tool / unthreaded);
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-lavf-bench");
    if (dir.path.empty()) {
        perror("mkdtemp");
        return 1;
    }
    const std::string &d = dir.path;
    std::string h264 = d + "/1080p-h264.mp4", hevc = d + "/2160p-hevc.mp4";
    std::string enc = qrb_test::kFfmpeg + std::string("-f lavfi -i ");
    // A few seconds are encoded, then repeated by stream copy into files
    // long enough that the tool's process start does not decide the figure.
    std::string loop = qrb_test::kFfmpeg + std::string("-stream_loop 24 -i ");
    bool made = shell(enc + "testsrc2=size=1920x1080:rate=30:duration=5 -f lavfi -i sine=duration=5 -c:v libx264 "
                            "-preset ultrafast -g 30 -c:a aac '" + d + "/short.mp4' && " + loop + "'" + d +
                      "/short.mp4' -c copy '" + h264 + "'") &&
                shell(enc + "testsrc2=size=3840x2160:rate=30:duration=3 -c:v libx265 -preset ultrafast "
                            "-x265-params log-level=error -g 30 -tag:v hvc1 '" + d + "/short4k.mp4' && " + loop + "'" +
                      d + "/short4k.mp4' -c copy '" + hevc + "'");
    if (made) {
        measure("1080p H.264 + AAC mp4", h264);
        measure("2160p HEVC mp4", hevc);
    } else {
        printf("could not make the test files with the ffmpeg tool\n");
    }
    return made ? 0 : 1;
}

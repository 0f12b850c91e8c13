// Demuxing real files through the demuxer front end (libavformat demuxer,
// read-ahead thread on, defaults) against `ffmpeg -i f -c copy -f null -`
// on the same file: a 1080p H.264 mp4 and a 2160p HEVC mp4, both made with
// the ffmpeg tool first. Figure: packets per second of the front end over
// those of the ffmpeg tool (goal >= 1.0x), best of three runs each, both
// sides timed from opening the file to the last packet.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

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

struct Engine {
    qov_global *global = ta_xnew(nullptr, qov_global);
    qov_global log_root = {};
    m_config *config = nullptr;

    Engine()
    {
        qv_time_init();
        qv_msg_init(&log_root);
        QVOpts opts = {};
        qv_msg_update_msglevels(&log_root, &opts);
        global->log = log_root.log;
        config = m_config_new(nullptr, global->log, &qv_opt_root);
        global->config = config->shadow;
        stats_global_init(global);
        demux_packet_pool_init(global);
    }
    ~Engine()
    {
        ta_free(global);
        ta_free(config);
        qv_msg_uninit(&log_root);
    }
};

struct Wakeup {
    std::mutex lock;
    std::condition_variable cond;
    uint64_t count = 0;
    static void cb(void *ctx)
    {
        Wakeup *w = (Wakeup *)ctx;
        std::lock_guard<std::mutex> g(w->lock);
        w->count++;
        w->cond.notify_all();
    }
};

// Opens the file and reads every packet of every stream from the thread;
// the packet count, or -1 when the file does not open.
long demux_file(const std::string &file)
{
    Engine e;
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    demuxer *d = demux_open_url(file.c_str(), &params, nullptr, e.global);
    if (!d)
        return -1;
    int num = demux_get_num_stream(d);
    for (int n = 0; n < num; n++)
        demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
    Wakeup w;
    demux_set_wakeup_cb(d, Wakeup::cb, &w);
    demux_start_thread(d);
    std::vector<bool> done(num, false);
    long packets = 0;
    int left = num;
    while (left > 0) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(w.lock);
            seen = w.count;
        }
        bool got = false;
        for (int s = 0; s < num; s++) {
            if (done[s])
                continue;
            demux_packet *pkt = nullptr;
            int r = demux_read_packet_async(demux_get_stream(d, s), &pkt);
            if (r > 0) {
                packets++;
                free_demux_packet(pkt);
                got = true;
            } else if (r < 0) {
                done[s] = true;
                left--;
            }
        }
        if (!got && left > 0) {
            std::unique_lock<std::mutex> g(w.lock);
            w.cond.wait_for(g, std::chrono::milliseconds(5), [&] { return w.count != seen; });
        }
    }
    demux_free(d);
    return packets;
}

bool shell(const std::string &cmd)
{
    return system(cmd.c_str()) == 0;
}

void measure(const char *what, const std::string &file, double *ratio_out)
{
    double best_front = 1e9, best_tool = 1e9;
    long packets = 0;
    for (int round = 0; round < 3; round++) {
        auto start = Clock::now();
        packets = demux_file(file);
        best_front = std::min(best_front, seconds_since(start));
        start = Clock::now();
        if (!shell("ffmpeg -nostdin -v error -i '" + file + "' -map 0 -c copy -f null -")) {
            printf("%s: the ffmpeg tool failed\n", what);
            return;
        }
        best_tool = std::min(best_tool, seconds_since(start));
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
    *ratio_out = ratio;
}

} // namespace

int main()
{
    char dir[] = "/tmp/qov-lavf-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    std::string d = dir;
    std::string h264 = d + "/1080p-h264.mp4", hevc = d + "/2160p-hevc.mp4";
    std::string enc = "ffmpeg -nostdin -v error -y -f lavfi -i ";
    bool made = shell(enc + "testsrc2=size=1920x1080:rate=30:duration=8 -f lavfi -i sine=duration=8 -c:v libx264 "
                            "-preset ultrafast -g 30 -c:a aac '" + h264 + "'") &&
                shell(enc + "testsrc2=size=3840x2160:rate=30:duration=3 -c:v libx265 -preset ultrafast "
                            "-x265-params log-level=error -g 30 -tag:v hvc1 '" + hevc + "'");
    double r1 = 0, r2 = 0;
    if (made) {
        measure("1080p H.264 + AAC mp4", h264, &r1);
        measure("2160p HEVC mp4", hevc, &r2);
    } else {
        printf("could not make the test files with the ffmpeg tool\n");
    }
    shell("rm -rf '" + d + "'");
    return made ? 0 : 1;
}

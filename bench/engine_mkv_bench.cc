// The engine's Matroska demuxer against libavformat's on the same 4K file
// (H.264 and AAC, made by the ffmpeg tool), both through the demuxer front
// end reading every packet: packets per second of each and their ratio
// (goal: mkv / lavf >= 1.0). The best of several alternating rounds counts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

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
#include "ta/ta.h"

namespace {

using Clock = std::chrono::steady_clock;

using Engine = BenchEngine;

// Packets per second reading the whole file with the named demuxer; 0 on failure.
double packets_per_second(Engine &e, const std::string &path, const char *format, long *count)
{
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = 4;
    params.force_format = (char *)format;
    auto start = Clock::now();
    demuxer *d = demux_open_url(path.c_str(), &params, nullptr, e.global);
    if (!d)
        return 0;
    for (int n = 0; n < demux_get_num_stream(d); n++)
        demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
    long packets = 0;
    while (demux_packet *dp = demux_read_any_packet(d)) {
        packets++;
        free_demux_packet(dp);
    }
    demux_free(d);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    *count = packets;
    return packets / secs;
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-mkv-bench");
    if (dir.path.empty())
        return 1;
    std::string path = dir / "4k.mkv";
    std::string cmd = "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=10 "
                      "-f lavfi -i sine=duration=10:sample_rate=48000 -c:v libx264 -preset ultrafast -crf 35 "
                      "-g 30 -c:a aac '" + path + "'";
    if (qrb_test::ffmpeg_line(cmd).status != 0) {
        fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    Engine e;
    double best_mkv = 0, best_lavf = 0;
    long n_mkv = 0, n_lavf = 0;
    for (int round = 0; round < 7; round++) {
        double a = packets_per_second(e, path, "mkv", &n_mkv);
        double b = packets_per_second(e, path, "lavf", &n_lavf);
        best_mkv = a > best_mkv ? a : best_mkv;
        best_lavf = b > best_lavf ? b : best_lavf;
    }
    if (!best_mkv || !best_lavf || n_mkv != n_lavf) {
        fprintf(stderr, "reading failed (mkv %ld packets, lavf %ld)\n", n_mkv, n_lavf);
        return 1;
    }
    printf("mkv demuxer, 4K H.264 + AAC, %ld packets: mkv %.0f packets/s, lavf %.0f packets/s, "
           "ratio %.2fx (goal >= 1.0x)\n",
           n_mkv, best_mkv, best_lavf, best_mkv / best_lavf);
    return 0;
}

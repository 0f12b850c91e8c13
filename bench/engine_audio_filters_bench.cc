// Audio filter speed. The resampler converts 44.1 kHz stereo float to 48 kHz;
// its real-time factor (seconds of audio per second of work) is compared with
// the ffmpeg tool's `-af aresample=48000` on the same input in the same run
// (goal: ratio >= 1.0). scaletempo2 at tempo 1.5 on 48 kHz stereo is given in
// times real time.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "qrb_test/temp_dir.h"
#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "audio/filter/resampler.h"
#include "audio/filter/scaletempo2.h"
#include "audio/format.h"
#include "common/common.h"
#include "ta/ta.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Feeds prepared frames in turn and frees whatever comes out.
struct Feed {
    std::vector<qv_aframe *> frames;
    size_t next = 0;
    bool eof_sent = false, eof_out = false, failed = false;
    long out_samples = 0;
    std::deque<qv_aframe *> back;
    bool repeat = false;
    af_port port = {};

    Feed()
    {
        port = af_port{
            .ctx = this,
            .read = [](void *ctx, qv_aframe **f) { return ((Feed *)ctx)->read(f); },
            .unread = [](void *ctx, qv_aframe *f) { ((Feed *)ctx)->back.push_front(f); },
            .repeat_eof = [](void *ctx) { ((Feed *)ctx)->repeat = true; },
            .write =
                [](void *ctx, qv_aframe *f) {
                    Feed *s = (Feed *)ctx;
                    if (!f) {
                        s->eof_out = true;
                        return;
                    }
                    s->out_samples += qv_aframe_get_size(f);
                    ta_free(f);
                },
            .write_other = [](void *) {},
            .progress = [](void *) {},
            .request_input = [](void *) {},
            .failed = [](void *ctx) { ((Feed *)ctx)->failed = true; },
        };
    }

    af_port_read read(qv_aframe **f)
    {
        if (!back.empty()) {
            *f = back.front();
            back.pop_front();
            return AF_PORT_FRAME;
        }
        if (repeat || next == frames.size()) {
            repeat = false;
            return AF_PORT_EOF;
        }
        *f = qv_aframe_new_ref(frames[next++]);
        return AF_PORT_FRAME;
    }

    template <typename Step>
    void run(Step step)
    {
        while (!eof_out && !failed)
            step(&port);
    }

    ~Feed()
    {
        for (qv_aframe *f : frames)
            ta_free(f);
    }
};

std::vector<qv_aframe *> make_frames(int format, int rate, int seconds, int frame_size)
{
    std::vector<qv_aframe *> res;
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    long total = (long)rate * seconds;
    for (long pos = 0; pos < total; pos += frame_size) {
        qv_aframe *f = qv_aframe_create();
        qv_aframe_set_format(f, format);
        qv_aframe_set_chmap(f, &stereo);
        qv_aframe_set_rate(f, rate);
        qv_aframe_alloc_data(f, frame_size);
        uint8_t **d = qv_aframe_get_data_rw(f);
        for (int p = 0; p < qv_aframe_get_planes(f); p++) {
            float *s = (float *)d[p];
            int per_plane = qv_aframe_get_total_plane_samples(f);
            for (int i = 0; i < per_plane; i++) {
                long n = pos + (format == AF_FORMAT_FLOAT ? i / 2 : i);
                s[i] = 0.5f * (float)sin(2 * M_PI * 1000.0 * n / rate);
            }
        }
        qv_aframe_set_pts(f, (double)pos / rate);
        res.push_back(f);
    }
    return res;
}

// The ffmpeg tool's time for the same conversion of a raw file.
double ffmpeg_seconds(const std::string &raw)
{
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f f32le -ar 44100 -ac 2 -i " + raw +
                      " -af aresample=48000 -f f32le /dev/null";
    auto start = clock_type::now();
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "ffmpeg failed\n");
        exit(1);
    }
    return seconds_since(start);
}

void bench_resampler()
{
    const int seconds = 120;
    std::vector<qv_aframe *> frames = make_frames(AF_FORMAT_FLOAT, 44100, seconds, 1024);
    qrb_test::TempDir dir("qov-bench");
    if (dir.path.empty())
        exit(1);
    std::string raw = dir / "in.raw";
    FILE *file = fopen(raw.c_str(), "wb");
    for (qv_aframe *f : frames)
        fwrite(qv_aframe_get_data_ro(f)[0], 8, qv_aframe_get_size(f), file);
    fclose(file);

    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; round++) {
        Feed feed;
        for (qv_aframe *f : frames)
            feed.frames.push_back(qv_aframe_new_ref(f));
        qv_resampler *r = qv_resampler_create(nullptr, nullptr, nullptr);
        r->target_rate = 48000;
        auto start = clock_type::now();
        feed.run([&](af_port *port) { qv_resampler_process(r, port); });
        ours = std::min(ours, seconds_since(start));
        if (feed.failed || labs(feed.out_samples - 48000L * seconds) > 100) {
            fprintf(stderr, "resampler produced %ld samples\n", feed.out_samples);
            exit(1);
        }
        ta_free(r);
        theirs = std::min(theirs, ffmpeg_seconds(raw));
    }
    for (qv_aframe *f : frames)
        ta_free(f);
    double rtf_ours = seconds / ours, rtf_ffmpeg = seconds / theirs;
    printf("resampler 44.1->48 kHz stereo float: %.0fx real time, ffmpeg aresample %.0fx, ratio %.2f (goal >= 1.0)\n",
           rtf_ours, rtf_ffmpeg, rtf_ours / rtf_ffmpeg);
}

void bench_scaletempo2()
{
    const int seconds = 60;
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
        Feed feed;
        feed.frames = make_frames(AF_FORMAT_FLOATP, 48000, seconds, 1024);
        qv_scaletempo2_filter *st = qv_scaletempo2_filter_create(nullptr, nullptr, nullptr);
        qv_scaletempo2_filter_set_speed(st, 1.5);
        auto start = clock_type::now();
        feed.run([&](af_port *port) { qv_scaletempo2_filter_process(st, port); });
        best = std::min(best, seconds_since(start));
        if (feed.failed || labs(feed.out_samples - 48000L * seconds * 2 / 3) > 2000) {
            fprintf(stderr, "scaletempo2 produced %ld samples\n", feed.out_samples);
            exit(1);
        }
        ta_free(st);
    }
    printf("scaletempo2 tempo 1.5, 48 kHz stereo: %.0fx real time\n", seconds / best);
}

}  // namespace

int main()
{
    bench_resampler();
    bench_scaletempo2();
    return 0;
}

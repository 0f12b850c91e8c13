// Opens a script source with the read-ahead thread, lets the thread go
// idle while the input rate is still being refreshed (timed waits of about
// a second), and prints: the wall clock, the demux thread's CPU time in
// milliseconds over 2 s of idling, and how many rate refreshes it made in
// that time.
#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "demux/test/script_demuxer.h"
#include "osdep/timer.h"

static int64_t thread_cpu_ns(pthread_t thread)
{
    clockid_t id;
    struct timespec ts;
    if (pthread_getcpuclockid(thread, &id) || clock_gettime(id, &ts))
        return -1;
    return ts.tv_sec * INT64_C(1000000000) + ts.tv_nsec;
}

int main()
{
    qv_time_init();
    printf("wall %lld\n", (long long)time(nullptr));
    qov_global log_root = {};
    qv_msg_init(&log_root);
    qov_global *global = ta_xnew(nullptr, qov_global);
    global->log = qv_null_log;
    stats_global_init(global);
    demux_packet_pool_init(global);

    script_demux::Builder b;
    std::string text = b.stream("audio").audio(0, 0, 2, 0.02, 2000).text();
    stream *s = stream_memory_open(global, text.data(), (int)text.size());
    demux_open_params params = {};
    params.is_top_level = true;
    params.external_stream = s;
    demuxer *d = demux_open_desc(&script_demux::desc, s, &params, nullptr, global);
    if (!d)
        return 1;
    demuxer_select_track(d, demux_get_stream(d, 0), QV_NOPTS_VALUE, true);
    demux_start_thread(d);
    demux_start_prefetch(d);
    usleep(300 * 1000); // reading 1 s ahead is done long before

    demux_shared *in = d->in;
    int64_t cpu_start = thread_cpu_ns(in->thread);
    int refreshes = 0;
    pthread_mutex_lock(&in->lock);
    int64_t last_sample = in->rate_sample_time;
    pthread_mutex_unlock(&in->lock);
    for (int n = 0; n < 40; n++) {
        usleep(50 * 1000);
        pthread_mutex_lock(&in->lock);
        refreshes += in->rate_sample_time != last_sample;
        last_sample = in->rate_sample_time;
        pthread_mutex_unlock(&in->lock);
    }
    int64_t cpu_end = thread_cpu_ns(in->thread);
    printf("cpu_ms %lld\n", (long long)((cpu_end - cpu_start) / 1000000));
    printf("refreshes %d\n", refreshes);

    demux_free(d);
    free_stream(s);
    ta_free(global);
    qv_msg_uninit(&log_root);
    return 0;
}

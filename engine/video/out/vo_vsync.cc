// The display rate and the measured vsync interval: samples of the time
// between display-synced presentations, the estimate that replaces the
// nominal interval when it fits better, and drift correction.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/stats.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"

namespace {

// Root mean square distance of the samples from a reference interval.
double deviation(const vo_internal *in, double ref)
{
    double sum = 0;
    for (int n = 0; n < in->num_vsync_samples; n++) {
        double d = in->vsync_samples[n] - ref;
        sum += d * d;
    }
    return sqrt(sum / in->num_vsync_samples);
}

bool estimate_fits(const vo_internal *in, double mean)
{
    if (in->total_vsync_samples < 500 || mean < 2.5e6 || mean > 5e7)
        return false;
    for (int n = 0; n < in->num_vsync_samples; n++) {
        if (fabs(in->vsync_samples[n] - mean) > mean * 0.25)
            return false;
    }
    return 1.01 * deviation(in, mean) < deviation(in, in->nominal_vsync_interval);
}

void add_sample(vo_internal *in, int64_t sample)
{
    if (in->num_vsync_samples == VO_MAX_VSYNC_SAMPLES)
        in->num_vsync_samples--;
    memmove(in->vsync_samples + 1, in->vsync_samples, sizeof(int64_t) * in->num_vsync_samples);
    in->vsync_samples[0] = sample;
    in->num_vsync_samples++;
    in->samples_since_drift = QV_MIN(in->samples_since_drift + 1, in->num_vsync_samples);
    in->total_vsync_samples++;
}

void check_drift(vo *v)
{
    vo_internal *in = v->in;
    double diff = 0, early = 0;
    double t_r = in->last_vsync_time, t_e = in->vsync_base;
    for (int n = 0; n < in->samples_since_drift; n++) {
        diff += t_r - t_e;
        if (n == 5)
            early = diff / 4;
        t_r -= in->vsync_samples[n];
        t_e -= in->vsync_interval;
    }
    double desync = diff / in->num_vsync_samples;
    if (fabs(desync - early) >= 0.75 * in->vsync_interval) {
        in->vsync_base = in->last_vsync_time;
        in->delayed_count++;
        in->samples_since_drift = 0;
        stats_event(in->stats, "vo-delayed");
    }
    if (in->samples_since_drift > 10)
        in->vsync_base += desync / 10;
}

} // namespace

void vo_update_vsync_timing_locked(vo *v, int64_t t, int64_t p)
{
    vo_internal *in = v->in;
    if (t <= 0 || t <= p) {
        in->last_vsync_time = 0;
        in->vsync_base = 0;
        return;
    }
    if (p <= 0)
        return;
    add_sample(in, t - p);
    in->vsync_base = in->vsync_base ? in->vsync_base + in->vsync_interval : (double)t;
    double sum = 0;
    for (int n = 0; n < in->num_vsync_samples; n++) {
        qv_assert(in->vsync_samples[n] > 0);
        sum += in->vsync_samples[n];
    }
    double mean = sum / in->num_vsync_samples;
    in->estimated_vsync_interval = mean;
    in->estimated_vsync_jitter = deviation(in, in->vsync_interval) / in->vsync_interval;
    bool use_estimate = estimate_fits(in, mean);
    bool in_force = in->vsync_interval != in->nominal_vsync_interval;
    if (use_estimate != in_force) {
        if (use_estimate)
            QV_TRACE(v->log, "adjusting display FPS to a value closer to %.3f Hz\n", 1e9 / mean);
        else
            QV_TRACE(v->log, "switching back to assuming display fps = %.3f Hz\n", 1e9 / in->nominal_vsync_interval);
    }
    in->vsync_interval = use_estimate ? mean : in->nominal_vsync_interval;
    if (in->samples_since_drift > 8)
        check_drift(v);
    stats_value(in->stats, "jitter", in->estimated_vsync_jitter);
    stats_value(in->stats, "vsync-diff", in->vsync_samples[0] / 1e9);
}

void vo_update_display_fps(vo *v)
{
    vo_internal *in = v->in;
    pthread_mutex_lock(&in->lock);
    if (in->internal_events & VO_EVT_WIN_STATE) {
        in->internal_events &= ~VO_EVT_WIN_STATE;
        pthread_mutex_unlock(&in->lock);
        double fps = 0;
        v->driver->control(v, VO_CTRL_GET_DISPLAY_FPS, &fps);
        pthread_mutex_lock(&in->lock);
        in->reported_display_fps = fps;
    }
    double rate = v->opts->display_fps_override > 0 ? v->opts->display_fps_override : in->reported_display_fps;
    if (rate != in->display_fps) {
        in->nominal_vsync_interval = rate > 0 ? 1e9 / rate : 0;
        in->vsync_interval = fmax(in->nominal_vsync_interval, 1);
        in->display_fps = rate;
        QV_VERBOSE(v->log, "Assuming %f FPS for display sync.\n", rate);
        in->queued_events |= VO_EVT_WIN_STATE;
        v->extra.wakeup_cb(v->extra.wakeup_ctx);
    }
    pthread_mutex_unlock(&in->lock);
}

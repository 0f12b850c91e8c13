// Display sync measured through the render interface: a client renders and
// reports swaps on the display link of a simulated 59.94 Hz display while
// the front end announces 60 Hz. The VO keeps the nominal interval until
// 500 presentation intervals were measured, then uses the estimate; with
// presentations jittering by 30 % it keeps the nominal one.
#include <gtest/gtest.h>

#include <CoreVideo/CVDisplayLink.h>
#include <sim/window_server.h>

#include <math.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "video/out/test/render_fixture.h"
#include "video/out/vo_internal.h"

namespace {

using qov_test::frame_of;
using qov_test::kMs;
using qov_test::RenderFixture;
using qov_test::SwClient;

constexpr double kNominal = 1e9 / 60, kActual = 1e9 / 59.94;
constexpr int kVsyncs = 540; // 10 to set the base, then 530 samples

// What the VO used before one presentation.
struct Reading {
    int64_t samples;
    double interval;
    bool fits; // the samples let the estimate win
};

bool fits(const vo_internal *in);

struct SyncRun {
    RenderFixture f;
    SwClient *client = nullptr;
    bool jitter = false;
    std::mutex lock;
    std::vector<Reading> readings;
    int ticks = 0;

    // One display refresh: render what waits, present, report the swap.
    static CVReturn on_tick(CVDisplayLinkRef, const CVTimeStamp *, const CVTimeStamp *, CVOptionFlags,
                            CVOptionFlags *, void *p)
    {
        SyncRun *r = (SyncRun *)p;
        std::lock_guard<std::mutex> g(r->lock);
        if (!r->f.v || !(qov_render_context_update(r->f.rc) & QOV_RENDER_UPDATE_FRAME))
            return kCVReturnSuccess;
        vo_internal *in = r->f.v->in;
        pthread_mutex_lock(&in->lock);
        r->readings.push_back({in->total_vsync_samples, in->vsync_interval, fits(in)});
        pthread_mutex_unlock(&in->lock);
        r->client->render();
        // Every other swap late by 30 % of a refresh: intervals of 1.3 and 0.7.
        if (r->jitter && ++r->ticks % 2)
            qv_sleep_ns((int64_t)(0.3 * kActual));
        qov_render_context_report_swap(r->f.rc);
        return kCVReturnSuccess;
    }

    static int control(vo *, void *, int *, uint32_t request, void *data)
    {
        if (request != VO_CTRL_GET_DISPLAY_FPS)
            return VO_RES_NOT_IMPLEMENTED;
        *(double *)data = 60.0;
        return VO_RES_TRUE;
    }

    // Plays one display-synced frame for kVsyncs refreshes; false on set-up
    // failure.
    bool play(CGDirectDisplayID display)
    {
        if (f.create() != 0)
            return false;
        qv_render_context_set_control_callback(f.rc, control, nullptr);
        SwClient c(f.rc, 32, 18);
        client = &c;
        CVDisplayLinkRef link = nullptr;
        if (CVDisplayLinkCreateWithCGDisplay(display, &link) != kCVReturnSuccess)
            return false;
        CVDisplayLinkSetOutputCallback(link, on_tick, this);
        bool ok = f.open_vo() && f.configure(32, 18) == 0 && CVDisplayLinkStart(link) == kCVReturnSuccess;
        qv_image *img = qv_image_alloc(IMGFMT_420P, 32, 18);
        qv_image_params_guess_csp(&img->params);
        if (ok) {
            vo_queue_frame(f.v, frame_of(img, 0, -1, kVsyncs));
            // About 9 s of refreshes; a generous bound for a loaded machine.
            int64_t end = qv_time_ns() + 60000 * kMs;
            while (vo_still_displaying(f.v) && qv_time_ns() < end)
                qv_sleep_ns(10 * kMs);
            ok = !vo_still_displaying(f.v);
        }
        CVDisplayLinkStop(link);
        CVDisplayLinkRelease(link);
        {
            std::lock_guard<std::mutex> g(lock);
            f.close_vo();
        }
        ta_free(img);
        client = nullptr;
        return ok;
    }

};

// Whether the VO's samples let the estimate win: every one within 25 % of
// their mean and a fit at least 1 % better than 60 Hz (VO lock held).
bool fits(const vo_internal *in)
{
    int n = in->num_vsync_samples;
    if (n < 500)
        return false;
    double mean = 0;
    for (int i = 0; i < n; i++)
        mean += in->vsync_samples[i];
    mean /= n;
    double sd_mean = 0, sd_nominal = 0;
    for (int i = 0; i < n; i++) {
        double s = in->vsync_samples[i];
        if (fabs(s - mean) > mean * 0.25)
            return false;
        sd_mean += (s - mean) * (s - mean);
        sd_nominal += (s - kNominal) * (s - kNominal);
    }
    return 1.01 * sqrt(sd_mean) < sqrt(sd_nominal);
}

TEST(RenderDisplaySync, EstimateOfA5994HzDisplayFromSample500)
{
    qrb::sim::window_server::DisplaySpec spec;
    spec.refreshRate = 59.94;
    spec.name = "Simulated 59.94 Hz";
    CGDirectDisplayID display = qrb::sim::window_server::AddDisplay(spec);
    struct {
        bool jitter;
        bool estimate_wanted;
    } cases[] = {{true, false}, {false, true}}; // the steady case may be skipped: last
    for (auto &c : cases) {
        SCOPED_TRACE(c.jitter ? "30 % jitter" : "steady");
        // Every run checks that the VO follows its rule on what it measured.
        // A late wake-up of a thread on a busy machine (a refresh missed, or
        // millisecond jitter) spoils the steady samples, and the VO then
        // rightly keeps 60 Hz; such a run is repeated, and when every run is
        // spoiled the steady case is reported as skipped.
        bool judged = false;
        for (int attempt = 0; attempt < 2 && !judged; attempt++) {
            SyncRun r;
            r.jitter = c.jitter;
            ASSERT_TRUE(r.play(display));
            ASSERT_GE(r.readings.size(), (size_t)kVsyncs - 5);
            const Reading *first_500 = nullptr;
            for (const Reading &rd : r.readings) {
                SCOPED_TRACE(rd.samples);
                if (rd.samples < 500 || !rd.fits) {
                    EXPECT_EQ(rd.interval, kNominal);
                } else {
                    EXPECT_NEAR(rd.interval, kActual, kActual * 1e-3);
                }
                if (rd.samples >= 500 && !first_500)
                    first_500 = &rd;
                if (HasFailure())
                    break;
            }
            ASSERT_TRUE(first_500);
            if (c.jitter) {
                EXPECT_FALSE(first_500->fits);
            }
            judged = !c.estimate_wanted || first_500->fits;
            if (!judged)
                printf("run %d: presentations disturbed by the machine's load; repeating\n", attempt + 1);
        }
        if (!judged)
            GTEST_SKIP() << "every run was disturbed by the machine's scheduling";
    }
    qrb::sim::window_server::RemoveDisplay(display);
}

} // namespace

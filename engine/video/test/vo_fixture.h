// A real video output over a scriptable driver: the driver is put into a
// registry slot (by default the "lavc" one, named "test") for the fixture's
// lifetime, records
// what the VO thread asks of it, and answers format queries, display
// requests, image allocations and presentation times as the test sets them.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "osdep/timer.h"
#include "sub/test/osd_env.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/vo.h"

namespace qov_test {

// One draw_frame call as the driver saw it.
struct DrawnFrame {
    int64_t frame_id;
    bool redraw, repeat, still;
    double vsync_offset;
    int64_t at; // when it was drawn
};

struct TestVo {
    OsdEnv env;
    vo_driver driver = {};
    const vo_driver *saved = nullptr;
    vo *v = nullptr;
    std::atomic<int> wakeups{0};
    std::atomic<int> preinits{0};
    int slot;

    // What the driver answers; read on the VO thread.
    bool accepted[VO_NUM_IMGFMTS] = {};
    std::atomic<double> display_fps{0};
    int display_res[2] = {};
    int preinit_result = 0;
    std::function<qv_image *(int imgfmt, int w, int h, int align, int flags)> get_image;
    // Presentation time reported by get_vsync; 0: none (the VO takes "now").
    std::function<int64_t()> display_time;
    // Called inside draw_frame (for drops by the driver or slow draws).
    std::function<void(vo *)> on_draw;

    // What the driver saw, under lock.
    std::mutex lock;
    std::vector<DrawnFrame> drawn;
    std::vector<int> controls;
    int flips = 0;
    bool uninit_called = false;

    explicit TestVo(int caps = 0, const char *name = "test", int slot = 7) : slot(slot)
    {
        driver = vo_driver{
            .caps = caps,
            .name = name,
            .description = "scripted test output",
            .preinit = [](vo *v) {
                self(v)->preinits++;
                return self(v)->preinit_result;
            },
            .query_format = [](vo *v, int fmt) { return self(v)->accepted[fmt - IMGFMT_START]; },
            .reconfig = [](vo *, const qv_image_params *) { return 0; },
            .control = control,
            .draw_frame = draw_frame,
            .flip_page = [](vo *v) {
                std::lock_guard<std::mutex> g(self(v)->lock);
                self(v)->flips++;
            },
            .get_vsync = get_vsync,
            .uninit = [](vo *v) {
                std::lock_guard<std::mutex> g(self(v)->lock);
                self(v)->uninit_called = true;
            },
            .priv_size = sizeof(TestVo *),
            .priv_defaults = &me,
        };
        saved = vo_driver_replace_for_test(slot, &driver);
    }
    ~TestVo()
    {
        destroy();
        vo_driver_replace_for_test(slot, saved);
    }
    TestVo(const TestVo &) = delete;
    TestVo &operator=(const TestVo &) = delete;

    // Makes the VO with image allocation offered (thread-safe form).
    bool create(bool with_get_image = false)
    {
        if (with_get_image)
            driver.get_image_ts = [](vo *v, int fmt, int w, int h, int align, int flags) {
                return self(v)->get_image(fmt, w, h, align, flags);
            };
        vo_extra e = extra();
        v = vo_create(false, env.global, &e, driver.name);
        return v != nullptr;
    }
    vo_extra extra()
    {
        vo_extra e = {};
        e.wakeup_cb = [](void *ctx) { ((TestVo *)ctx)->wakeups++; };
        e.wakeup_ctx = this;
        return e;
    }
    void destroy()
    {
        if (v)
            vo_destroy(v);
        v = nullptr;
    }

    // Configures for a small 4:2:0 picture.
    int configure(int w = 64, int h = 36)
    {
        qv_image_params p = {};
        p.imgfmt = IMGFMT_420P;
        p.w = w;
        p.h = h;
        p.p_w = p.p_h = 1;
        return vo_reconfig(v, &p);
    }

    // A frame of one 4:2:0 image.
    static vo_frame *frame(int64_t pts, double duration, int num_vsyncs = 0, int w = 64, int h = 36)
    {
        vo_frame *f = vo_frame_ref(&empty);
        f->pts = pts;
        f->duration = duration;
        f->num_frames = 1;
        f->frames[0] = f->current = qv_image_alloc(IMGFMT_420P, w, h);
        f->display_synced = num_vsyncs > 0;
        f->num_vsyncs = num_vsyncs;
        f->vsync_interval = 1e9 / 60;
        f->can_drop = true;
        return f;
    }

    std::vector<DrawnFrame> drawn_frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return drawn;
    }
    int flip_count()
    {
        std::lock_guard<std::mutex> g(lock);
        return flips;
    }
    // Waits (up to 5 s) until the condition over the recorded draws holds.
    bool wait_until(const std::function<bool()> &cond)
    {
        for (int64_t end = qv_time_ns() + INT64_C(5000000000); qv_time_ns() < end;) {
            if (cond())
                return true;
            qv_sleep_ns(INT64_C(1000000));
        }
        return cond();
    }

private:
    TestVo *me = this;
    static inline vo_frame empty = {};

    static TestVo *self(vo *v) { return *(TestVo **)v->priv; }

    static int control(vo *v, int request, void *data)
    {
        TestVo *t = self(v);
        {
            std::lock_guard<std::mutex> g(t->lock);
            t->controls.push_back(request);
        }
        if (request == VO_CTRL_GET_DISPLAY_FPS && t->display_fps > 0) {
            *(double *)data = t->display_fps;
            return VO_RES_TRUE;
        }
        if (request == VO_CTRL_GET_DISPLAY_RES && t->display_res[0] > 0) {
            ((int *)data)[0] = t->display_res[0];
            ((int *)data)[1] = t->display_res[1];
            return VO_RES_TRUE;
        }
        return VO_RES_NOT_IMPLEMENTED;
    }

    static bool draw_frame(vo *v, vo_frame *f)
    {
        TestVo *t = self(v);
        if (t->on_draw)
            t->on_draw(v);
        std::lock_guard<std::mutex> g(t->lock);
        t->drawn.push_back({f->frame_id, f->redraw, f->repeat, f->still, f->vsync_offset, qv_time_ns()});
        return true;
    }

    static void get_vsync(vo *v, vo_vsync_info *info)
    {
        TestVo *t = self(v);
        if (t->display_time)
            info->last_queue_display_time = t->display_time();
    }
};

} // namespace qov_test

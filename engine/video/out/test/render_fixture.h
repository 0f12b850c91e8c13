// A render context of a real player handle with the "libqov" video output
// opened by the test (which plays the core's part: it creates the VO, queues
// frames and closes the VO when the context asks), and a client that renders
// with "sw" into memory.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "player/client_internal.h"
#include "qov/render.h"
#include "sub/test/osd_env.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/render_context.h"
#include "video/out/vo.h"
#include "video/sws_utils.h"

namespace qov_test {

constexpr int64_t kMs = INT64_C(1000000);

struct RenderFixture {
    OsdEnv env;
    qov_handle *h = qov_create();
    qov_render_context *rc = nullptr;
    vo *v = nullptr;

    RenderFixture() { env.global->client_api = h->clients; }
    ~RenderFixture()
    {
        close_vo();
        free_context();
        qov_terminate_destroy(h);
    }
    RenderFixture(const RenderFixture &) = delete;
    RenderFixture &operator=(const RenderFixture &) = delete;

    int create(const char *api = "sw", int advanced = 0)
    {
        qov_render_param params[] = {
            {QOV_RENDER_PARAM_API_TYPE, (void *)api},
            {QOV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {QOV_RENDER_PARAM_INVALID, nullptr},
        };
        return qov_render_context_create(&rc, h, api ? params : params + 1);
    }
    // The test's own VO closes first: a context freed while a VO uses it asks
    // the player's core, which does not own that VO, to close it.
    void free_context()
    {
        close_vo();
        qov_render_context_free(rc);
        rc = nullptr;
    }
    bool open_vo(osd_state *osd = nullptr)
    {
        vo_extra e = {};
        e.osd = osd;
        e.wakeup_cb = [](void *) {};
        v = vo_create(false, env.global, &e, "libqov");
        return v != nullptr;
    }
    void close_vo()
    {
        if (v)
            vo_destroy(v);
        v = nullptr;
    }
    int configure(int w, int hgt, int imgfmt = IMGFMT_420P)
    {
        qv_image_params p = {};
        p.imgfmt = imgfmt;
        p.w = w;
        p.h = hgt;
        p.p_w = p.p_h = 1;
        qv_image_params_guess_csp(&p);
        return vo_reconfig(v, &p);
    }
    // Polls (up to 5 s) until cond holds.
    template <class Cond>
    static bool wait_for(Cond cond)
    {
        for (int64_t end = qv_time_ns() + 5000 * kMs; qv_time_ns() < end; qv_sleep_ns(kMs)) {
            if (cond())
                return true;
        }
        return cond();
    }
    int64_t present_count()
    {
        pthread_mutex_lock(&rc->lock);
        int64_t n = rc->present_count;
        pthread_mutex_unlock(&rc->lock);
        return n;
    }
};

// The messages of the player handle's log received so far.
inline std::string player_errors(qov_handle *h)
{
    std::string s;
    for (qov_event *ev = qov_wait_event(h, 0); ev->event_id != QOV_EVENT_NONE; ev = qov_wait_event(h, 0)) {
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE)
            s += ((qov_event_log_message *)ev->data)->text;
    }
    return s;
}

// A frame showing `img` (a new reference is taken) at pts, not droppable.
inline vo_frame *frame_of(qv_image *img, int64_t pts, double duration = 1e7, int num_vsyncs = 0)
{
    static vo_frame empty = {};
    vo_frame *ref = vo_frame_ref(&empty); // a node that frees its images
    ref->pts = pts;
    ref->duration = duration;
    ref->num_frames = img ? 1 : 0;
    ref->frames[0] = ref->current = qv_image_new_ref(img);
    ref->display_synced = num_vsyncs > 0;
    ref->num_vsyncs = num_vsyncs;
    ref->vsync_interval = 1e9 / 60;
    return ref;
}

// A client rendering with "sw" into its own memory.
struct SwClient {
    qov_render_context *rc;
    int size[2];
    char format[8] = "bgr0";
    size_t stride;
    std::vector<uint8_t> mem;
    std::mutex m;
    std::condition_variable cv;
    int updates = 0;

    SwClient(qov_render_context *rc, int w, int h) : rc(rc), size{w, h}, stride((size_t)w * 4), mem(stride * h, 0x55)
    {
        qov_render_context_set_update_callback(rc, on_update, this);
    }
    ~SwClient()
    {
        if (rc)
            qov_render_context_set_update_callback(rc, nullptr, nullptr);
    }
    SwClient(const SwClient &) = delete;
    SwClient &operator=(const SwClient &) = delete;

    static void on_update(void *p)
    {
        SwClient *c = (SwClient *)p;
        std::lock_guard<std::mutex> g(c->m);
        c->updates++;
        c->cv.notify_all();
    }
    // Waits (up to 5 s) for an update after the one numbered `seen`.
    bool wait_update(int seen)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return updates > seen; });
    }
    int update_count()
    {
        std::lock_guard<std::mutex> g(m);
        return updates;
    }
    // Renders with the given extra parameters before the "sw" ones.
    int render(std::vector<qov_render_param> extra = {})
    {
        std::vector<qov_render_param> p = extra;
        p.push_back({QOV_RENDER_PARAM_SW_SIZE, size});
        p.push_back({QOV_RENDER_PARAM_SW_FORMAT, format});
        p.push_back({QOV_RENDER_PARAM_SW_STRIDE, &stride});
        p.push_back({QOV_RENDER_PARAM_SW_POINTER, mem.data()});
        p.push_back({QOV_RENDER_PARAM_INVALID, nullptr});
        return qov_render_context_render(rc, p.data());
    }
    // The rendered picture, rows packed.
    std::string picture() const
    {
        std::string s;
        for (int y = 0; y < size[1]; y++)
            s.append((const char *)mem.data() + y * stride, (size_t)size[0] * 4);
        return s;
    }
};

// What the engine's scaler with the player's options makes of img as
// w x h "bgr0", rows packed.
inline std::string sws_reference(qov_global *global, qv_image *img, int w, int h)
{
    qv_sws_context *sws = qv_sws_alloc(nullptr);
    qv_sws_enable_cmdline_opts(sws, global);
    qv_image *dst = qv_image_alloc(IMGFMT_BGR0, w, h);
    qv_image_params_guess_csp(&dst->params);
    std::string s;
    if (qv_sws_scale(sws, dst, img) >= 0) {
        for (int y = 0; y < h; y++)
            s.append((const char *)dst->planes[0] + (ptrdiff_t)y * dst->stride[0], (size_t)w * 4);
    }
    ta_free(dst);
    ta_free(sws);
    return s;
}

} // namespace qov_test

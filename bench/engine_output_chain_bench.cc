// The whole video output chain with nothing to convert: a 1080p yuv420p
// frame read by the owner through "in", the automatic deinterlacer, flip
// and rotation stages, the final converter and "out", with a video output
// that accepts yuv420p among other formats; in microseconds per frame (goal:
// under 20 us), against a memcpy of the same frame's pixels measured in the
// same run. Times are CPU time of the running thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "engine_bench_env.h"
#include "video_frame_source.h"
#include "filters/f_output_chain.h"
#include "filters/filter_internal.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo.h"

namespace {

using namespace video_frame_source;

// Microseconds per frame through the chain.
double run(qov_global *global, int frames)
{
    qv_filter *root = qv_filter_create_root(global);
    qv_filter *src = create_source(root);
    source_priv *sp = source_state(src);
    qv_image *img = filled_1080p_frame();
    img->pts = 0;
    sp->spare = qv_make_frame(QV_FRAME_VIDEO, img);

    // The "null" output accepts the frame's format as it is.
    vo_extra extra = {};
    extra.wakeup_cb = [](void *) {};
    vo *out_vo = vo_create(false, global, &extra, "null");
    if (!out_vo)
        abort();
    qv_output_chain *chain = qv_output_chain_create(root, QV_OUTPUT_CHAIN_VIDEO);
    qv_output_chain_set_vo(chain, out_vo);
    qv_pin_connect(chain->f->pins[0], src->pins[0]);
    qv_pin *out = chain->f->pins[1];
    double pts = 0;
    auto pull = [&](int count) {
        for (int n = 0; n < count; n++) {
            qv_frame f = qv_pin_out_read(out);
            if (f.type != QV_FRAME_VIDEO || f.data != img)
                abort();
            pts += 1 / 60.0;
            img->pts = pts;
            sp->spare = f;
        }
    };
    pull(10);
    double start = thread_cpu_seconds();
    pull(frames);
    double us = (thread_cpu_seconds() - start) * 1e6 / frames;
    qv_frame_unref(&sp->spare);
    ta_free(root);
    vo_destroy(out_vo);
    return us;
}

}  // namespace

int main()
{
    BenchEngine engine;
    double chain = 1e30, copy = 1e30;
    for (int r = 0; r < 5; r++) {
        double c = run(engine.global, 20000);
        double m = memcpy_1080p_us(200);
        chain = c < chain ? c : chain;
        copy = m < copy ? m : copy;
    }
    printf("video output chain 1080p, nothing to convert: %.3f us/frame (goal < 20), "
           "%.4fx a memcpy of the frame (%.1f us)\n",
           chain, chain / copy, copy);
    return 0;
}

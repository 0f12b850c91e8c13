// The format converter with nothing to convert: a 1080p yuv420p frame read
// by the owner through an "autoconvert" filter that allows every software
// format (what a video output accepting them all asks for), in microseconds
// per frame (goal for the whole video output chain: under 20 us), against a
// memcpy of the same frame's pixels measured in the same run. A 1080p
// yuv420p -> bgra conversion through the converter's software scaler is
// shown for comparison. Times are CPU time of the running thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "common/global.h"
#include "common/msg.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video_frame_source.h"

namespace {

using namespace video_frame_source;

// Microseconds per frame through a converter allowing `allowed` (empty:
// every software format).
double run(qov_global *global, const std::vector<int> &allowed, int frames)
{
    qv_filter *root = qv_filter_create_root(global);
    qv_filter *src = create_source(root);
    source_priv *sp = source_state(src);
    qv_image *img = filled_1080p_frame();
    sp->spare = qv_make_frame(QV_FRAME_VIDEO, img);
    qv_autoconvert *c = qv_autoconvert_create(root);
    if (allowed.empty())
        qv_autoconvert_add_all_sw_imgfmts(c);
    for (int fmt : allowed)
        qv_autoconvert_add_imgfmt(c, fmt, 0);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src->pins[0]);
    qv_pin *out = qv_filter_get_named_pin(c->f, "out");
    bool converts = !allowed.empty();
    auto pull = [&](int count) {
        for (int n = 0; n < count; n++) {
            qv_frame f = qv_pin_out_read(out);
            if (f.type != QV_FRAME_VIDEO)
                abort();
            if (converts) {
                qv_frame_unref(&f);
                sp->spare = qv_make_frame(QV_FRAME_VIDEO, qv_image_new_ref(img));
            } else {
                sp->spare = f;
            }
        }
    };
    if (converts)  // the source keeps the original; conversions get references
        sp->spare = qv_make_frame(QV_FRAME_VIDEO, qv_image_new_ref(img));
    pull(10);
    double start = thread_cpu_seconds();
    pull(frames);
    double us = (thread_cpu_seconds() - start) * 1e6 / frames;
    qv_frame_unref(&sp->spare);
    if (converts)
        ta_free(img);
    ta_free(root);
    return us;
}

}  // namespace

int main()
{
    qov_global global = {};
    qv_msg_init(&global);
    double pass = 1e30, copy = 1e30;
    for (int r = 0; r < 5; r++) {
        double p = run(&global, {}, 20000);
        double m = memcpy_1080p_us(200);
        pass = p < pass ? p : pass;
        copy = m < copy ? m : copy;
    }
    double conv = run(&global, {IMGFMT_BGRA}, 30);
    printf("autoconvert 1080p, nothing to convert: %.3f us/frame (goal for the whole chain < 20), "
           "%.4fx a memcpy of the frame (%.1f us)\n",
           pass, pass / copy, copy);
    printf("autoconvert 1080p yuv420p -> bgra through the software scaler: %.0f us/frame\n", conv);
    qv_msg_uninit(&global);
    return 0;
}

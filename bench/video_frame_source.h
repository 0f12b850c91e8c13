// What the video filter benchmarks share: the running thread's CPU time, a
// source filter that hands out the one frame the benchmark gives back after
// every read, a filled 1080p yuv420p frame for it, and a memcpy of such a
// frame's pixels as the reference.
#pragma once

#include <string.h>
#include <time.h>

#include <vector>

#include "filters/filter.h"
#include "filters/filter_internal.h"
#include "filters/frame.h"
#include "video/image.h"
#include "video/img_format.h"

namespace video_frame_source {

inline double thread_cpu_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct source_priv {
    qv_frame spare;  // written out once the pin asks; the benchmark puts it back
};

inline const qv_filter_info source_info = {
    .name = "source",
    .priv_size = sizeof(source_priv),
    .process =
        [](qv_filter *f) {
            source_priv *p = (source_priv *)f->priv;
            if (p->spare.type && qv_pin_in_needs_data(f->ppins[0])) {
                qv_pin_in_write(f->ppins[0], p->spare);
                p->spare = QV_NO_FRAME;
            }
        },
};

// The source under root, with output pin "out".
inline qv_filter *create_source(qv_filter *root)
{
    qv_filter *src = qv_filter_create(root, &source_info);
    qv_filter_add_pin(src, QV_PIN_OUT, "out");
    return src;
}

inline source_priv *source_state(qv_filter *src)
{
    return (source_priv *)src->priv;
}

// A 1920x1080 yuv420p image with every plane filled.
inline qv_image *filled_1080p_frame()
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, 1920, 1080);
    for (int p = 0; p < img->num_planes; p++)
        memset(img->planes[p], 0x60 + p, (size_t)img->stride[p] * qv_image_plane_h(img, p));
    return img;
}

// Microseconds per memcpy of a 1080p yuv420p frame's bytes.
inline double memcpy_1080p_us(int count)
{
    size_t size = 1920 * 1080 * 3 / 2;
    std::vector<unsigned char> a(size, 1), b(size);
    double start = thread_cpu_seconds();
    for (int n = 0; n < count; n++) {
        memcpy(b.data(), a.data(), size);
        asm volatile("" ::"r"(b.data()) : "memory");
    }
    return (thread_cpu_seconds() - start) * 1e6 / count;
}

}  // namespace video_frame_source

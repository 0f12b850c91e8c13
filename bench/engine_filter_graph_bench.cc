// Filter graph overhead: frames pulled by the owner through a chain of ten
// pass-through filters (each moves the frame in its process step), against
// the same graph without the chain; reported as nanoseconds per frame per
// filter (goal: under 200 ns) and as a ratio to an uncontended mutex lock
// and unlock measured in the same run (times are CPU time of the running
// thread), with the allocations per frame in steady state (goal: none). A
// chain of ten "nop" filters (joined inside, no process step) is shown for
// comparison.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>

#include "common/global.h"
#include "common/msg.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"

#include "alloc_counter.h"

namespace {

constexpr int kFilters = 10;

// CPU time of this thread: on a machine that other work shares, the time
// the thread was descheduled does not count.
double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The source hands out one image again and again: the owner gives every
// frame it reads back, so the frames themselves allocate nothing.
struct source_priv {
    qv_frame spare;
};

void source_process(qv_filter *f)
{
    source_priv *p = (source_priv *)f->priv;
    if (p->spare.type && qv_pin_in_needs_data(f->ppins[0])) {
        qv_pin_in_write(f->ppins[0], p->spare);
        p->spare = QV_NO_FRAME;
    }
}

const qv_filter_info source_info = {
    .name = "source",
    .priv_size = sizeof(source_priv),
    .process = source_process,
};

void pass_process(qv_filter *f)
{
    qv_pin_transfer_data(f->ppins[1], f->ppins[0]);
}

const qv_filter_info pass_info = {
    .name = "pass",
    .process = pass_process,
};

qv_filter *make_pass(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &pass_info);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return f;
}

struct result {
    double ns_per_frame;
    double allocs_per_frame;
};

// Frames read by the owner through `filters` made by `make` (none: the
// source alone).
result run_chain(qov_global *global, qv_filter *(*make)(qv_filter *), int filters, int frames)
{
    qv_filter *root = qv_filter_create_root(global);
    qv_filter *src = qv_filter_create(root, &source_info);
    qv_filter_add_pin(src, QV_PIN_OUT, "out");
    source_priv *sp = (source_priv *)src->priv;
    qv_image *img = qv_image_alloc(IMGFMT_420P, 64, 64);
    sp->spare = qv_make_frame(QV_FRAME_VIDEO, img);

    qv_filter *chain[kFilters] = {};
    for (int n = 0; n < filters; n++)
        chain[n] = make(root);
    qv_filter *last = filters ? chain[filters - 1] : src;
    for (int n = 0; n < filters; n++)
        qv_pin_connect(chain[n]->pins[0], n ? chain[n - 1]->pins[1] : src->pins[0]);
    qv_pin *out = last->pins[filters ? 1 : 0];

    auto pull = [&](int count) {
        for (int n = 0; n < count; n++) {
            qv_frame f = qv_pin_out_read(out);
            if (f.type != QV_FRAME_VIDEO)
                abort();
            sp->spare = f;  // back to the source
        }
    };
    pull(1000);  // steady state: every list has its capacity
    long allocs = allocations.load();
    double start = now();
    pull(frames);
    double elapsed = now() - start;
    result res = {elapsed * 1e9 / frames, double(allocations.load() - allocs) / frames};
    ta_free(root);
    return res;
}

double mutex_pair_ns(int count)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    double start = now();
    for (int n = 0; n < count; n++) {
        pthread_mutex_lock(&m);
        asm volatile("" ::: "memory");
        pthread_mutex_unlock(&m);
    }
    return (now() - start) * 1e9 / count;
}

template <typename F>
result best_of(int rounds, F &&f)
{
    result best = {1e30, 0};
    for (int r = 0; r < rounds; r++) {
        result cur = f();
        if (cur.ns_per_frame < best.ns_per_frame)
            best = cur;
    }
    return best;
}

}  // namespace

int main()
{
    qov_global global = {};
    global.log = qv_null_log;
    const int frames = 200000, rounds = 5;

    result base = best_of(rounds, [&] { return run_chain(&global, make_pass, 0, frames); });
    result pass = best_of(rounds, [&] { return run_chain(&global, make_pass, kFilters, frames); });
    result nop = best_of(rounds, [&] { return run_chain(&global, qv_bidir_nop_filter_create, kFilters, frames); });
    double mutex_ns = 1e30;
    for (int r = 0; r < rounds; r++)
        mutex_ns = std::min(mutex_ns, mutex_pair_ns(frames * 10));

    double per_filter = (pass.ns_per_frame - base.ns_per_frame) / kFilters;
    double per_nop = (nop.ns_per_frame - base.ns_per_frame) / kFilters;
    printf("filter graph: source alone %.1f ns/frame; 10 pass-through filters %.1f ns/frame (%.0f frames/s)\n",
           base.ns_per_frame, pass.ns_per_frame, 1e9 / pass.ns_per_frame);
    printf("filter graph: %.1f ns per frame per filter (goal < 200), %.1fx an uncontended mutex lock+unlock "
           "(%.1f ns)\n",
           per_filter, per_filter / mutex_ns, mutex_ns);
    printf("filter graph: %.2f allocations per frame through 10 filters (goal 0)\n", pass.allocs_per_frame);
    printf("filter graph: 10 nop filters (joined inside) %.1f ns per frame per filter, %.2f allocations per frame\n",
           per_nop, nop.allocs_per_frame);
    return 0;
}

// Image model costs: the repacker against libswscale for the same unpack
// (bgra to gbrap at 1920x1080; goal: at most 1.2x libswscale), an image copy
// against memcpy of the same bytes (goal: at most 1.1x memcpy), and the time
// of one pool hand-out and release.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>

extern "C" {
#include <libswscale/swscale.h>
}

#include "ta/ta.h"
#include "video/image_pool.h"
#include "video/repack.h"

namespace {

constexpr int kW = 1920, kH = 1080;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double best_of(int rounds, F &&f)
{
    double best = 1e9;
    for (int r = 0; r < rounds; r++) {
        double t = now();
        f();
        best = std::min(best, now() - t);
    }
    return best;
}

void bench_repack(qv_image *bgra, qv_image *gbrap)
{
    qv_repack *rp = qv_repack_create_planar(IMGFMT_BGRA, false, 0);
    repack_config_buffers(rp, 0, gbrap, 0, bgra, nullptr);
    SwsContext *sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_GBRAP, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    double t_repack = best_of(30, [&] {
        for (int y = 0; y < kH; y++)
            repack_line(rp, 0, y, 0, y, kW);
    });
    double t_sws = best_of(30, [&] {
        sws_scale(sws, bgra->planes, bgra->stride, 0, kH, gbrap->planes, gbrap->stride);
    });
    printf("repack bgra->gbrap 1080p: %.3f ms, libswscale: %.3f ms, ratio %.2f (goal <= 1.2)\n",
           t_repack * 1e3, t_sws * 1e3, t_repack / t_sws);
    sws_freeContext(sws);
    ta_free(rp);
}

void bench_copy(qv_image *src)
{
    qv_image *dst = qv_image_alloc(src->imgfmt, kW, kH);
    size_t bytes = (size_t)src->stride[0] * kH;
    // Interleaved, so both see the same cache and machine load.
    double t_copy = 1e9, t_memcpy = 1e9;
    for (int r = 0; r < 200; r++) {
        t_copy = std::min(t_copy, best_of(1, [&] { qv_image_copy(dst, src); }));
        t_memcpy = std::min(t_memcpy, best_of(1, [&] { memcpy(dst->planes[0], src->planes[0], bytes); }));
    }
    printf("image copy bgra 1080p: %.3f ms, memcpy of the same bytes: %.3f ms, ratio %.2f (goal <= 1.1)\n",
           t_copy * 1e3, t_memcpy * 1e3, t_copy / t_memcpy);
    ta_free(dst);
}

void bench_pool()
{
    qv_image_pool *pool = qv_image_pool_new(nullptr);
    ta_free(qv_image_pool_get(pool, IMGFMT_NV12, kW, kH));
    const int n = 200000;
    double t = best_of(5, [&] {
        for (int i = 0; i < n; i++)
            ta_free(qv_image_pool_get(pool, IMGFMT_NV12, kW, kH));
    });
    double t_alloc = best_of(3, [&] {
        for (int i = 0; i < 200; i++)
            ta_free(qv_image_alloc(IMGFMT_NV12, kW, kH));
    });
    printf("pool hand-out and release: %.0f ns, fresh 1080p nv12 image: %.0f ns, ratio %.3f\n", t / n * 1e9,
           t_alloc / 200 * 1e9, (t / n) / (t_alloc / 200));
    ta_free(pool);
}

}  // namespace

int main()
{
    qv_image *bgra = qv_image_alloc(IMGFMT_BGRA, kW, kH);
    qv_image *gbrap = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_GBRAP), kW, kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW * 4; x++)
            bgra->planes[0][y * bgra->stride[0] + x] = (uint8_t)(x * 7 + y);
    bench_repack(bgra, gbrap);
    bench_copy(bgra);
    bench_pool();
    ta_free(bgra);
    ta_free(gbrap);
    return 0;
}

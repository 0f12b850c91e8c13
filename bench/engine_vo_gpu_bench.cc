// The "gpu" video output per frame at 1280x720 on the test GPU context over
// Mesa's surfaceless EGL (queued frame to presented framebuffer, read back),
// against the renderer called directly on a context of the same kind with
// the same frames, options and read-back. Goal: the output adds at most 10%.
#include "gpu_output_bench.h"

namespace {

using gpu_bench::Direct;
using gpu_bench::frame_of;
using gpu_bench::median;
using gpu_bench::seconds_since;

constexpr int kW = 1280, kH = 720, kFrames = 25, kRounds = 4;

void set_options(m_config *config)
{
    for (auto [name, value] : {std::pair{"gpu-shader-cache", "no"}, {"gpu-context", "egltest"}})
        m_config_set_option_cli(config, bstr0(name), bstr0(value), 0);
}

// The output on the test context: queued frame to presented picture.
struct ThroughVo {
    gpu_test::EglTestKind &kind;
    vo *v;

    ThroughVo(BenchEngine &e, gpu_test::EglTestKind &k, const qv_image_params &params) : kind(k)
    {
        kind.set_size(kW, kH);
        vo_extra extra = {};
        extra.wakeup_cb = [](void *) {};
        v = vo_create(false, e.global, &extra, "gpu");
        if (!v || vo_reconfig(v, &params) < 0) {
            fprintf(stderr, "the gpu output did not open on the test context\n");
            exit(1);
        }
    }
    ~ThroughVo() { vo_destroy(v); }
    double frame(qv_image *img, int64_t id)
    {
        int64_t before = kind.swaps();
        auto start = std::chrono::steady_clock::now();
        vo_queue_frame(v, frame_of(img, id));
        while (kind.swaps() == before)
            qv_sleep_ns(20000);
        double t = seconds_since(start);
        vo_wait_frame(v);
        return t;
    }
};

} // namespace

int main()
{
    BenchEngine e;
    gpu_test::EglTestKind kind; // registered before its name is set
    set_options(e.config);
    std::vector<qv_image *> frames = gpu_bench::load_clip(kW, kH, kFrames);
    if ((int)frames.size() != kFrames) {
        fprintf(stderr, "ffmpeg made %zu frames\n", frames.size());
        return 1;
    }
    std::vector<double> direct_times, vo_times;
    {
        Direct direct(e, frames[0]->params, kW, kH);
        ThroughVo through_vo(e, kind, frames[0]->params);
        // Frame by frame in turn, so that the machine's load falls on both
        // alike; the first round compiles the shaders and is not counted.
        int64_t id = 1;
        for (int r = 0; r < kRounds; r++) {
            for (qv_image *img : frames) {
                double d = direct.frame(img, id), t = through_vo.frame(img, id);
                id++;
                if (r > 0) {
                    direct_times.push_back(d);
                    vo_times.push_back(t);
                }
            }
        }
    }
    for (qv_image *img : frames)
        ta_free(img);
    double direct = median(direct_times), through_vo = median(vo_times), ratio = through_vo / direct;
    printf("gpu output 1280x720 on surfaceless EGL: %.2f ms/frame, the renderer called directly %.2f ms/frame: "
           "%.2fx (goal <= 1.10x) %s\n",
           through_vo * 1e3, direct * 1e3, ratio, ratio <= 1.10 ? "met" : "NOT MET");
    return 0;
}

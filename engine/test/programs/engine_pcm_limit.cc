// Plays silence into the "pcm" output under a file size limit, with SIGXFSZ
// ignored so that writes past the limit fail with EFBIG instead of ending
// the process. Usage: engine_pcm_limit FILE LIMIT_BYTES SAMPLES
// Prints the error lines the engine logged, one per line, and exits 0 once
// the output was closed.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/ao.h"
#include "common/stats.h"
#include "filters/async_queue.h"
#include "filters/filter_internal.h"
#include "options/m_config_frontend.h"
#include "test/support/log_capture.h"

namespace {

int samples_left = 0;

qv_aframe *silence(int samples)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    qv_aframe_set_format(f, AF_FORMAT_S16);
    qv_aframe_set_chmap(f, &stereo);
    qv_aframe_set_rate(f, 48000);
    if (!qv_aframe_alloc_data(f, samples))
        abort();
    qv_aframe_set_silence(f, 0, samples);
    return f;
}

// Writes frames of 4800 samples until the count is reached, then end of file.
const qv_filter_info source_info = {
    .name = "silence",
    .process =
        [](qv_filter *f) {
            if (!qv_pin_in_needs_data(f->ppins[0]) || samples_left < 0)
                return;
            if (samples_left == 0) {
                qv_pin_in_write(f->ppins[0], QV_EOF_FRAME);
                samples_left = -1;
                return;
            }
            int n = samples_left < 4800 ? samples_left : 4800;
            samples_left -= n;
            qv_pin_in_write(f->ppins[0], qv_make_frame(QV_FRAME_AUDIO, silence(n)));
        },
};

void nothing(void *)
{
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    signal(SIGXFSZ, SIG_IGN);
    rlim_t limit = strtoull(argv[2], nullptr, 10);
    rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl))
        return 3;
    samples_left = atoi(argv[3]);

    qov_test::LogCapture cap(QV_MSGL_ERR);
    m_config *config = m_config_new(nullptr, cap.log, &qv_opt_root);
    qov_global *global = ta_xnew(nullptr, qov_global);
    global->log = cap.log;
    global->config = config->shadow;
    stats_global_init(global);
    if (m_config_set_option_cli(config, bstr0("ao-pcm-file"), bstr0(argv[1]), 0) < 0)
        return 4;
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    ao *out = ao_init(false, global, nothing, nullptr, nullptr, 0, 48000, AF_FORMAT_S16, stereo, nullptr, "pcm");
    if (!out)
        return 5;

    qv_filter *root = qv_filter_create_root(global);
    qv_filter *src = qv_filter_create(root, &source_info);
    qv_filter_add_pin(src, QV_PIN_OUT, "out");
    qv_filter *in = qv_async_queue_create_filter(root, QV_PIN_IN, ao_get_queue(out));
    qv_pin_connect(in->pins[0], src->pins[0]);
    ao_start(out);
    while (ao_is_playing(out)) {
        qv_filter_graph_run(root);
        qv_sleep_ns(1000000);
    }
    ao_uninit(out);
    ta_free(root);
    ta_free(global);
    ta_free(config);
    for (const qov_test::LogEntry &e : cap.entries())
        printf("%s", e.text.c_str());
    return 0;
}

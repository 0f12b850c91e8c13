// Plays silence into the "pcm" output under a file size limit, with SIGXFSZ
// ignored so that writes past the limit fail with EFBIG instead of ending
// the process. Usage: engine_pcm_limit FILE LIMIT_BYTES SAMPLES
// Prints the error lines the engine logged, one per line, and exits 0 once
// the output was closed.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "test/support/ao_queue_feeder.h"
#include "common/stats.h"
#include "options/m_config_frontend.h"
#include "osdep/timer.h"
#include "test/support/log_capture.h"

namespace {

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
    int samples = atoi(argv[3]);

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

    {
        ao_queue_feeder feed(global, out);
        for (int left = samples; left > 0; left -= 4800)
            feed.frames.push_back(ao_silence_frame(AF_FORMAT_S16, left < 4800 ? left : 4800));
        feed.frames.push_back(QV_EOF_FRAME);
        ao_start(out);
        while (ao_is_playing(out)) {
            feed.run();
            qv_sleep_ns(1000000);
        }
    }
    ao_uninit(out);
    ta_free(global);
    ta_free(config);
    for (const qov_test::LogEntry &e : cap.entries())
        printf("%s", e.text.c_str());
    return 0;
}

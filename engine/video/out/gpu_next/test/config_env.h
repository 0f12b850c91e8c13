// The player's option storage on a capturing log, for the gpu-next tests
// that read option groups.
#pragma once
#include <gtest/gtest.h>

#include "common/stats.h"
#include "options/m_config_core.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "test/support/log_capture.h"
#include "ta/ta.h"
#include "video/out/gpu/video.h"

namespace gpu_next_test {

struct ConfigEnv {
    qov_test::LogCapture capture;
    struct m_config *config = nullptr;
    struct qov_global *global = ta_xnew(nullptr, qov_global);

    explicit ConfigEnv(int level = QV_MSGL_DEBUG) : capture(level)
    {
        config = m_config_new(nullptr, capture.log, &qv_opt_root);
        global->log = capture.log;
        global->config = config->shadow;
        stats_global_init(global);
    }
    ~ConfigEnv()
    {
        ta_free(global);
        ta_free(config);
    }
    ConfigEnv(const ConfigEnv &) = delete;
    ConfigEnv &operator=(const ConfigEnv &) = delete;

    void set(const char *name, const char *value)
    {
        EXPECT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }
    // A copy of the renderer's option group (free with ta_free).
    gl_video_opts *video_opts()
    {
        return static_cast<gl_video_opts *>(qv_get_config_group(nullptr, global, &gl_video_conf));
    }
};

} // namespace gpu_next_test

#include "fuzz_engine.h"

#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

// Included files are not read while fuzzing: the bytes decide only what the
// parser sees, never which files are opened.
int skip_include(void *, char *, int) { return 1; }

} // namespace

struct qov_global *fuzz_global(void)
{
    static qov_global *global = [] {
        qv_time_init();
        auto *g = new qov_global{};
        qv_msg_init(g);
        QVOpts opts = {};
        opts.use_terminal = false;
        qv_msg_update_msglevels(g, &opts);
        return g;
    }();
    return global;
}

struct m_config *fuzz_new_player_config(void *ta_parent)
{
    m_config *config = m_config_new(ta_parent, fuzz_global()->log, &qv_opt_root);
    config->includefunc = skip_include;
    config->includefunc_ctx = config;
    config->use_profiles = true;
    config->is_toplevel = true;
    return config;
}

char *fuzz_cstring(void *ta_parent, const uint8_t *data, size_t size)
{
    char *s = (char *)ta_alloc_size(ta_parent, size + 1);
    memcpy(s, data, size);
    s[size] = '\0';
    return s;
}

char **fuzz_split_args(void *ta_parent, const uint8_t *data, size_t size, int max_args)
{
    char **args = (char **)ta_zalloc_size(ta_parent, sizeof(char *) * (max_args + 1));
    int count = 0;
    size_t start = 0;
    for (size_t n = 0; n <= size && count < max_args; n++) {
        if (n == size || data[n] == '\0' || data[n] == '\n') {
            args[count++] = ta_xstrndup(args, (const char *)data + start, n - start);
            start = n + 1;
        }
    }
    return args;
}

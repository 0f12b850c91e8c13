// The native plug-in loader: the library exports qov_open_cplugin, and may
// export "pfn_<function>" pointer variables that are set to the player's
// client functions before the entry is called.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "player/client.h"
#include "player/scripts.h"
#include "qov/client.h"
#include "qov/stream_cb.h"
#include "ta/ta.h"

// The render interface's functions: filled in when the library has them.
#define WEAK_FN(name) extern "C" __attribute__((weak)) void name(void);
WEAK_FN(qov_render_context_create)
WEAK_FN(qov_render_context_set_parameter)
WEAK_FN(qov_render_context_get_info)
WEAK_FN(qov_render_context_set_update_callback)
WEAK_FN(qov_render_context_update)
WEAK_FN(qov_render_context_render)
WEAK_FN(qov_render_context_report_swap)
WEAK_FN(qov_render_context_free)

namespace {

struct client_fn {
    const char *name;
    void *fn;
};

#define FN(name) {#name, (void *)&name}
const client_fn client_functions[] = {
    FN(qov_client_api_version), FN(qov_error_string), FN(qov_free), FN(qov_client_name), FN(qov_client_id),
    FN(qov_create), FN(qov_initialize), FN(qov_destroy), FN(qov_terminate_destroy), FN(qov_create_client),
    FN(qov_create_weak_client), FN(qov_load_config_file), FN(qov_get_time_ns), FN(qov_get_time_us),
    FN(qov_free_node_contents), FN(qov_set_option), FN(qov_set_option_string), FN(qov_command),
    FN(qov_command_node), FN(qov_command_ret), FN(qov_command_string), FN(qov_command_async),
    FN(qov_command_node_async), FN(qov_abort_async_command), FN(qov_set_property), FN(qov_set_property_string),
    FN(qov_del_property), FN(qov_set_property_async), FN(qov_get_property), FN(qov_get_property_string),
    FN(qov_get_property_osd_string), FN(qov_get_property_async), FN(qov_observe_property),
    FN(qov_unobserve_property), FN(qov_event_name), FN(qov_event_to_node), FN(qov_request_event),
    FN(qov_request_log_messages), FN(qov_wait_event), FN(qov_wakeup), FN(qov_set_wakeup_callback),
    FN(qov_wait_async_requests), FN(qov_hook_add), FN(qov_hook_continue), FN(qov_get_wakeup_pipe),
    FN(qov_render_context_create), FN(qov_render_context_set_parameter), FN(qov_render_context_get_info),
    FN(qov_render_context_set_update_callback), FN(qov_render_context_update), FN(qov_render_context_render),
    FN(qov_render_context_report_swap), FN(qov_render_context_free), FN(qov_stream_cb_add_ro),
};
#undef FN
static_assert(QV_ARRAY_SIZE(client_functions) == 54);

void init_sym_table(script_load_args *args, void *lib)
{
    for (const client_fn &f : client_functions) {
        if (!f.fn)
            continue;
        char sym[128];
        snprintf(sym, sizeof(sym), "pfn_%s", f.name);
        void **var = (void **)dlsym(lib, sym);
        if (!var)
            continue;
        if (*var && *var != f.fn)
            QV_ERR(args->log, "Overriding already set function %s\n", f.name);
        *var = f.fn;
    }
}

int load_cplugin(script_load_args *args)
{
    char *path = qv_script_file_path(nullptr, args->filename);
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ta_free(path);
    int (*entry)(qov_handle *) = nullptr;
    if (lib)
        entry = (int (*)(qov_handle *))dlsym(lib, "qov_open_cplugin");
    if (!entry) {
        const char *err = dlerror();
        QV_ERR(args->log, "C plugin error: '%s'\n", err ? err : "");
        if (lib)
            dlclose(lib);
        return -1;
    }
    init_sym_table(args, lib);
    // The plug-in shares this process: its commands may name memory.
    qv_client_set_in_process(args->client);
    return entry(args->client) ? -1 : 0;
}

}  // namespace

const qv_script_backend qv_script_backend_cplugin = {
    .name = "cplugin",
    .file_ext = "so",
    .no_thread = false,
    .load = load_cplugin,
};

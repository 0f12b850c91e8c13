// Clipboard selection and forwarding: the first enabled back end of the list
// that this build has and that initialises is used.
#include "player/clipboard.h"

#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "options/m_option_obj_settings.h"
#include "options/tables/rows.h"
#include "player/core.h"
#include "ta/ta.h"

namespace {

const clipboard_backend *const backends[] = {&clipboard_backend_mac, &clipboard_backend_vo};

// Back ends of other builds: accepted in the list, skipped at selection.
const char *const foreign_backends[] = {"win32", "wayland", "x11"};

bool get_desc(m_obj_desc *dst, int index)
{
    if (index < 0 || index >= (int)QV_ARRAY_SIZE(backends))
        return false;
    *dst = m_obj_desc{.name = backends[index]->name, .description = backends[index]->desc, .p = backends[index]};
    return true;
}

bool is_foreign(const char *name)
{
    for (const char *f : foreign_backends) {
        if (strcmp(f, name) == 0)
            return true;
    }
    return false;
}

const clipboard_backend *find_backend(const char *name)
{
    for (const clipboard_backend *b : backends) {
        if (strcmp(b->name, name) == 0)
            return b;
    }
    return nullptr;
}

m_obj_settings default_backends[] = {
    {(char *)"win32", nullptr, true, nullptr}, {(char *)"mac", nullptr, true, nullptr},
    {(char *)"wayland", nullptr, true, nullptr}, {(char *)"x11", nullptr, true, nullptr},
    {(char *)"vo", nullptr, true, nullptr}, {},
};

const clipboard_opts clipboard_defaults = {.monitor = false, .xwayland = false, .backends = default_backends};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT clipboard_opts
const m_option clipboard_options[] = {
    {OPT("monitor", bool, 0, monitor)},
    {OPT("xwayland", bool, 0, xwayland)},
    {OPT("backends", obj_settings_list, 0, backends), .priv = &qv_clipboard_obj_list},
    {},
};
#undef OPT_BASE_STRUCT

}  // namespace

const m_obj_list qv_clipboard_obj_list = {
    .get_desc = get_desc,
    .description = "clipboard backends",
    .check_unknown_entry = is_foreign,
    .allow_disable_entries = true,
    .disallow_positional_parameters = true,
};

const m_sub_options clipboard_conf = {
    .opts = clipboard_options,
    .size = sizeof(clipboard_opts),
    .defaults = &clipboard_defaults,
    .change_flags = UPDATE_CLIPBOARD,
};

clipboard_ctx *qv_clipboard_create(const clipboard_init_params *params, qov_global *global)
{
    clipboard_ctx *cl = ta_xnew(nullptr, clipboard_ctx);
    cl->log = qv_log_new(cl, global->log, "clipboard");
    cl->monitor = params->flags & CLIPBOARD_INIT_ENABLE_MONITORING;
    for (m_obj_settings *e = params->backends; e && e->name; e++) {
        const clipboard_backend *b = e->enabled ? find_backend(e->name) : nullptr;
        if (!b)
            continue;
        cl->backend = b;
        if (b->init(cl, params) == CLIPBOARD_SUCCESS) {
            QV_VERBOSE(cl->log, "Initialized %s clipboard backend.\n", b->name);
            return cl;
        }
        cl->priv = nullptr;
    }
    QV_WARN(cl->log, "Failed to initialize any clipboard backend.\n");
    ta_free(cl);
    return nullptr;
}

void qv_clipboard_destroy(clipboard_ctx *cl)
{
    if (cl && cl->backend->uninit)
        cl->backend->uninit(cl);
    ta_free(cl);
}

bool qv_clipboard_data_changed(clipboard_ctx *cl)
{
    return cl && cl->monitor && cl->backend->data_changed && cl->backend->data_changed(cl);
}

int qv_clipboard_get_data(clipboard_ctx *cl, const clipboard_access_params *params, clipboard_data *out,
                          void *talloc_ctx)
{
    if (!cl || !cl->backend->get_data)
        return CLIPBOARD_UNAVAILABLE;
    return cl->backend->get_data(cl, params, out, talloc_ctx);
}

int qv_clipboard_set_data(clipboard_ctx *cl, const clipboard_access_params *params, const clipboard_data *data)
{
    if (!cl || !cl->backend->set_data)
        return CLIPBOARD_UNAVAILABLE;
    return cl->backend->set_data(cl, params, data);
}

const char *qv_clipboard_get_backend_name(clipboard_ctx *cl)
{
    return cl ? cl->backend->name : nullptr;
}

clipboard_ctx *qv_clipboard_create_from_opts(QVContext *qvctx, const clipboard_opts *opts, vo *const *video_out)
{
    if (!opts->backends || !opts->backends[0].name)
        return nullptr;
    clipboard_init_params params = {
        .flags = (opts->monitor ? CLIPBOARD_INIT_ENABLE_MONITORING : 0) |
                 (opts->xwayland ? CLIPBOARD_INIT_ENABLE_XWAYLAND : 0),
        .qvctx = qvctx,
        .video_out = video_out,
        .backends = opts->backends,
    };
    return qv_clipboard_create(&params, qvctx->global);
}

void reinit_clipboard(QVContext *qvctx, clipboard_ctx **clipboard, vo *const *video_out)
{
    qv_clipboard_destroy(*clipboard);
    clipboard_opts *opts = (clipboard_opts *)qv_get_config_group(nullptr, qvctx->global, &clipboard_conf);
    *clipboard = qv_clipboard_create_from_opts(qvctx, opts, video_out);
    ta_free(opts);
}

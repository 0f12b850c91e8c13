// GPU context selection: the registered context kinds, their object lists
// for "gpu-context" and "gpu-api", and creating the first context of the
// configured lists that initialises.
#include "video/out/gpu/context.h"

#include <string.h>

#include "common/msg.h"
#include "options/m_config_core.h"
#include "options/m_option_obj_settings.h"
#include "ta/ta.h"
#include "video/out/vo.h"

namespace {

bool dummy_init(ra_ctx *)
{
    return false;
}

void dummy_uninit(ra_ctx *) {}

// The placeholder: no window system is bound here, so it never initialises.
const ra_ctx_fns ra_ctx_dummy = {
    .type = "auto",
    .name = "auto",
    .description = "Auto detect",
    .init = dummy_init,
    .uninit = dummy_uninit,
};

const ra_ctx_fns *contexts[2] = {&ra_ctx_dummy, nullptr};

int num_contexts()
{
    return contexts[1] ? 2 : 1;
}

bool ctx_desc(m_obj_desc *dst, int index)
{
    if (index < 0 || index >= num_contexts())
        return false;
    *dst = m_obj_desc{.name = contexts[index]->name, .description = contexts[index]->description};
    return true;
}

// The API names, each once, in the order of the first context using it.
bool api_desc(m_obj_desc *dst, int index)
{
    for (int n = 0; n < num_contexts(); n++) {
        bool seen = false;
        for (int k = 0; k < n; k++)
            seen = seen || !strcmp(contexts[k]->type, contexts[n]->type);
        if (!seen && index-- == 0) {
            *dst = m_obj_desc{.name = contexts[n]->type, .description = contexts[n]->description};
            return true;
        }
    }
    return false;
}

bool refuse_unknown(const char *)
{
    return false;
}

void print_contexts(qv_log *log)
{
    qv_msg(log, QV_MSGL_INFO, "Available GPU APIs and contexts:\n");
    for (int n = 0; n < num_contexts(); n++)
        qv_msg(log, QV_MSGL_INFO, "  %s %s\n", contexts[n]->type, contexts[n]->name);
}

bool is_auto(const char *name)
{
    return !name || !strcmp(name, "auto");
}

// Whether the API list (absent: "auto") lets a context of this type in.
bool api_allowed(const m_obj_settings *apis, const char *type)
{
    if (!apis || !apis[0].name)
        return true;
    for (int n = 0; apis[n].name; n++) {
        if (is_auto(apis[n].name) || !strcmp(apis[n].name, type))
            return true;
    }
    return false;
}

// A new context of the kind, or null when its init fails (a failing init
// releases what it made).
ra_ctx *try_context(vo *v, const ra_ctx_fns *fns, const ra_ctx_opts &opts)
{
    QV_VERBOSE(v->log, "Initializing GPU context '%s'\n", fns->name);
    auto *ctx = ta_xnew(nullptr, ra_ctx);
    *ctx = ra_ctx{.vo = v, .global = v->global, .log = v->log, .opts = opts, .fns = fns};
    if (fns->init(ctx))
        return ctx;
    ta_free(ctx);
    return nullptr;
}

// Every context the API entry names ("auto": all of them).
ra_ctx *probe_api(vo *v, const char *api, const ra_ctx_opts &opts)
{
    for (int n = 0; n < num_contexts(); n++) {
        if (!is_auto(api) && strcmp(api, contexts[n]->type))
            continue;
        if (ra_ctx *ctx = try_context(v, contexts[n], opts))
            return ctx;
    }
    return nullptr;
}

ra_ctx *probe(vo *v, const ra_ctx_opts &opts)
{
    const m_obj_settings *apis = opts.context_type_list;
    if (!apis || !apis[0].name)
        return probe_api(v, "auto", opts);
    for (int n = 0; apis[n].name; n++) {
        if (ra_ctx *ctx = probe_api(v, apis[n].name, opts))
            return ctx;
    }
    return nullptr;
}

// The named entries of the context list ("auto" entries were probed).
ra_ctx *create_named(vo *v, const ra_ctx_opts &opts)
{
    for (int i = 0; opts.context_list && opts.context_list[i].name; i++) {
        const char *name = opts.context_list[i].name;
        for (int n = 0; !is_auto(name) && n < num_contexts(); n++) {
            if (strcmp(name, contexts[n]->name) || !api_allowed(opts.context_type_list, contexts[n]->type))
                continue;
            if (ra_ctx *ctx = try_context(v, contexts[n], opts))
                return ctx;
        }
    }
    return nullptr;
}

} // namespace

const struct m_obj_list ra_ctx_obj_list = {
    .get_desc = ctx_desc,
    .description = "GPU contexts",
    .check_unknown_entry = refuse_unknown,
    .disallow_positional_parameters = true,
    .use_global_options = true,
    .print_help_list = print_contexts,
};

const struct m_obj_list ra_ctx_type_obj_list = {
    .get_desc = api_desc,
    .description = "GPU APIs",
    .check_unknown_entry = refuse_unknown,
    .disallow_positional_parameters = true,
    .use_global_options = true,
    .print_help_list = print_contexts,
};

struct ra_ctx *ra_ctx_create(struct vo *vo, struct ra_ctx_opts opts)
{
    if (!opts.context_list || !opts.context_list[0].name || is_auto(opts.context_list[0].name)) {
        QV_VERBOSE(vo->log, "Probing for best GPU context.\n");
        opts.probing = true;
    }
    bool vo_probing = vo->probing;
    vo->probing = opts.probing;
    ra_ctx *ctx = opts.probing ? probe(vo, opts) : nullptr;
    if (!ctx)
        ctx = create_named(vo, opts);
    vo->probing = vo_probing;
    if (ctx) {
        vo->context_name = ctx->fns->name;
        // The lists are the caller's and only read while choosing.
        ctx->opts.context_list = ctx->opts.context_type_list = nullptr;
        return ctx;
    }
    if (!vo->probing)
        QV_ERR(vo->log, "Failed initializing any suitable GPU context!\n");
    return nullptr;
}

struct ra_ctx *ra_ctx_create_by_name(struct vo *vo, const char *name)
{
    m_obj_settings list[2] = {};
    list[0].name = const_cast<char *>(name);
    auto *opts = static_cast<ra_ctx_opts *>(qv_get_config_group(nullptr, vo->global, &ra_ctx_conf));
    ra_ctx_opts configured = *opts;
    configured.context_list = list;
    ra_ctx *ctx = ra_ctx_create(vo, configured);
    if (!ctx)
        ctx = ra_ctx_create(vo, ra_ctx_opts{.context_list = list});
    ta_free(opts);
    return ctx;
}

void ra_ctx_destroy(struct ra_ctx **ctx)
{
    if (!*ctx)
        return;
    if ((*ctx)->fns->uninit)
        (*ctx)->fns->uninit(*ctx);
    ta_free(*ctx);
    *ctx = nullptr;
}

void ra_ctx_register_for_test(const struct ra_ctx_fns *fns)
{
    contexts[1] = fns;
}

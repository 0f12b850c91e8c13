// Option front end: entries, name forms, set flags, special options,
// backups, change notification and the option list.
#include "options/m_config_frontend.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "misc/dispatch.h"
#include "misc/node.h"
#include "misc/qv_assert.h"
#include "options/m_config_profiles.h"
#include "options/m_option_obj_settings.h"
#include "common/msg.h"
#include "ta/ta.h"

static const char usage_text[] =
    "Usage:   qov [options] [url|path/]filename\n"
    "\n"
    "Basic options:\n"
    " --start=<time>    seek to given (percent, seconds, or hh:mm:ss) position\n"
    " --no-audio        do not play sound\n"
    " --no-video        do not play video\n"
    " --fs              fullscreen playback\n"
    " --sub-file=<file> specify subtitle file to use\n"
    " --playlist=<file> specify playlist file\n"
    "\n"
    " --list-options    list all qov options\n"
    " --h=<string>      print options which contain the given string in their name\n";

static const char *msg_prefix(const m_config *config)
{
    return config->is_toplevel ? "--" : "";
}

static bool values_equal(const m_option *opt, void *a, void *b)
{
    return a == b || !opt->type->equal || opt->type->equal(opt, a, b);
}

static void backup_destroy(void *p)
{
    m_config_backup *bc = (m_config_backup *)p;
    const m_option *opt = bc->co->opt;
    if (opt->type->free) {
        opt->type->free(bc->backup);
        if (bc->nval)
            opt->type->free(bc->nval);
    }
}

static void free_backup_list(m_config_backup **list)
{
    while (*list) {
        m_config_backup *bc = *list;
        *list = bc->next;
        ta_free(bc);
    }
}

static void config_destroy(void *p)
{
    m_config *config = (m_config *)p;
    config->option_change_callback = nullptr;
    m_config_restore_backups(config);
    free_backup_list(&config->watch_later_backup_opts);
    // Restore data of profiles refers to the entries: free it while they exist.
    for (m_profile *p = config->profiles; p; p = p->next)
        free_backup_list(&p->backups);
    ta_free(config->cache);
    ta_free(config->shadow);
}

static void index_names(m_config *config)
{
    config->opts_by_name = ta_xnew_array(config, int, config->num_opts + 1);
    for (int n = 0; n < config->num_opts; n++)
        config->opts_by_name[n] = n;
    const m_config_option *opts = config->opts;
    std::sort(config->opts_by_name, config->opts_by_name + config->num_opts, [opts](int a, int b) {
        int c = strcmp(opts[a].name, opts[b].name);
        return c ? c < 0 : a < b;
    });
}

struct m_config *m_config_new(void *ta_parent, struct qv_log *log, const struct m_sub_options *root)
{
    m_config *config = ta_xnew(ta_parent, m_config);
    ta_set_destructor(config, config_destroy);
    config->log = log;
    config->shadow = m_config_shadow_new(root);
    if (root->size) {
        config->cache = m_config_cache_from_shadow(nullptr, config->shadow, root);
        config->optstruct = config->cache->opts;
    }
    for (int32_t id = -1; m_config_shadow_get_next_opt(config->shadow, &id);) {
        char buf[80];
        const char *name = m_config_shadow_get_opt_name(config->shadow, id, buf, sizeof(buf));
        m_config_option co = {
            .marks = 0,
            .id = id,
            .name = ta_xstrdup(config, name),
            .opt = m_config_shadow_get_opt(config->shadow, id),
            .data = config->cache ? m_config_cache_get_opt_data(config->cache, id) : nullptr,
        };
        QV_TARRAY_APPEND(config, config->opts, config->num_opts, co);
    }
    index_names(config);
    return config;
}

// A front end whose root group is made from the description's options,
// storing values of the given size.
static m_config *config_from_obj_desc(void *ta_parent, qv_log *log, m_obj_desc *desc, size_t size)
{
    void *tmp = ta_xnew_context(nullptr);
    m_sub_options *root = ta_xnew(tmp, m_sub_options);
    root->opts = desc->options;
    root->size = size;
    root->defaults = desc->priv_defaults;
    m_config *config = m_config_new(ta_parent, log, root);
    ta_set_parent(tmp, config);
    return config;
}

struct m_config *m_config_from_obj_desc_noalloc(void *ta_parent, struct qv_log *log, struct m_obj_desc *desc)
{
    return config_from_obj_desc(ta_parent, log, desc, 0);
}

struct m_config *m_config_from_obj_desc_and_args(void *ta_parent, struct qv_log *log, struct qov_global *global,
                                                 struct m_obj_desc *desc, char **args)
{
    size_t size = global && desc->priv_size > 0 ? desc->priv_size : 0;
    m_config *config = config_from_obj_desc(ta_parent, log, desc, size);
    config->global = global;

    for (int n = 0; args && args[n * 2 + 0]; n++) {
        int r = m_config_set_option_cli(config, bstr0(args[n * 2 + 0]), bstr0(args[n * 2 + 1]), 0);
        if (r < 0) {
            ta_free(config);
            return nullptr;
        }
    }
    return config;
}

// Lookup

// Byte order of an entry name against a name that may hold any bytes; a NUL
// in the name sorts it after the entry name that ends there, so it never
// matches.
static int compare_name(const char *entry, bstr name)
{
    for (size_t n = 0; n < name.len; n++) {
        unsigned char a = entry[n], b = name.start[n];
        if (!a)
            return -1;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return entry[name.len] ? 1 : 0;
}

struct m_config_option *m_config_get_co_raw(const struct m_config *config, struct bstr name)
{
    if (!name.len)
        return nullptr;
    const int *begin = config->opts_by_name, *end = begin + config->num_opts;
    const int *n = std::lower_bound(begin, end, name, [config](int index, bstr key) {
        return compare_name(config->opts[index].name, key) < 0;
    });
    return n != end && compare_name(config->opts[*n].name, name) == 0 ? &config->opts[*n] : nullptr;
}

struct m_config_option *m_config_get_co_any(const struct m_config *config, struct bstr name)
{
    m_config_option *co = m_config_get_co_raw(config, name);
    if (!co)
        return nullptr;
    const char *prefix = msg_prefix(config);
    const m_option *opt = co->opt;
    if (opt->type == &m_option_type_alias) {
        char buf[80];
        const char *alias = m_config_shadow_get_alias_from_opt(config->shadow, co->id, buf, sizeof(buf));
        if (opt->deprecation_message && !(co->marks & M_CFG_MARK_WARNED)) {
            if (opt->deprecation_message[0]) {
                qv_msg(config->log, QV_MSGL_WARN, "Warning: option %s%s was replaced with %s%s: %s\n", prefix,
                       co->name, prefix, alias, opt->deprecation_message);
            } else {
                qv_msg(config->log, QV_MSGL_WARN,
                       "Warning: option %s%s was replaced with %s%s and might be removed in the future.\n",
                       prefix, co->name, prefix, alias);
            }
            co->marks |= M_CFG_MARK_WARNED;
        }
        return m_config_get_co_any(config, bstr0(alias));
    }
    if (opt->type == &m_option_type_removed) {
        if (co->marks & M_CFG_MARK_WARNED)
            return nullptr;
        const char *msg = (const char *)opt->priv;
        if (msg)
            qv_msg(config->log, QV_MSGL_FATAL, "Option %s%s was removed: %s\n", prefix, co->name, msg);
        else
            qv_msg(config->log, QV_MSGL_FATAL, "Option %s%s was removed.\n", prefix, co->name);
        co->marks |= M_CFG_MARK_WARNED;
        return nullptr;
    }
    if (opt->deprecation_message && !(co->marks & M_CFG_MARK_WARNED)) {
        qv_msg(config->log, QV_MSGL_WARN, "Warning: option %s%s is deprecated and might be removed in the future (%s).\n",
               prefix, co->name, opt->deprecation_message);
        co->marks |= M_CFG_MARK_WARNED;
    }
    return co;
}

struct m_config_option *m_config_get_co(const struct m_config *config, struct bstr name)
{
    m_config_option *co = m_config_get_co_any(config, name);
    return co && co->opt->type != &m_option_type_cli_alias ? co : nullptr;
}

int m_config_get_co_count(struct m_config *config)
{
    return config->num_opts;
}

struct m_config_option *m_config_get_co_index(struct m_config *config, int index)
{
    return &config->opts[index];
}

const void *m_config_get_co_default(const struct m_config *config, struct m_config_option *co)
{
    return m_config_shadow_get_opt_default(config->shadow, co->id);
}

const char *m_config_get_positional_option(const struct m_config *config, int n)
{
    int pos = 0;
    for (int i = 0; i < config->num_opts; i++) {
        if (!config->opts[i].opt->deprecation_message) {
            if (pos == n)
                return config->opts[i].name;
            pos++;
        }
    }
    return nullptr;
}

char **m_config_list_options(void *ta_parent, const struct m_config *config)
{
    char **list = ta_xnew_array(ta_parent, char *, config->num_opts + 1);
    for (int n = 0; n < config->num_opts; n++)
        list[n] = ta_xstrdup(list, config->opts[n].name);
    list[config->num_opts] = nullptr;
    return list;
}

void m_config_mark_co_flags(struct m_config_option *co, int flags)
{
    if (flags & SETOPT_FROM_CMDLINE)
        co->marks |= M_CFG_MARK_CMDLINE;
    if (flags & SETOPT_FROM_CONFIG_FILE)
        co->marks |= M_CFG_MARK_CONFIG_FILE;
}

// Backups

void m_config_ensure_backup(struct m_config_backup **list, int flags, struct m_config_option *co)
{
    if (!co->data)
        return;
    for (m_config_backup *cur = *list; cur; cur = cur->next) {
        if (cur->co->data == co->data) // comparing data ptr catches aliases
            return;
    }
    const m_option_type *type = co->opt->type;
    m_config_backup *bc = ta_xnew(nullptr, m_config_backup);
    bc->co = co;
    bc->flags = flags;
    bc->backup = ta_xzalloc_size(bc, type->size);
    ta_set_destructor(bc, backup_destroy);
    type->copy(co->opt, bc->backup, co->data);
    if (flags & BACKUP_KEEP_NEW_VALUE)
        bc->nval = ta_xzalloc_size(bc, type->size);
    bc->next = *list;
    *list = bc;
    if (flags & BACKUP_FILE_LOCAL)
        co->marks |= M_CFG_MARK_FILE_LOCAL;
}

void m_config_restore_backup_list(struct m_config *config, struct m_config_backup **list)
{
    while (*list) {
        m_config_backup *bc = *list;
        *list = bc->next;
        m_config_option *co = bc->co;
        if (!bc->nval || values_equal(co->opt, co->data, bc->nval))
            m_config_set_option_raw(config, co, bc->backup, 0);
        if (bc->flags & BACKUP_FILE_LOCAL)
            co->marks &= ~M_CFG_MARK_FILE_LOCAL;
        ta_free(bc);
    }
}

static m_config_option *find_backup_target(m_config *config, const char *opt)
{
    m_config_option *co = m_config_get_co_any(config, bstr0(opt));
    if (!co || co->opt->type == &m_option_type_cli_alias) {
        qv_msg(config->log, QV_MSGL_ERR, "Option %s not found.\n", opt);
        return nullptr;
    }
    return co;
}

void m_config_backup_opt(struct m_config *config, const char *opt)
{
    m_config_option *co = find_backup_target(config, opt);
    if (co)
        m_config_ensure_backup(&config->backup_opts, BACKUP_FILE_LOCAL, co);
}

void m_config_backup_all_opts(struct m_config *config)
{
    for (int n = 0; n < config->num_opts; n++)
        m_config_ensure_backup(&config->backup_opts, BACKUP_FILE_LOCAL, &config->opts[n]);
}

void m_config_backup_watch_later_opts(struct m_config *config)
{
    for (int n = 0; n < config->num_opts; n++)
        m_config_ensure_backup(&config->watch_later_backup_opts, 0, &config->opts[n]);
}

void m_config_restore_backups(struct m_config *config)
{
    m_config_restore_backup_list(config, &config->backup_opts);
}

bool m_config_watch_later_backup_opt_changed(struct m_config *config, char *opt_name)
{
    m_config_option *co = find_backup_target(config, opt_name);
    if (!co)
        return false;
    for (m_config_backup *bc = config->watch_later_backup_opts; bc; bc = bc->next) {
        if (strcmp(bc->co->name, co->name) == 0) {
            const m_option *opt = co->opt;
            return opt->type->equal && !opt->type->equal(opt, co->data, bc->backup);
        }
    }
    return false;
}

// Setting

// The set-flag checks shared by the raw and the text setters. Returns 0 or
// a negative result to stop with, or 1 to go on; *set says whether to set.
static int handle_set_flags(m_config *config, m_config_option *co, int flags, bool *set)
{
    *set = !(flags & SETOPT_CHECK_ONLY);
    if ((flags & SETOPT_PRE_PARSE_ONLY) && !(co->opt->flags & OPTF_PRE_PARSE))
        return 0;
    if ((flags & SETOPT_PRESERVE_CMDLINE) && (co->marks & M_CFG_MARK_CMDLINE))
        *set = false;
    if ((flags & SETOPT_NO_OVERWRITE) && (co->marks & (M_CFG_MARK_CMDLINE | M_CFG_MARK_CONFIG_FILE)))
        *set = false;
    if ((flags & SETOPT_NO_PRE_PARSE) && (co->opt->flags & OPTF_PRE_PARSE))
        return OPT_ERR_INVALID;
    if ((flags & SETOPT_FROM_CONFIG_FILE) && (co->opt->flags & OPTF_NO_CONFIG_FILE)) {
        qv_msg(config->log, QV_MSGL_ERR, "The %s option can't be used in a config file.\n", co->name);
        return OPT_ERR_INVALID;
    }
    if ((flags & SETOPT_BACKUP) && *set)
        m_config_ensure_backup(&config->backup_opts, BACKUP_FILE_LOCAL, co);
    return 1;
}

static int handle_special_option(m_config *config, m_config_option *co, void *data, int flags, bool *handled)
{
    *handled = true;
    if (config->use_profiles && strcmp(co->name, "profile") == 0) {
        char **list = data ? *(char ***)data : nullptr;
        if (!list || !list[0])
            return 0;
        if (!list[1] && strcmp(list[0], "help") == 0) {
            if (!config->profiles)
                qv_msg(config->log, QV_MSGL_INFO, "No profiles have been defined.\n");
            else
                m_config_list_profiles(config);
            return OPT_EXIT;
        }
        for (int n = 0; list[n]; n++) {
            int r = m_config_set_profile(config, list[n], flags);
            if (r < 0)
                return r;
        }
        return 0;
    }
    if (config->includefunc && strcmp(co->name, "include") == 0) {
        const char *param = data ? *(char **)data : nullptr;
        if (!param || !param[0])
            return OPT_ERR_MISSING_PARAM;
        if (config->recursion_depth >= M_INCLUDE_NESTING_MAX) {
            qv_msg(config->log, QV_MSGL_ERR, "Maximum 'include' nesting depth exceeded.\n");
            return OPT_ERR_INVALID;
        }
        config->recursion_depth += 1;
        config->includefunc(config->includefunc_ctx, (char *)param, flags);
        config->recursion_depth -= 1;
        if (config->recursion_depth == 0 && config->profile_depth == 0)
            m_config_finish_default_profile(config, flags);
        return 1;
    }
    if (config->use_profiles && strcmp(co->name, "show-profile") == 0) {
        const char *name = data ? *(char **)data : nullptr;
        if (!name || !name[0])
            m_config_list_profiles(config);
        else
            m_config_show_profile(config, bstr0(name), 0);
        return OPT_EXIT;
    }
    if (config->is_toplevel && (strcmp(co->name, "h") == 0 || strcmp(co->name, "help") == 0)) {
        const char *filter = data ? *(char **)data : nullptr;
        qv_msg(config->log, QV_MSGL_INFO, "%s", usage_text);
        if (filter && filter[0])
            m_config_print_option_list(config, filter);
        return OPT_EXIT;
    }
    if (strcmp(co->name, "list-options") == 0) {
        m_config_print_option_list(config, "*");
        return OPT_EXIT;
    }
    *handled = false;
    return 0;
}

static void publish_change(m_config *config, m_config_option *co, bool self_update)
{
    if (!m_config_cache_write_opt(config->cache, co->data))
        return;
    if (config->option_change_callback) {
        int mask = (int)m_config_cache_get_option_change_mask(config->cache, co->id);
        config->option_change_callback(config->option_change_callback_ctx, co, mask, self_update);
    }
}

int m_config_set_option_raw(struct m_config *config, struct m_config_option *co, void *data, int flags)
{
    if (!co)
        return OPT_ERR_UNKNOWN;
    bool set;
    int r = handle_set_flags(config, co, flags, &set);
    if (r <= 0)
        return r;
    if (!set)
        return 1;

    bool handled;
    r = handle_special_option(config, co, data, flags, &handled);
    if (handled)
        return r;

    if (!co->data)
        return (flags & SETOPT_FROM_CMDLINE) ? 0 : OPT_ERR_UNKNOWN;

    if (config->profile_backup_tmp)
        m_config_ensure_backup(config->profile_backup_tmp, config->profile_backup_flags, co);

    m_config_mark_co_flags(co, flags);
    co->opt->type->copy(co->opt, co->data, data);
    publish_change(config, co, false);
    return 0;
}

// Resolves "no-" forms, command-line-only aliases and list-action suffixes.
static m_config_option *resolve_name(m_config *config, bstr *name, bool *negate, int *action_flags)
{
    *negate = false;
    *action_flags = 0;
    m_config_option *co = m_config_get_co(config, *name);
    if (co)
        return co;

    if (bstr_startswith0(*name, "no-")) {
        bstr rest = bstr_cut(*name, 3);
        co = m_config_get_co_any(config, rest);
        if (!co || co->opt->type == &m_option_type_cli_alias ||
            (!(co->opt->type->flags & OPT_TYPE_CHOICE) && !(co->opt->flags & OPTF_ALLOW_NO)))
            return nullptr;
        *name = rest;
        *negate = true;
        return co;
    }

    m_config_option *cli = m_config_get_co_any(config, *name);
    if (cli && cli->opt->type == &m_option_type_cli_alias)
        *name = bstr0((const char *)cli->opt->priv);

    for (int n = 0; n < config->num_opts; n++) {
        co = &config->opts[n];
        bstr coname = bstr0(co->name);
        if (!bstr_startswith(*name, coname))
            continue;
        if (co->opt->type == &m_option_type_alias) {
            co = m_config_get_co_any(config, coname);
            if (!co)
                continue;
        }
        for (const m_option_action *act = co->opt->type->actions; act && act->name; act++) {
            bstr rest = bstr_cut(*name, coname.len);
            if (bstr_startswith0(rest, "-") && bstr_equals0(bstr_cut(rest, 1), act->name)) {
                *action_flags = act->flags;
                return co;
            }
        }
    }
    return nullptr;
}

int m_config_set_option_cli(struct m_config *config, struct bstr name, struct bstr param, int flags)
{
    qv_assert(config);
    bool negate;
    int action_flags;
    m_config_option *co = resolve_name(config, &name, &negate, &action_flags);
    if (!co) {
        // Reported like every other failure; the result stays "not found"
        // so that callers can tell unknown names apart.
        qv_msg(config->log, QV_MSGL_ERR, "Error parsing option %.*s (%s)\n", BSTR_P(name),
               m_option_strerror(OPT_ERR_UNKNOWN));
        return OPT_ERR_UNKNOWN;
    }

    int r;
    if (negate) {
        if (param.len) {
            qv_msg(config->log, QV_MSGL_ERR, "Error parsing option %.*s (%s)\n", BSTR_P(name),
                   m_option_strerror(OPT_ERR_DISALLOW_PARAM));
            return OPT_ERR_DISALLOW_PARAM;
        }
        param = bstr0("no");
    }
    if (flags & SETOPT_FROM_CONFIG_FILE)
        co->marks |= M_CFG_MARK_DEFERRED;
    qv_assert(co->opt->type->parse);

    bool set;
    r = handle_set_flags(config, co, flags, &set);
    if (r <= 0)
        return r;
    if (set) {
        bstr shown = co->opt->flags & OPTF_SECRET ? bstr0("<redacted>") : param;
        qv_msg(config->log, QV_MSGL_V, "Setting option '%.*s' = '%.*s' (flags = %d)\n", BSTR_P(name),
               BSTR_P(shown), flags);
    }

    m_option_value val = {};
    if (co->data)
        co->opt->type->copy(co->opt, &val, co->data);
    r = m_option_parse(config->log, co->opt, name, param, &val);
    if (r >= 0)
        r = m_config_set_option_raw(config, co, &val, flags);
    if (co->opt->type->free)
        co->opt->type->free(&val);

    if (r < 0 && r != OPT_EXIT) {
        qv_msg(config->log, QV_MSGL_ERR, "Error parsing option %.*s (%s)\n", BSTR_P(name), m_option_strerror(r));
        r = OPT_ERR_INVALID;
    }
    return r;
}

int m_config_set_option_node(struct m_config *config, struct bstr name, struct qov_node *data, int flags)
{
    m_config_option *co = m_config_get_co_any(config, name);
    if (!co || co->opt->type == &m_option_type_cli_alias)
        return OPT_ERR_UNKNOWN;
    m_option_value val = {};
    char *cname = bstrto0(nullptr, name);
    int r = m_option_set_node_or_string(qv_null_log, co->opt, cname, &val, data);
    ta_free(cname);
    if (r >= 0)
        r = m_config_set_option_raw(config, co, &val, flags);
    char *s = m_option_type_node.print ? m_option_type_node.print(nullptr, data) : nullptr;
    if (co->opt->flags & OPTF_SECRET) {
        ta_free(s);
        s = ta_xstrdup(nullptr, "<redacted>");
    }
    qv_msg(config->log, QV_MSGL_DEBUG, "Setting option '%.*s' = %s (flags = %d) -> %d\n", BSTR_P(name),
           s ? s : "?", flags, r);
    ta_free(s);
    if (co->opt->type->free)
        co->opt->type->free(&val);
    return r;
}

int m_config_option_requires_param(struct m_config *config, struct bstr name)
{
    bool negate;
    int action_flags;
    m_config_option *co = resolve_name(config, &name, &negate, &action_flags);
    if (!co)
        return OPT_ERR_UNKNOWN;
    if (negate || (action_flags & M_OPT_ACTION_NO_VALUE))
        return 0;
    return m_option_required_params(co->opt);
}

// Notification

static m_config_option *find_by_data(m_config *config, void *ptr)
{
    for (int n = 0; n < config->num_opts; n++) {
        if (config->opts[n].data == ptr)
            return &config->opts[n];
    }
    return nullptr;
}

static void notify_change(m_config *config, void *ptr, bool self_update)
{
    m_config_option *co = find_by_data(config, ptr);
    qv_assert(co);
    publish_change(config, co, self_update);
}

void m_config_notify_change_opt_ptr(struct m_config *config, void *ptr)
{
    notify_change(config, ptr, true);
}

void m_config_notify_change_opt_ptr_notify(struct m_config *config, void *ptr)
{
    notify_change(config, ptr, false);
}

// Reports the changes other threads made, on the thread serving the queue.
static void dispatch_notify(void *p)
{
    m_config *config = (m_config *)p;
    void *ptr;
    while (m_config_cache_get_next_changed(config->cache, &ptr)) {
        m_config_option *co = find_by_data(config, ptr);
        if (co && config->option_change_callback) {
            config->option_change_callback(config->option_change_callback_ctx, co,
                                           (int)config->cache->change_flags, false);
        }
        config->cache->change_flags = 0;
    }
}

void m_config_set_update_dispatch_queue(struct m_config *config, struct qv_dispatch_queue *dispatch)
{
    qv_assert(config->cache);
    m_config_cache_set_dispatch_change_cb(config->cache, dispatch, dispatch_notify, config);
}

// Option list

static int compare_co_names(const void *a, const void *b)
{
    return strcasecmp(((const m_config_option *)a)->name, ((const m_config_option *)b)->name);
}

static void format_bound(char *buf, size_t size, double v)
{
    if (v == DBL_MIN || v == DBL_MAX)
        snprintf(buf, size, "any");
    else
        snprintf(buf, size, "%.14g", v);
}

void m_config_print_option_list(const struct m_config *config, const char *name)
{
    qv_log *log = config->log;
    const char *prefix = msg_prefix(config);
    m_config_option *sorted = (m_config_option *)ta_xmemdup(nullptr, config->opts,
                                                            config->num_opts * sizeof(config->opts[0]));
    if (config->is_toplevel)
        qsort(sorted, config->num_opts, sizeof(sorted[0]), compare_co_names);

    qv_msg(log, QV_MSGL_INFO, "Options:\n\n");
    int count = 0;
    for (int i = 0; i < config->num_opts; i++) {
        m_config_option *co = &sorted[i];
        const m_option *opt = co->opt;
        if (strcmp(name, "*") != 0 && !strstr(co->name, name))
            continue;
        qv_msg(log, QV_MSGL_INFO, " %s%-30s", prefix, co->name);
        if (opt->type == &m_option_type_choice) {
            qv_msg(log, QV_MSGL_INFO, " Choices:");
            for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c && c->name; c++)
                qv_msg(log, QV_MSGL_INFO, " %s", c->name);
            if (opt->min < opt->max)
                qv_msg(log, QV_MSGL_INFO, " (or an integer)");
        } else {
            qv_msg(log, QV_MSGL_INFO, " %s", opt->type->name);
        }
        if ((opt->type->flags & OPT_TYPE_USES_RANGE) && opt->min < opt->max) {
            char lo[50], hi[50];
            format_bound(lo, sizeof(lo), opt->min);
            format_bound(hi, sizeof(hi), opt->max);
            qv_msg(log, QV_MSGL_INFO, " (%s to %s)", lo, hi);
        }
        const void *def = m_config_get_co_default(config, co);
        if (!def)
            def = &m_option_value_default;
        char *(*print)(const m_option *, const void *) = opt->type->pretty_print ? opt->type->pretty_print
                                                                                 : opt->type->print;
        char *defstr = print ? print(opt, def) : nullptr;
        if (defstr)
            qv_msg(log, QV_MSGL_INFO, " (default: %s)", defstr);
        ta_free(defstr);
        if (opt->flags & OPTF_NO_CONFIG_FILE)
            qv_msg(log, QV_MSGL_INFO, " [not in config files]");
        if (opt->flags & OPTF_FILE)
            qv_msg(log, QV_MSGL_INFO, " [file]");
        if (opt->deprecation_message)
            qv_msg(log, QV_MSGL_INFO, " [deprecated]");
        if (opt->type == &m_option_type_alias) {
            char buf[80];
            qv_msg(log, QV_MSGL_INFO, " for %s",
                   m_config_shadow_get_alias_from_opt(config->shadow, co->id, buf, sizeof(buf)));
        }
        if (opt->type == &m_option_type_cli_alias)
            qv_msg(log, QV_MSGL_INFO, " for --%s (CLI/config files only)", (const char *)opt->priv);
        qv_msg(log, QV_MSGL_INFO, "\n");
        for (const m_option_action *act = opt->type->actions; act && act->name; act++) {
            qv_msg(log, QV_MSGL_INFO, "    %s%s-%s\n", prefix, co->name, act->name);
            count++;
        }
        count++;
    }
    qv_msg(log, QV_MSGL_INFO, "\nTotal: %d options\n", count);
    ta_free(sorted);
}

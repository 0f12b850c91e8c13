// Profiles of the option front end.
#include "options/m_config_profiles.h"

#include <string.h>

#include "misc/node.h"
#include "common/msg.h"
#include "ta/ta.h"

static const m_choice_entry restore_choices[] = {{"default", 0}, {"copy", 1}, {"copy-equal", 2}, {}};
static const m_option profile_restore_opt = {
    .name = "profile-restore", .type = &m_option_type_choice, .priv = restore_choices};

struct m_profile *m_config_get_profile(const struct m_config *config, bstr name)
{
    for (m_profile *p = config->profiles; p; p = p->next) {
        if (bstr_equals0(name, p->name))
            return p;
    }
    return nullptr;
}

struct m_profile *m_config_get_profile0(const struct m_config *config, const char *name)
{
    return m_config_get_profile(config, bstr0(name));
}

struct m_profile *m_config_add_profile(struct m_config *config, const char *name)
{
    if (!name || !name[0])
        name = "default";
    m_profile *p = m_config_get_profile0(config, name);
    if (p)
        return p;
    p = ta_xnew(config, m_profile);
    p->name = ta_xstrdup(p, name);
    p->opts = ta_xznew_array(p, char *, 2);
    p->next = config->profiles;
    config->profiles = p;
    return p;
}

int m_config_set_profile_option(struct m_config *config, struct m_profile *p, bstr name, bstr val)
{
    if (bstr_equals0(name, "profile-restore"))
        return m_option_parse(config->log, &profile_restore_opt, name, val, &p->restore_mode);
    if (bstr_equals0(name, "profile-desc")) {
        ta_free(p->desc);
        p->desc = bstrto0(p, val);
        if (!p->desc)
            p->desc = ta_xstrdup(p, "");
        return 0;
    }
    if (bstr_equals0(name, "profile-cond")) {
        ta_free(p->cond);
        p->cond = nullptr;
        val = bstr_strip(val);
        if (val.len)
            p->cond = bstrto0(p, val);
        return 0;
    }
    int r = m_config_set_option_cli(config, name, val, SETOPT_CHECK_ONLY | SETOPT_FROM_CONFIG_FILE);
    if (r < 0)
        return r;
    ta_xresize_array(p, p->opts, 2 * (p->num_opts + 2));
    p->opts[p->num_opts * 2] = bstrto0(p, name);
    p->opts[p->num_opts * 2 + 1] = val.start ? bstrto0(p, val) : ta_xstrdup(p, "");
    p->num_opts++;
    p->opts[p->num_opts * 2] = p->opts[p->num_opts * 2 + 1] = nullptr;
    return 1;
}

static m_profile *find_check_profile(m_config *config, const char *name)
{
    m_profile *p = m_config_get_profile0(config, name);
    if (!p) {
        qv_msg(config->log, QV_MSGL_WARN, "Unknown profile '%s'.\n", name);
        return nullptr;
    }
    for (int n = 0; n < config->profile_depth; n++) {
        if (strcmp(config->profile_stack[n], name) == 0) {
            qv_msg(config->log, QV_MSGL_WARN, "Profile '%s' has already been applied.\n", name);
            return nullptr;
        }
    }
    if (config->profile_depth > M_PROFILE_NESTING_MAX) {
        qv_msg(config->log, QV_MSGL_WARN, "Profile inclusion too deep.\n");
        return nullptr;
    }
    return p;
}

// Applies the assignments [start, end) of a profile that passed the checks.
static void apply_profile(m_config *config, m_profile *p, int start, int end, int flags)
{
    bool activated = false;
    if (!config->profile_backup_tmp && p->restore_mode) {
        config->profile_backup_tmp = &p->backups;
        config->profile_backup_flags = p->restore_mode == 2 ? BACKUP_KEEP_NEW_VALUE : 0;
        activated = true;
    }

    QV_TARRAY_GROW(config, config->profile_stack, config->profile_depth);
    config->profile_stack[config->profile_depth++] = ta_xstrdup(config->profile_stack, p->name);
    for (int i = start; i < end; i++) {
        m_config_set_option_cli(config, bstr0(p->opts[2 * i]), bstr0(p->opts[2 * i + 1]),
                                flags | SETOPT_FROM_CONFIG_FILE);
    }
    ta_free(config->profile_stack[--config->profile_depth]);

    if (activated) {
        config->profile_backup_tmp = nullptr;
        for (m_config_backup *bc = p->backups; bc; bc = bc->next) {
            if (bc->nval)
                bc->co->opt->type->copy(bc->co->opt, bc->nval, bc->co->data);
            ta_set_parent(bc, p);
        }
    }
}

int m_config_set_profile(struct m_config *config, const char *name, int flags)
{
    qv_msg(config->log, QV_MSGL_V, "Applying profile '%s'...\n", name);
    m_profile *p = find_check_profile(config, name);
    if (!p)
        return OPT_ERR_INVALID;
    // Only the assignments present now: an include applied by the profile
    // adds its lines to "default", which must not feed this loop forever.
    apply_profile(config, p, 0, p->num_opts, flags);
    return 0;
}

int m_config_restore_profile(struct m_config *config, const char *name)
{
    qv_msg(config->log, QV_MSGL_V, "Restoring from profile '%s'...\n", name);
    m_profile *p = find_check_profile(config, name);
    if (!p)
        return OPT_ERR_INVALID;
    if (!p->backups)
        qv_msg(config->log, QV_MSGL_WARN, "Profile '%s' contains no restore data.\n", name);
    m_config_restore_backup_list(config, &p->backups);
    return 0;
}

void m_config_finish_default_profile(struct m_config *config, int flags)
{
    m_profile *p = m_config_add_profile(config, nullptr);
    qv_msg(config->log, QV_MSGL_V, "Applying profile '%s'...\n", p->name);
    if (find_check_profile(config, p->name)) {
        // Files included by "default" add their lines to it; each round
        // applies what the previous one added, one include level deeper.
        int start = 0;
        for (int depth = 0; start < p->num_opts; depth++) {
            if (depth > M_INCLUDE_NESTING_MAX) {
                qv_msg(config->log, QV_MSGL_ERR, "Maximum 'include' nesting depth exceeded.\n");
                break;
            }
            int end = p->num_opts;
            apply_profile(config, p, start, end, flags);
            start = end;
        }
    }
    p->num_opts = 0;
    p->opts[0] = p->opts[1] = nullptr;
}

struct qov_node m_config_get_profiles(struct m_config *config)
{
    qov_node root;
    node_init(&root, QOV_FORMAT_NODE_ARRAY, nullptr);
    for (m_profile *p = config->profiles; p; p = p->next) {
        qov_node *entry = node_array_add(&root, QOV_FORMAT_NODE_MAP);
        node_map_add_string(entry, "name", p->name);
        if (p->desc)
            node_map_add_string(entry, "profile-desc", p->desc);
        if (p->cond)
            node_map_add_string(entry, "profile-cond", p->cond);
        if (p->restore_mode)
            node_map_add_string(entry, "profile-restore", m_opt_choice_str(restore_choices, p->restore_mode));
        qov_node *opts = node_map_add(entry, "options", QOV_FORMAT_NODE_ARRAY);
        for (int n = 0; n < p->num_opts; n++) {
            qov_node *kv = node_array_add(opts, QOV_FORMAT_NODE_MAP);
            node_map_add_string(kv, "key", p->opts[n * 2]);
            node_map_add_string(kv, "value", p->opts[n * 2 + 1]);
        }
    }
    return root;
}

void m_config_list_profiles(struct m_config *config)
{
    qv_msg(config->log, QV_MSGL_INFO, "Available profiles:\n");
    for (m_profile *p = config->profiles; p; p = p->next)
        qv_msg(config->log, QV_MSGL_INFO, "\t%s\t%s\n", p->name, p->desc ? p->desc : "");
}

void m_config_show_profile(struct m_config *config, bstr name, int depth)
{
    m_profile *p = m_config_get_profile(config, name);
    if (!p) {
        qv_msg(config->log, QV_MSGL_ERR, "Unknown profile '%.*s'.\n", BSTR_P(name));
        return;
    }
    if (!depth)
        qv_msg(config->log, QV_MSGL_INFO, "Profile %s: %s\n", p->name, p->desc ? p->desc : "");
    depth++;
    if (p->cond)
        qv_msg(config->log, QV_MSGL_INFO, "%*sprofile-cond=%s\n", depth, "", p->cond);
    for (int i = 0; i < p->num_opts; i++) {
        qv_msg(config->log, QV_MSGL_INFO, "%*s%s=%s\n", depth, "", p->opts[2 * i], p->opts[2 * i + 1]);
        if (depth < M_PROFILE_NESTING_MAX && strcmp(p->opts[2 * i], "profile") == 0) {
            bstr rest = bstr0(p->opts[2 * i + 1]);
            while (rest.len) {
                bstr item = bstr_splitchar(rest, &rest, ',');
                if (item.len && item.start[item.len - 1] == ',')
                    item.len--;
                if (item.len)
                    m_config_show_profile(config, item, depth);
            }
        }
    }
}

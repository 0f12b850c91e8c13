// Loading input.conf files and listing the bindings.
#include <string.h>

#include "common/msg.h"
#include "input/input_internal.h"
#include "misc/node.h"
#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"

#define MAX_INPUT_CONF_SIZE 1000000

static bool load_config_file_locked(struct qv_input_ctx *ictx, const char *file)
{
    void *tmp = ta_new_context(nullptr);
    char *path = qv_get_user_path(tmp, ictx->global, file);
    bstr data = stream_read_file(path, tmp, ictx->global, MAX_INPUT_CONF_SIZE);
    if (!data.start) {
        QV_ERR(ictx->log, "Error reading input config file %s\n", path);
        ta_free(tmp);
        return false;
    }
    QV_VERBOSE(ictx->log, "Parsing input config file %s\n", path);
    bstr_eatstart(&data, bstr0("\xEF\xBB\xBF"));
    int n = qv_input_parse_config_locked(ictx, data, path, false);
    QV_VERBOSE(ictx->log, "Input config file %s parsed: %d binds\n", path, n);
    ta_free(tmp);
    return true;
}

bool qv_input_load_config_file(struct qv_input_ctx *ictx, const char *file)
{
    pthread_mutex_lock(&ictx->mutex);
    bool r = load_config_file_locked(ictx, file);
    pthread_mutex_unlock(&ictx->mutex);
    return r;
}

void qv_input_load_config(struct qv_input_ctx *ictx, bool user_files)
{
    qv_input_update_opts(ictx);
    pthread_mutex_lock(&ictx->mutex);
    if (ictx->opts.builtin_bindings)
        qv_input_load_builtin_locked(ictx);
    bool config_ok = false;
    if (ictx->opts.config_file && ictx->opts.config_file[0])
        config_ok = load_config_file_locked(ictx, ictx->opts.config_file);
    if (!config_ok && user_files && ictx->global) {
        char **files = qv_find_all_config_files(nullptr, ictx->global, "input.conf");
        for (int n = 0; files && files[n]; n++)
            load_config_file_locked(ictx, files[n]);
        ta_free(files);
    }
    pthread_mutex_unlock(&ictx->mutex);
}

// A binding's priority: its section's place in the stack, built-in ones
// below every user one.
static int64_t bind_priority(struct qv_input_ctx *ictx, struct qv_cmd_bind_section *s, bool builtin)
{
    int index = -1;
    for (int n = 0; n < ictx->num_active_sections; n++) {
        if (strcmp(ictx->active_sections[n].name, s->section) == 0)
            index = n;
    }
    if (builtin)
        return ictx->opts.default_bindings ? index : -1;
    return index < 0 ? -1 : index + ictx->num_active_sections;
}

void qv_input_get_bindings(struct qv_input_ctx *ictx, void *ta_parent, struct qov_node *dst)
{
    pthread_mutex_lock(&ictx->mutex);
    node_init(dst, QOV_FORMAT_NODE_ARRAY, nullptr);
    for (int i = 0; i < ictx->num_sections; i++) {
        struct qv_cmd_bind_section *s = ictx->sections[i];
        for (int n = 0; n < s->num_binds; n++) {
            struct qv_cmd_bind *b = &s->binds[n];
            struct qov_node *entry = node_array_add(dst, QOV_FORMAT_NODE_MAP);
            node_map_add_string(entry, "section", s->section);
            if (s->owner)
                node_map_add_string(entry, "owner", s->owner);
            node_map_add_string(entry, "cmd", b->cmd);
            node_map_add_flag(entry, "is_weak", b->is_builtin);
            node_map_add_int64(entry, "priority", bind_priority(ictx, s, b->is_builtin));
            if (b->desc)
                node_map_add_string(entry, "comment", b->desc);
            char *key = qv_input_get_key_combo_name(nullptr, b->keys, b->num_keys);
            node_map_add_string(entry, "key", key);
            ta_free(key);
        }
    }
    if (ta_parent)
        ta_set_parent(dst->u.list, ta_parent);
    pthread_mutex_unlock(&ictx->mutex);
}

// The lookup of the binding that answers a key (or the recent key sequence).
#include <string.h>

#include "common/msg.h"
#include "input/input_internal.h"
#include "ta/ta.h"

static bool is_mouse_pos_key(int code)
{
    return code == QV_KEY_MOUSE_MOVE || QV_KEY_IS_MOUSE_BTN(code) || QV_KEY_IS_MOUSE_BTN_DBL(code);
}

// Whether the binding's keys are the newest keys pressed (code last).
static bool bind_matches(struct qv_input_ctx *ictx, const struct qv_cmd_bind *b, int code)
{
    if (b->keys[b->num_keys - 1] != code)
        return false;
    for (int n = 0; n < b->num_keys - 1; n++) {
        // keys[num_keys - 2] is the newest key of the history.
        if (b->keys[b->num_keys - 2 - n] != ictx->key_history[n])
            return false;
    }
    return true;
}

static struct qv_cmd_bind *find_bind_in_section(struct qv_input_ctx *ictx, struct qv_cmd_bind_section *bs,
                                                int code)
{
    struct qv_cmd_bind *best = nullptr;
    for (int n = 0; n < bs->num_binds; n++) {
        struct qv_cmd_bind *b = &bs->binds[n];
        if (b->is_builtin || !bind_matches(ictx, b, code))
            continue;
        if (!best || b->num_keys > best->num_keys)
            best = b;
    }
    if (!ictx->opts.default_bindings)
        return best;
    for (int n = 0; n < bs->num_binds; n++) {
        struct qv_cmd_bind *b = &bs->binds[n];
        if (!b->is_builtin || !bind_matches(ictx, b, code))
            continue;
        if (!best || b->num_keys > best->num_keys)
            best = b;
    }
    return best;
}

static struct qv_cmd_bind *find_any_bind_for_key(struct qv_input_ctx *ictx, int code)
{
    bool mouse_key = is_mouse_pos_key(code);
    int down = ictx->current_down_key & ~QV_KEY_MODIFIER_MASK;
    if ((code == QV_KEY_MOUSE_MOVE || QV_KEY_IS_MOUSE_BTN(code)) && QV_KEY_IS_MOUSE_BTN(down) &&
        down <= QV_MBTN_LEFT + 19) {
        // The section that got the press keeps the mouse while a button is held.
        struct qv_cmd_bind_section *ms = qv_input_get_section(ictx, bstr0(ictx->mouse_section));
        if (struct qv_cmd_bind *b = find_bind_in_section(ictx, ms, code))
            return b;
    }
    struct qv_cmd_bind *best = nullptr;
    for (int i = ictx->num_active_sections - 1; i >= 0; i--) {
        struct qv_active_section *as = &ictx->active_sections[i];
        struct qv_cmd_bind_section *bs = qv_input_get_section(ictx, bstr0(as->name));
        if (!mouse_key || qv_input_in_mouse_area(bs, ictx->mouse_vo_x, ictx->mouse_vo_y)) {
            struct qv_cmd_bind *b = find_bind_in_section(ictx, bs, code);
            if (b && (!best || b->num_keys > best->num_keys ||
                      (b->num_keys == best->num_keys && best->is_builtin && !b->is_builtin)))
                best = b;
        }
        if (as->flags & QV_INPUT_EXCLUSIVE)
            break;
        if (best && (as->flags & QV_INPUT_ON_TOP))
            break;
    }
    return best;
}

static struct qv_cmd_bind *find_bind(struct qv_input_ctx *ictx, bstr force_section, int code)
{
    if (force_section.len)
        return find_bind_in_section(ictx, qv_input_get_section(ictx, force_section), code);
    return find_any_bind_for_key(ictx, code);
}

struct qv_cmd_bind_section *qv_input_mouse_section(struct qv_input_ctx *ictx)
{
    struct qv_cmd_bind *b = find_any_bind_for_key(ictx, QV_KEY_MOUSE_MOVE);
    return b ? b->owner : qv_input_get_section(ictx, bstr0("default"));
}

static bool is_plain_char(int code)
{
    return code >= 32 && code <= 0x10FFFF;
}

static struct qv_cmd *key_test_cmd(struct qv_input_ctx *ictx, int code);

struct qv_cmd *qv_input_cmd_from_keys(struct qv_input_ctx *ictx, bstr force_section, int code)
{
    if (ictx->opts.test)
        return key_test_cmd(ictx, code);
    struct qv_cmd_bind *bind = nullptr;
    if (is_plain_char(code))
        bind = find_bind(ictx, force_section, QV_KEY_ANY_UNICODE);
    if (!bind)
        bind = find_bind(ictx, force_section, code);
    if (!bind)
        bind = find_bind(ictx, force_section, QV_KEY_UNMAPPED);
    if (!bind) {
        if (code == QV_KEY_CLOSE_WIN)
            return qv_input_parse_cmd_str(ictx->log, bstr0("quit"), "<builtin>");
        char *name = qv_input_get_key_name(nullptr, code);
        bool quiet = code == QV_KEY_MOUSE_MOVE || code == QV_KEY_MOUSE_LEAVE || code == QV_KEY_MOUSE_ENTER;
        qv_msg(ictx->log, quiet ? QV_MSGL_TRACE : QV_MSGL_WARN, "No key binding found for key '%s'.\n", name);
        ta_free(name);
        return nullptr;
    }
    struct qv_cmd *cmd = qv_input_parse_cmd_str(ictx->log, bstr0(bind->cmd), bind->location);
    char *name = qv_input_get_key_name(nullptr, code);
    if (!cmd) {
        QV_ERR(ictx->log, "Invalid command for key binding '%s': '%s'\n", name, bind->cmd);
        ta_free(name);
        return nullptr;
    }
    cmd->section = bstrdup(cmd, bstr0(bind->owner->section));
    cmd->key_name = ta_xstrdup(cmd, name);
    if (is_plain_char(code))
        cmd->key_text = qv_input_get_key_name(cmd, code);
    if (code & QV_KEY_EMIT_ON_UP)
        cmd->key_state |= QV_CMD_KEY_IS_MOUSE_BUTTON;
    QV_TRACE(ictx->log, "key '%s' -> '%s' in '%s'\n", name, cmd->name, bind->owner->section);
    ta_free(name);
    return cmd;
}

// The key test mode: every key shows what it is bound to.
static struct qv_cmd *key_test_cmd(struct qv_input_ctx *ictx, int code)
{
    if (code == QV_KEY_CLOSE_WIN) {
        QV_WARN(ictx->log, "CLOSE_WIN was received. This pseudo key can be remapped too,\n"
                           "but --input-test will always quit when receiving it.\n");
        return qv_input_parse_cmd_str(ictx->log, bstr0("quit"), "<builtin>");
    }
    char *name = qv_input_get_key_name(nullptr, code);
    char *msg = ta_xasprintf(nullptr, "Key %s is bound to:\n", name);
    int count = 0;
    for (int i = 0; i < ictx->num_sections; i++) {
        struct qv_cmd_bind_section *bs = ictx->sections[i];
        for (int n = 0; n < bs->num_binds; n++) {
            struct qv_cmd_bind *b = &bs->binds[n];
            if (b->keys[0] != code)
                continue;
            count++;
            ta_asprintf_append(&msg, "%d. ", count);
            struct qv_cmd *cmd = qv_input_parse_cmd_str(qv_null_log, bstr0(b->cmd), b->location);
            if (cmd)
                ta_asprintf_append(&msg, " '%s'", cmd->source_text);
            else
                ta_asprintf_append(&msg, " '%s' (invalid)", b->cmd);
            qv_cmd_free(cmd);
            if (strcmp(bs->section, "default") != 0)
                ta_asprintf_append(&msg, " in section {%s}", bs->section);
            ta_asprintf_append(&msg, " in %s", b->location);
            if (b->is_builtin)
                ta_asprintf_append(&msg, " (default)");
            ta_asprintf_append(&msg, "\n");
        }
    }
    if (!count)
        ta_asprintf_append(&msg, "(nothing)");
    QV_INFO(ictx->log, "%s\n", msg);
    const char *args[] = {"show-text", msg, nullptr};
    struct qv_cmd *res = qv_input_parse_cmd_strv(ictx->log, args);
    ta_free(msg);
    ta_free(name);
    return res;
}

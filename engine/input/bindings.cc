// Key bindings: sections, the active section stack, input.conf text and the
// lookup that turns keys into commands.
#include <limits.h>
#include <string.h>

#include "common/msg.h"
#include "input/builtin_bindings.h"
#include "input/input_internal.h"
#include "ta/ta.h"

#define REMOVE_AT(p, count, at) \
    (memmove(&(p)[at], &(p)[(at) + 1], ((count) - (at) - 1) * sizeof((p)[0])), (count)--)


struct qv_cmd_bind_section *qv_input_get_section(struct qv_input_ctx *ictx, bstr section)
{
    if (!section.len)
        section = bstr0("default");
    for (int n = 0; n < ictx->num_sections; n++) {
        if (bstr_equals0(section, ictx->sections[n]->section))
            return ictx->sections[n];
    }
    struct qv_cmd_bind_section *s = ta_xnew(ictx, struct qv_cmd_bind_section);
    *s = (struct qv_cmd_bind_section){
        .section = bstrto0(s, section),
        .x0 = INT_MIN, .y0 = INT_MIN, .x1 = INT_MAX, .y1 = INT_MAX,
        .mouse_area_set = true,
    };
    QV_TARRAY_APPEND(ictx, ictx->sections, ictx->num_sections, s);
    return s;
}

bool qv_input_in_mouse_area(struct qv_cmd_bind_section *s, int x, int y)
{
    return s->mouse_area_set && x >= s->x0 && x < s->x1 && y >= s->y0 && y < s->y1;
}

bool qv_input_section_active(struct qv_input_ctx *ictx, struct qv_cmd_bind_section *s, int *flags)
{
    for (int n = 0; n < ictx->num_active_sections; n++) {
        if (strcmp(ictx->active_sections[n].name, s->section) == 0) {
            if (flags)
                *flags = ictx->active_sections[n].flags;
            return true;
        }
    }
    return false;
}

static void remove_binds(struct qv_cmd_bind_section *s, bool builtin)
{
    for (int n = s->num_binds - 1; n >= 0; n--) {
        if (s->binds[n].is_builtin == builtin) {
            ta_free(s->binds[n].cmd);
            ta_free(s->binds[n].location);
            ta_free(s->binds[n].desc);
            REMOVE_AT(s->binds, s->num_binds, n);
        }
    }
}

static void bind_keys(struct qv_input_ctx *ictx, bool builtin, bstr section, const int *keys,
                      int num_keys, bstr command, const char *loc, const char *desc)
{
    struct qv_cmd_bind_section *bs = qv_input_get_section(ictx, section);
    struct qv_cmd_bind *bind = nullptr;
    for (int n = 0; n < bs->num_binds; n++) {
        struct qv_cmd_bind *b = &bs->binds[n];
        if (b->num_keys == num_keys && !memcmp(b->keys, keys, num_keys * sizeof(keys[0])) &&
            b->is_builtin == builtin) {
            bind = b;
            ta_free(b->cmd);
            ta_free(b->location);
            ta_free(b->desc);
            break;
        }
    }
    if (!bind) {
        struct qv_cmd_bind empty = {};
        QV_TARRAY_APPEND(bs, bs->binds, bs->num_binds, empty);
        bind = &bs->binds[bs->num_binds - 1];
    }
    *bind = (struct qv_cmd_bind){
        .num_keys = num_keys,
        .cmd = bstrto0(bs->binds, command),
        .location = ta_xstrdup(bs->binds, loc),
        .desc = desc ? ta_xstrdup(bs->binds, desc) : nullptr,
        .is_builtin = builtin,
        .owner = bs,
    };
    memcpy(bind->keys, keys, num_keys * sizeof(keys[0]));
    if (qv_msg_test(ictx->log, QV_MSGL_TRACE)) {
        char *s = qv_input_get_key_combo_name(nullptr, keys, num_keys);
        QV_TRACE(ictx->log, "add: section='%s' key='%s'%s cmd='%s' location='%s'\n", bs->section, s,
                 builtin ? " builtin" : "", bind->cmd, bind->location);
        ta_free(s);
    }
}

// One line "KEYS [{section}] COMMAND"; false when it was skipped.
static bool parse_binding_line(struct qv_input_ctx *ictx, bstr line, bstr force_section, bool builtin,
                               const char *loc)
{
    bstr command;
    bstr keys = bstr_split(line, " \t", &command);
    command = bstr_strip(command);
    if (!command.len) {
        QV_ERR(ictx->log, "Unfinished key binding: %.*s at %s\n", BSTR_P(line), loc);
        return false;
    }
    char *name = bstrto0(nullptr, keys);
    int codes[QV_MAX_KEY_DOWN];
    int num_keys = 0;
    bool ok = qv_input_get_keys_from_string(name, QV_MAX_KEY_DOWN, &num_keys, codes);
    ta_free(name);
    if (!ok) {
        QV_ERR(ictx->log, "Unknown key '%.*s' at %s\n", BSTR_P(keys), loc);
        return false;
    }
    bstr section = force_section;
    if (!force_section.len && bstr_startswith0(command, "{")) {
        int end = bstrchr(command, '}');
        if (end > 0) {
            section = bstr_strip(bstr_splice(command, 1, end));
            command = bstr_lstrip(bstr_cut(command, end + 1));
        }
    }
    // Parsed once only to store the command in its normal form.
    struct qv_cmd *cmd = qv_input_parse_cmd_str(qv_null_log, command, loc);
    if (cmd) {
        bind_keys(ictx, builtin, section, codes, num_keys, bstr0(cmd->source_text), loc, cmd->comment);
        qv_cmd_free(cmd);
    } else {
        bstr raw = bstr_split(command, "#", nullptr);
        bind_keys(ictx, builtin, section, codes, num_keys, bstr_strip(raw), loc, nullptr);
    }
    return true;
}

static int parse_config(struct qv_input_ctx *ictx, bool builtin, bstr data, const char *location,
                        const char *restrict_section)
{
    int n_binds = 0;
    int line_no = 0;
    char *cur_loc = nullptr;
    while (data.len) {
        line_no++;
        bstr line = bstr_strip_linebreaks(bstr_splitchar(data, &data, '\n'));
        line = bstr_lstrip(line);
        if (!line.len || bstr_startswith0(line, "#"))
            continue;
        ta_free(cur_loc);
        cur_loc = ta_xasprintf(nullptr, "%s:%d", location, line_no);
        bstr rest = line;
        if (bstr_eatstart(&rest, bstr0("default-bindings "))) {
            rest = bstr_strip(bstr_split(rest, "#", nullptr));
            if (bstr_equals0(rest, "start"))
                builtin = true;
            else
                QV_ERR(ictx->log, "Broken line: %.*s at %s\n", BSTR_P(line), cur_loc);
            continue;
        }
        if (parse_binding_line(ictx, line, bstr0(restrict_section), builtin, cur_loc))
            n_binds++;
    }
    ta_free(cur_loc);
    return n_binds;
}

static void disable_section_locked(struct qv_input_ctx *ictx, bstr name)
{
    for (int n = ictx->num_active_sections - 1; n >= 0; n--) {
        if (bstr_equals0(name, ictx->active_sections[n].name)) {
            ta_free(ictx->active_sections[n].name);
            REMOVE_AT(ictx->active_sections, ictx->num_active_sections, n);
        }
    }
}

static void enable_section_locked(struct qv_input_ctx *ictx, bstr name, int flags)
{
    if (!name.len)
        name = bstr0("default");
    disable_section_locked(ictx, name);
    QV_TRACE(ictx->log, "enable section '%.*s'\n", BSTR_P(name));
    int top = ictx->num_active_sections;
    if (!(flags & QV_INPUT_ON_TOP)) {
        // Below the lowest section that stays on top.
        for (int n = 0; n < ictx->num_active_sections; n++) {
            if (ictx->active_sections[n].flags & QV_INPUT_ON_TOP) {
                top = n;
                break;
            }
        }
    }
    struct qv_active_section as = {bstrto0(ictx, name), flags};
    QV_TARRAY_GROW(ictx, ictx->active_sections, ictx->num_active_sections);
    memmove(&ictx->active_sections[top + 1], &ictx->active_sections[top],
            (ictx->num_active_sections - top) * sizeof(as));
    ictx->active_sections[top] = as;
    ictx->num_active_sections++;
    QV_TRACE(ictx->log, "active section stack:\n");
    for (int n = 0; n < ictx->num_active_sections; n++)
        QV_TRACE(ictx->log, " %s %d\n", ictx->active_sections[n].name, ictx->active_sections[n].flags);
}

void qv_input_define_section(struct qv_input_ctx *ictx, char *name, char *location, char *contents,
                             bool builtin, char *owner)
{
    if (!name || !name[0])
        return;
    pthread_mutex_lock(&ictx->mutex);
    struct qv_cmd_bind_section *bs = qv_input_get_section(ictx, bstr0(name));
    if (strcmp(bs->section, "default") != 0 && owner && (!bs->owner || strcmp(bs->owner, owner) != 0)) {
        ta_free(bs->owner);
        bs->owner = ta_xstrdup(bs, owner);
    }
    remove_binds(bs, builtin);
    if (contents && contents[0])
        parse_config(ictx, builtin, bstr0(contents), location, name);
    else
        disable_section_locked(ictx, bstr0(name));
    qv_input_update_mouse_section(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_enable_section(struct qv_input_ctx *ictx, char *name, int flags)
{
    pthread_mutex_lock(&ictx->mutex);
    enable_section_locked(ictx, bstr0(name), flags);
    qv_input_update_mouse_section(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_disable_section(struct qv_input_ctx *ictx, char *name)
{
    pthread_mutex_lock(&ictx->mutex);
    disable_section_locked(ictx, bstr0(name && name[0] ? name : "default"));
    qv_input_update_mouse_section(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_disable_all_sections(struct qv_input_ctx *ictx)
{
    pthread_mutex_lock(&ictx->mutex);
    while (ictx->num_active_sections)
        disable_section_locked(ictx, bstr0(ictx->active_sections[0].name));
    qv_input_update_mouse_section(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_set_section_mouse_area(struct qv_input_ctx *ictx, char *name, int x0, int y0, int x1, int y1)
{
    pthread_mutex_lock(&ictx->mutex);
    struct qv_cmd_bind_section *s = qv_input_get_section(ictx, bstr0(name));
    s->x0 = x0, s->y0 = y0, s->x1 = x1, s->y1 = y1;
    s->mouse_area_set = x0 != x1 && y0 != y1;
    qv_input_update_mouse_section(ictx);
    pthread_mutex_unlock(&ictx->mutex);
}

void qv_input_remove_sections_by_owner(struct qv_input_ctx *ictx, char *owner)
{
    pthread_mutex_lock(&ictx->mutex);
    for (int n = 0; n < ictx->num_sections; n++) {
        struct qv_cmd_bind_section *s = ictx->sections[n];
        if (s->owner && owner && strcmp(s->owner, owner) == 0) {
            disable_section_locked(ictx, bstr0(s->section));
            remove_binds(s, false);
            remove_binds(s, true);
        }
    }
    pthread_mutex_unlock(&ictx->mutex);
}

bool qv_input_bind_key(struct qv_input_ctx *ictx, const char *key, bstr command, const char *desc)
{
    int code = qv_input_get_key_from_name(key);
    if (code < 0)
        return false;
    pthread_mutex_lock(&ictx->mutex);
    bind_keys(ictx, false, bstr0("default"), &code, 1, command, "keybind-command", desc);
    pthread_mutex_unlock(&ictx->mutex);
    return true;
}

int qv_input_parse_config_text(struct qv_input_ctx *ictx, bstr text, const char *location, bool builtin)
{
    pthread_mutex_lock(&ictx->mutex);
    int n = parse_config(ictx, builtin, text, location, nullptr);
    pthread_mutex_unlock(&ictx->mutex);
    return n;
}

// Lines of the built-in text lose one leading "#"; lines then empty or
// starting with a space are comments.
static void load_builtin_bindings(struct qv_input_ctx *ictx)
{
    bstr text = bstr0(qv_builtin_input_conf);
    bool builtin = true;
    while (text.len) {
        bstr line = bstr_strip_linebreaks(bstr_splitchar(text, &text, '\n'));
        bstr_eatstart(&line, bstr0("#"));
        if (!line.len || line.start[0] == ' ')
            continue;
        if (bstr_equals0(line, "default-bindings start"))
            continue;
        parse_binding_line(ictx, line, bstr0(nullptr), builtin, "<builtin>");
    }
}

void qv_input_load_builtin_locked(struct qv_input_ctx *ictx)
{
    load_builtin_bindings(ictx);
}

int qv_input_parse_config_locked(struct qv_input_ctx *ictx, bstr text, const char *location, bool builtin)
{
    return parse_config(ictx, builtin, text, location, nullptr);
}

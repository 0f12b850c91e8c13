// The "clipboard" property: the clipboard and the primary selection read and
// written as text through the clipboard back end in use.
#include <string.h>

#include "misc/node.h"
#include "player/clipboard.h"
#include "player/core.h"
#include "player/properties.h"

static clipboard_ctx *ctx_clipboard(void *ctx)
{
    return ((QVContext *)ctx)->clipboard;
}

// The target of a key, or -1.
static int target_of_key(const char *key)
{
    if (strcmp(key, "text") == 0)
        return CLIPBOARD_TARGET_CLIPBOARD;
    if (strcmp(key, "text-primary") == 0)
        return CLIPBOARD_TARGET_PRIMARY_SELECTION;
    return -1;
}

// Reads one target as text; a property result, *text set on OK.
static int read_text(clipboard_ctx *cl, int target, char **text)
{
    clipboard_access_params params = {.flags = 0, .type = CLIPBOARD_DATA_TEXT, .target = (clipboard_target)target};
    clipboard_data data = {};
    void *tmp = ta_xnew(nullptr, char);
    int r = qv_clipboard_get_data(cl, &params, &data, tmp);
    int res = PROP_RESULT_ERROR;
    if (r == CLIPBOARD_UNAVAILABLE) {
        res = PROP_RESULT_UNAVAILABLE;
    } else if (r == CLIPBOARD_SUCCESS && (data.type != CLIPBOARD_DATA_TEXT || !data.text)) {
        res = PROP_RESULT_NOT_IMPLEMENTED;
    } else if (r == CLIPBOARD_SUCCESS) {
        *text = ta_xstrdup(nullptr, data.text);
        res = PROP_RESULT_OK;
    }
    ta_free(tmp);
    return res;
}

static int write_text(clipboard_ctx *cl, int target, const char *text)
{
    clipboard_access_params params = {.flags = 0, .type = CLIPBOARD_DATA_TEXT, .target = (clipboard_target)target};
    clipboard_data data = {.type = CLIPBOARD_DATA_TEXT, .text = (char *)text};
    int r = qv_clipboard_set_data(cl, &params, &data);
    return r == CLIPBOARD_SUCCESS ? PROP_RESULT_OK : r == CLIPBOARD_UNAVAILABLE ? PROP_RESULT_UNAVAILABLE
                                                                              : PROP_RESULT_ERROR;
}

static int key_action(clipboard_ctx *cl, m_property_action_arg *ka)
{
    int target = target_of_key(ka->key);
    if (target < 0)
        return PROP_RESULT_UNKNOWN;
    switch (ka->action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)ka->arg = (m_option){.type = &m_option_type_string};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
        return read_text(cl, target, (char **)ka->arg);
    case PROP_ACTION_SET:
        return write_text(cl, target, *(char **)ka->arg);
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

// Both targets; each one left out when it cannot be read as text.
static void read_all(clipboard_ctx *cl, qov_node *map)
{
    node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
    const char *keys[] = {"text", "text-primary"};
    for (const char *key : keys) {
        char *text = nullptr;
        if (read_text(cl, target_of_key(key), &text) == PROP_RESULT_OK)
            node_map_add_string(map, key, text);
        ta_free(text);
    }
}

static int prop_clipboard(void *ctx, m_property *, int action, void *arg)
{
    clipboard_ctx *cl = ctx_clipboard(ctx);
    if (!cl)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE:
        read_all(cl, (qov_node *)arg);
        return PROP_RESULT_OK;
    case PROP_ACTION_KEY_ACTION:
        return key_action(cl, (m_property_action_arg *)arg);
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_clipboard_backend(void *ctx, m_property *, int action, void *arg)
{
    clipboard_ctx *cl = ctx_clipboard(ctx);
    return cl ? m_property_strdup_ro(action, arg, qv_clipboard_get_backend_name(cl)) : PROP_RESULT_UNAVAILABLE;
}

const m_property qv_clipboard_properties[] = {
    {.name = "clipboard", .call = prop_clipboard},
    {.name = "current-clipboard-backend", .call = prop_clipboard_backend},
    {},
};

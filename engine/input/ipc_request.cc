// One IPC request line: the JSON object, the shorthands and the reply.
#include <string.h>

#include "common/msg.h"
#include "input/ipc.h"
#include "misc/json.h"
#include "misc/node.h"
#include "player/client.h"
#include "ta/ta.h"

namespace {

// A value the client interface returned (its own allocation), put into the
// reply as "data" until the reply is written.
struct Result {
    qov_node value = {};
    bool set = false;
};

bool is_int(const qov_node *n)
{
    return n && n->format == QOV_FORMAT_INT64;
}

bool is_string(const qov_node *n)
{
    return n && n->format == QOV_FORMAT_STRING;
}

// Runs a shorthand; sets *handled when the name is one.
int run_shorthand(qov_handle *client, const char *name, qov_node_list *args, qov_node *reply, Result *result,
                  bool *handled)
{
    *handled = true;
    int argc = args->num - 1;
    qov_node *a = args->values + 1;
    if (!strcmp(name, "client_name")) {
        if (argc != 0)
            return QOV_ERROR_INVALID_PARAMETER;
        node_map_add_string(reply, "data", qov_client_name(client));
    } else if (!strcmp(name, "get_time_us")) {
        if (argc != 0)
            return QOV_ERROR_INVALID_PARAMETER;
        node_map_add_int64(reply, "data", qov_get_time_us(client));
    } else if (!strcmp(name, "get_version")) {
        if (argc != 0)
            return QOV_ERROR_INVALID_PARAMETER;
        node_map_add_int64(reply, "data", (int64_t)qov_client_api_version());
    } else if (!strcmp(name, "get_property")) {
        if (argc != 1 || !is_string(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        int err = qov_get_property(client, a[0].u.string, QOV_FORMAT_NODE, &result->value);
        if (err >= 0)
            result->set = true;
        return err;
    } else if (!strcmp(name, "get_property_string")) {
        if (argc != 1 || !is_string(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        char *value = qov_get_property_string(client, a[0].u.string);
        if (value)
            node_map_add_string(reply, "data", value);
        else
            node_map_add(reply, "data", QOV_FORMAT_NONE);
        qov_free(value);
    } else if (!strcmp(name, "set_property") || !strcmp(name, "set_property_string")) {
        if (argc != 2 || !is_string(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        return qov_set_property(client, a[0].u.string, QOV_FORMAT_NODE, &a[1]);
    } else if (!strcmp(name, "observe_property") || !strcmp(name, "observe_property_string")) {
        if (argc != 2 || !is_int(&a[0]) || !is_string(&a[1]))
            return QOV_ERROR_INVALID_PARAMETER;
        qov_format fmt = !strcmp(name, "observe_property") ? QOV_FORMAT_NODE : QOV_FORMAT_STRING;
        return qov_observe_property(client, (uint64_t)a[0].u.int64, a[1].u.string, fmt);
    } else if (!strcmp(name, "unobserve_property")) {
        if (argc != 1 || !is_int(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        // The count of observers removed is no error: any count succeeds.
        int removed = qov_unobserve_property(client, (uint64_t)a[0].u.int64);
        return removed < 0 ? removed : 0;
    } else if (!strcmp(name, "request_log_messages")) {
        if (argc != 1 || !is_string(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        return qov_request_log_messages(client, a[0].u.string);
    } else if (!strcmp(name, "enable_event") || !strcmp(name, "disable_event")) {
        if (argc != 1 || !is_string(&a[0]))
            return QOV_ERROR_INVALID_PARAMETER;
        int enable = !strcmp(name, "enable_event");
        // Only ids the event type can hold are made (the last one is the
        // hook event); names decide which exist.
        if (!strcmp(a[0].u.string, "all")) {
            for (int n = 0; n <= QOV_EVENT_HOOK; n++)
                qov_request_event(client, (qov_event_id)n, enable);
            return 0;
        }
        for (int n = 0; n <= QOV_EVENT_HOOK; n++) {
            const char *ev = qov_event_name((qov_event_id)n);
            if (ev && !strcmp(ev, a[0].u.string))
                return qov_request_event(client, (qov_event_id)n, enable);
        }
        return QOV_ERROR_INVALID_PARAMETER;
    } else {
        *handled = false;
    }
    return 0;
}

// Runs the request object; the error code for the reply. *no_reply is set
// when no reply is due (an async command that started).
int run_request(qov_handle *client, qov_node *req, qov_node *reply, Result *result, bool *no_reply)
{
    qv_log *log = qv_client_get_log(client);
    if (req->format != QOV_FORMAT_NODE_MAP)
        return QOV_ERROR_INVALID_PARAMETER;
    qov_node *async_node = node_map_get(req, "async");
    if (async_node && async_node->format != QOV_FORMAT_FLAG)
        return QOV_ERROR_INVALID_PARAMETER;
    bool async = async_node && async_node->u.flag;
    qov_node *id = node_map_get(req, "request_id");
    int64_t reply_id = 0;
    if (id && id->format != QOV_FORMAT_INT64) {
        if (async) {
            QV_ERR(log, "'request_id' must be an integer for async commands.\n");
            return QOV_ERROR_INVALID_PARAMETER;
        }
        QV_WARN(log, "'request_id' must be an integer. Using other types is deprecated and will trigger an "
                     "error in the future!\n");
    } else if (id) {
        reply_id = id->u.int64;
    }
    qov_node *cmd = node_map_get(req, "command");
    if (!cmd)
        return QOV_ERROR_INVALID_PARAMETER;
    if (cmd->format == QOV_FORMAT_NODE_ARRAY) {
        qov_node_list *args = cmd->u.list;
        if (!args->num || args->values[0].format != QOV_FORMAT_STRING)
            return QOV_ERROR_INVALID_PARAMETER;
        bool handled = false;
        int err = run_shorthand(client, args->values[0].u.string, args, reply, result, &handled);
        if (handled)
            return err;
    } else if (cmd->format != QOV_FORMAT_NODE_MAP) {
        return QOV_ERROR_INVALID_PARAMETER;
    }
    if (async) {
        int err = qov_command_node_async(client, (uint64_t)reply_id, cmd);
        *no_reply = err >= 0;
        return err;
    }
    int err = qov_command_node(client, cmd, &result->value);
    result->set = err >= 0 && result->value.format != QOV_FORMAT_NONE;
    if (err >= 0 && !result->set)
        qov_free_node_contents(&result->value);
    return err;
}

// The line without its newline, taken out of buf.
bstr take_line(bstr *buf)
{
    int nl = bstrchr(*buf, '\n');
    bstr line = nl < 0 ? *buf : bstr_splice(*buf, 0, nl);
    *buf = nl < 0 ? bstr0(nullptr) : bstr_cut(*buf, nl + 1);
    return line;
}

// Adds "request_id" (the request's own value, of any type, or 0) and
// "error" to the reply.
void finish_reply(qov_node *reply, qov_node *req, int err)
{
    qov_node *id = req->format == QOV_FORMAT_NODE_MAP ? node_map_get(req, "request_id") : nullptr;
    qov_node *dst = node_map_add(reply, "request_id", QOV_FORMAT_INT64);
    if (id)
        *dst = *id;  // any type is echoed; the request outlives the write
    else
        dst->u.int64 = 0;
    node_map_add_string(reply, "error", qov_error_string(err));
}

// The node as one JSON line, or none when it cannot be written as JSON.
char *json_line(void *ta_parent, qov_node *node)
{
    char *line = nullptr;
    char *out = nullptr;
    if (json_write(&line, node) >= 0)
        out = ta_xasprintf(ta_parent, "%s\n", line);
    ta_free(line);
    return out;
}

qov_node new_map(void *ta)
{
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(map.u.list, ta);
    return map;
}

}  // namespace

char *qv_ipc_consume_next_command(qov_handle *client, void *ta_parent, bstr *buf)
{
    void *ta = ta_new_context(nullptr);
    char *text = bstrto0(ta, take_line(buf));
    char *src = text;
    json_skip_whitespace(&src);
    char *out = nullptr;
    if (!src[0] || src[0] == '#') {
        // nothing to do
    } else if (src[0] != '{') {
        qov_command_string(client, src);
    } else {
        qov_node req;
        qov_node reply = new_map(ta);
        Result result;
        bool no_reply = false;
        int err;
        char *pos = src;
        if (json_parse(ta, &req, &pos, 50) < 0) {
            QV_ERR(qv_client_get_log(client), "malformed JSON received: '%s'\n", pos);
            err = QOV_ERROR_INVALID_PARAMETER;
            req.format = QOV_FORMAT_NONE;
        } else {
            err = run_request(client, &req, &reply, &result, &no_reply);
        }
        if (result.set)
            *node_map_add(&reply, "data", QOV_FORMAT_NONE) = result.value;
        if (!no_reply) {
            finish_reply(&reply, &req, err);
            out = json_line(ta_parent, &reply);
            if (!out) {
                // Data JSON cannot hold (a byte array): the request is
                // still answered, without it.
                QV_ERR(qv_client_get_log(client), "Encoding error\n");
                qov_node bare = new_map(ta);
                finish_reply(&bare, &req, QOV_ERROR_UNSUPPORTED);
                out = json_line(ta_parent, &bare);
            }
        }
        if (result.set)
            qov_free_node_contents(&result.value);
    }
    ta_free(ta);
    return out;
}

namespace {

// The command-reply line: "request_id", "error" and, when with_data, the
// result as "data".
char *command_reply_line(qov_event *event, int err, bool with_data)
{
    void *ta = ta_new_context(nullptr);
    qov_node node = new_map(ta);
    node_map_add_int64(&node, "request_id", (int64_t)event->reply_userdata);
    node_map_add_string(&node, "error", qov_error_string(err));
    qov_event_command *cmd = (qov_event_command *)event->data;
    if (with_data) {
        qov_node *data = node_map_add(&node, "data", QOV_FORMAT_NONE);
        if (cmd)
            *data = cmd->result;  // the event keeps owning it
    }
    char *out = json_line(nullptr, &node);
    ta_free(ta);
    return out;
}

}  // namespace

char *qv_json_encode_event(qov_event *event)
{
    if (event->event_id == QOV_EVENT_COMMAND_REPLY)
        return command_reply_line(event, event->error, true);
    void *ta = ta_new_context(nullptr);
    qov_node node;
    char *out = nullptr;
    if (qov_event_to_node(&node, event) >= 0) {
        ta_set_parent(node.u.list, ta);
        out = json_line(nullptr, &node);
    }
    ta_free(ta);
    return out;
}

char *qv_json_encode_unsupported_reply(qov_event *event)
{
    if (event->event_id != QOV_EVENT_COMMAND_REPLY)
        return nullptr;
    return command_reply_line(event, QOV_ERROR_UNSUPPORTED, false);
}

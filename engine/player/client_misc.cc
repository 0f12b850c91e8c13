// Small services of the client interface: version, error texts, freeing,
// events as nodes, the clock, client stream protocols and the render context.
#include <string.h>

#include "common/global.h"
#include "misc/node.h"
#include "osdep/timer.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "stream/stream.h"
#include "ta/ta.h"

unsigned long qov_client_api_version(void)
{
    return QOV_CLIENT_API_VERSION;
}

static const char *const err_table[] = {
    "success", "event queue full", "memory allocation failed", "core not initialized", "invalid parameter",
    "option not found", "unsupported format for accessing option", "error setting option", "property not found",
    "unsupported format for accessing property", "property unavailable", "error accessing property",
    "error running command", "loading failed", "audio output initialization failed",
    "video output initialization failed", "no audio or video data played", "unrecognized file format",
    "not supported", "operation not implemented", "something happened",
};

const char *qov_error_string(int error)
{
    if (error > 0)
        return "success";
    if (error < -20)
        return "unknown error";
    return err_table[-error];
}

void qov_free(void *data)
{
    ta_free(data);
}

void qov_free_node_contents(qov_node *node)
{
    if (node)
        ta_free(node_get_alloc(node));
    if (node)
        *node = (qov_node){};
}

int64_t qov_get_time_ns(qov_handle *ctx)
{
    (void)ctx;
    return qv_time_ns();
}

int64_t qov_get_time_us(qov_handle *ctx)
{
    return qov_get_time_ns(ctx) / 1000;
}

static const char *const end_file_reasons[] = {"eof", "unknown", "stop", "quit", "error", "redirect"};

static void add_event_fields(qov_node *dst, qov_event *event)
{
    switch (event->event_id) {
    case QOV_EVENT_LOG_MESSAGE: {
        qov_event_log_message *msg = (qov_event_log_message *)event->data;
        node_map_add_string(dst, "prefix", msg->prefix);
        node_map_add_string(dst, "level", msg->level);
        node_map_add_string(dst, "text", msg->text);
        break;
    }
    case QOV_EVENT_COMMAND_REPLY: {
        qov_event_command *cmd = (qov_event_command *)event->data;
        qov_node *res = node_map_add(dst, "result", QOV_FORMAT_NONE);
        *res = cmd->result;
        dup_node(dst->u.list, res);
        break;
    }
    case QOV_EVENT_START_FILE:
        node_map_add_int64(dst, "playlist_entry_id", ((qov_event_start_file *)event->data)->playlist_entry_id);
        break;
    case QOV_EVENT_END_FILE: {
        qov_event_end_file *ef = (qov_event_end_file *)event->data;
        node_map_add_string(dst, "reason", (unsigned)ef->reason <= 5 ? end_file_reasons[ef->reason] : "unknown");
        node_map_add_int64(dst, "playlist_entry_id", ef->playlist_entry_id);
        if (ef->playlist_insert_id) {
            node_map_add_int64(dst, "playlist_insert_id", ef->playlist_insert_id);
            node_map_add_int64(dst, "playlist_insert_num_entries", ef->playlist_insert_num_entries);
        }
        if (ef->reason == QOV_END_FILE_REASON_ERROR)
            node_map_add_string(dst, "file_error", qov_error_string(ef->error));
        break;
    }
    case QOV_EVENT_CLIENT_MESSAGE: {
        qov_event_client_message *msg = (qov_event_client_message *)event->data;
        qov_node *args = node_map_add(dst, "args", QOV_FORMAT_NODE_ARRAY);
        for (int n = 0; n < msg->num_args; n++) {
            qov_node *sn = node_array_add(args, QOV_FORMAT_NONE);
            sn->format = QOV_FORMAT_STRING;
            sn->u.string = ta_xstrdup(args->u.list, msg->args[n]);
        }
        break;
    }
    case QOV_EVENT_PROPERTY_CHANGE: {
        qov_event_property *prop = (qov_event_property *)event->data;
        node_map_add_string(dst, "name", prop->name);
        switch (prop->format) {
        case QOV_FORMAT_STRING:
            node_map_add_string(dst, "data", *(char **)prop->data);
            break;
        case QOV_FORMAT_FLAG:
            node_map_add_flag(dst, "data", *(int *)prop->data);
            break;
        case QOV_FORMAT_DOUBLE:
            node_map_add_double(dst, "data", *(double *)prop->data);
            break;
        case QOV_FORMAT_NODE: {
            qov_node *data = node_map_add(dst, "data", QOV_FORMAT_NONE);
            *data = *(qov_node *)prop->data;
            dup_node(dst->u.list, data);
            break;
        }
        default:
            break;
        }
        break;
    }
    case QOV_EVENT_HOOK:
        node_map_add_int64(dst, "hook_id", (int64_t)((qov_event_hook *)event->data)->id);
        break;
    default:
        break;
    }
}

int qov_event_to_node(qov_node *dst, qov_event *event)
{
    *dst = (qov_node){};
    node_init(dst, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_string(dst, "event", qov_event_name(event->event_id));
    if (event->error < 0)
        node_map_add_string(dst, "error", qov_error_string(event->error));
    if (event->reply_userdata)
        node_map_add_int64(dst, "id", (int64_t)event->reply_userdata);
    add_event_fields(dst, event);
    return 0;
}

bool qv_set_main_render_context(qv_client_api *api, void *ctx, bool active)
{
    pthread_mutex_lock(&api->lock);
    bool ok = !api->render_context || api->render_context == ctx;
    if (ok)
        api->render_context = active ? ctx : nullptr;
    pthread_mutex_unlock(&api->lock);
    return ok;
}

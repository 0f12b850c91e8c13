// Property reads and writes of clients, with the conversions between the
// requested format and the property's value, and the error code mappings.
#include <math.h>
#include <string.h>

#include "common/msg.h"
#include "misc/dispatch.h"
#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "options/m_property.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

const m_option *qv_client_format_type(int format)
{
    static const m_option types[] = {
        {.name = "", .type = nullptr},
        {.name = "", .type = &m_option_type_string},
        {.name = "", .type = &m_option_type_string},
        {.name = "", .type = &m_option_type_flag},
        {.name = "", .type = &m_option_type_int64},
        {.name = "", .type = &m_option_type_double},
        {.name = "", .type = &m_option_type_node},
    };
    if (format < 0 || format > QOV_FORMAT_NODE || !types[format].type)
        return nullptr;
    return &types[format];
}

int qv_client_option_error(int r)
{
    if (r >= 0)
        return 0;
    switch (r) {
    case OPT_ERR_UNKNOWN: return QOV_ERROR_OPTION_NOT_FOUND;
    case OPT_ERR_OUT_OF_RANGE: return QOV_ERROR_OPTION_FORMAT;
    default: return QOV_ERROR_OPTION_ERROR;
    }
}

int qv_client_property_error(int r)
{
    switch (r) {
    case PROP_RESULT_OK: return 0;
    case PROP_RESULT_UNAVAILABLE: return QOV_ERROR_PROPERTY_UNAVAILABLE;
    case PROP_RESULT_UNKNOWN: return QOV_ERROR_PROPERTY_NOT_FOUND;
    case PROP_RESULT_INVALID_FORMAT: return QOV_ERROR_PROPERTY_FORMAT;
    default: return QOV_ERROR_PROPERTY_ERROR;
    }
}

// Converts a node read from a property into the requested format.
static int convert_node(qov_node *node, int format, void *data)
{
    if (format == QOV_FORMAT_NODE) {
        *(qov_node *)data = *node;
        return PROP_RESULT_OK;
    }
    int r = PROP_RESULT_OK;
    if (node->format == format) {
        memcpy(data, &node->u, qv_client_format_type(format)->type->size);
        return r;
    }
    if (format == QOV_FORMAT_DOUBLE && node->format == QOV_FORMAT_INT64) {
        *(double *)data = (double)node->u.int64;
    } else if (format == QOV_FORMAT_INT64 && node->format == QOV_FORMAT_DOUBLE &&
               fabs(node->u.double_) < 9223372036854775808.0) {
        *(int64_t *)data = (int64_t)node->u.double_;
    } else {
        r = PROP_RESULT_INVALID_FORMAT;
    }
    qov_free_node_contents(node);
    return r;
}

// Reads a property in a client format (core lock held); a client code.
int qv_client_read_property(QVContext *qvctx, const char *name, int format, void *data)
{
    int r;
    if (format == QOV_FORMAT_STRING || format == QOV_FORMAT_OSD_STRING) {
        char *s = nullptr;
        r = qv_property_do(name, format == QOV_FORMAT_STRING ? PROP_ACTION_GET_STRING : PROP_ACTION_PRINT, &s, qvctx);
        if (r == PROP_RESULT_OK)
            *(char **)data = s;
    } else {
        qov_node node = {};
        r = qv_property_do(name, PROP_ACTION_GET_NODE, &node, qvctx);
        if (r == PROP_RESULT_NOT_IMPLEMENTED) {
            char *s = nullptr;
            r = qv_property_do(name, PROP_ACTION_GET_STRING, &s, qvctx);
            if (r == PROP_RESULT_OK)
                node = (qov_node){.u = {.string = s}, .format = QOV_FORMAT_STRING};
        }
        if (r == PROP_RESULT_OK)
            r = convert_node(&node, format, data);
    }
    return qv_client_property_error(r);
}

static int write_property(QVContext *qvctx, const char *name, int format, void *data)
{
    qov_node tmp;
    qov_node *node = (qov_node *)data;
    if (format != QOV_FORMAT_NODE) {
        tmp.format = (qov_format)format;
        memcpy(&tmp.u, data, qv_client_format_type(format)->type->size);
        node = &tmp;
    }
    return qv_client_property_error(qv_property_do(name, PROP_ACTION_SET_NODE, node, qvctx));
}

// Before initialisation a property write sets the option of that name.
static int set_property_as_option(qov_handle *ctx, const char *name, qov_format format, void *data)
{
    int r = qov_set_option(ctx, name, format, data);
    switch (r) {
    case 0: return 0;
    case QOV_ERROR_OPTION_FORMAT: return QOV_ERROR_PROPERTY_FORMAT;
    case QOV_ERROR_OPTION_NOT_FOUND:
        return qv_get_property_id(ctx->qvctx, name) < 0 ? QOV_ERROR_PROPERTY_NOT_FOUND
                                                        : QOV_ERROR_PROPERTY_UNAVAILABLE;
    default: return QOV_ERROR_PROPERTY_ERROR;
    }
}

int qov_set_property(qov_handle *ctx, const char *name, qov_format format, void *data)
{
    QVContext *qvctx = ctx->qvctx;
    if (!qvctx->initialized)
        return set_property_as_option(ctx, name, format, data);
    if (!qv_client_format_type(format) || format == QOV_FORMAT_OSD_STRING)
        return QOV_ERROR_PROPERTY_FORMAT;
    qv_dispatch_lock(qvctx->dispatch);
    int r = write_property(qvctx, name, format, data);
    qv_dispatch_unlock(qvctx->dispatch);
    return r;
}

int qov_set_property_string(qov_handle *ctx, const char *name, const char *data)
{
    return qov_set_property(ctx, name, QOV_FORMAT_STRING, &data);
}

int qov_del_property(qov_handle *ctx, const char *name)
{
    const char *args[] = {"del", name, nullptr};
    return qov_command(ctx, args);
}

int qov_get_property(qov_handle *ctx, const char *name, qov_format format, void *data)
{
    QVContext *qvctx = ctx->qvctx;
    if (!qvctx->initialized)
        return QOV_ERROR_UNINITIALIZED;
    if (!data)
        return QOV_ERROR_INVALID_PARAMETER;
    if (!qv_client_format_type(format))
        return QOV_ERROR_PROPERTY_FORMAT;
    qv_dispatch_lock(qvctx->dispatch);
    int r = qv_client_read_property(qvctx, name, format, data);
    qv_dispatch_unlock(qvctx->dispatch);
    return r;
}

static char *get_string(qov_handle *ctx, const char *name, qov_format format)
{
    char *s = nullptr;
    return qov_get_property(ctx, name, format, &s) == 0 ? s : nullptr;
}

char *qov_get_property_string(qov_handle *ctx, const char *name)
{
    return get_string(ctx, name, QOV_FORMAT_STRING);
}

char *qov_get_property_osd_string(qov_handle *ctx, const char *name)
{
    return get_string(ctx, name, QOV_FORMAT_OSD_STRING);
}

// A queued read or write, answered into a reserved slot.
struct async_property {
    QVContext *qvctx = {};
    qov_handle *client = {};
    uint64_t reply_userdata = {};
    char *name = {};
    int format = {};
    union m_option_value value = {}; // the value to write (writes only)
};

static void async_property_destroy(void *p)
{
    async_property *req = (async_property *)p;
    const m_option *type = qv_client_format_type(req->format);
    if (type && type->type->free)
        type->type->free(&req->value);
}

static async_property *new_async_property(qov_handle *ctx, uint64_t ud, const char *name, int format)
{
    async_property *req = ta_xnew(nullptr, async_property);
    *req = (async_property){.qvctx = ctx->qvctx, .client = ctx, .reply_userdata = ud, .format = format};
    req->name = ta_xstrdup(req, name);
    ta_set_destructor(req, async_property_destroy);
    return req;
}

static void setproperty_fn(void *p)
{
    async_property *req = (async_property *)p;
    int r = write_property(req->qvctx, req->name, req->format, &req->value);
    pthread_mutex_lock(&req->client->lock);
    qv_client_send_reply(req->client, req->reply_userdata, QOV_EVENT_SET_PROPERTY_REPLY, r, nullptr);
    pthread_mutex_unlock(&req->client->lock);
    ta_free(req);
}

int qov_set_property_async(qov_handle *ctx, uint64_t ud, const char *name, qov_format format, void *data)
{
    const m_option *type = qv_client_format_type(format);
    if (!ctx->qvctx->initialized)
        return QOV_ERROR_UNINITIALIZED;
    if (!type || format == QOV_FORMAT_OSD_STRING)
        return QOV_ERROR_PROPERTY_FORMAT;
    async_property *req = new_async_property(ctx, ud, name, format);
    type->type->copy(type, &req->value, data);
    return qv_client_queue_request(ctx, setproperty_fn, req);
}

// The payload of a read reply: the record and the value it points at.
struct property_reply {
    qov_event_property prop; // first: the payload pointer is this record's
    const m_option *type;
    union m_option_value value;
};

static void property_reply_destroy(void *p)
{
    property_reply *reply = (property_reply *)p;
    if (reply->type->type->free)
        reply->type->type->free(&reply->value);
}

static void getproperty_fn(void *p)
{
    async_property *req = (async_property *)p;
    property_reply *reply = ta_xnew(nullptr, property_reply);
    reply->type = qv_client_format_type(req->format);
    ta_set_destructor(reply, property_reply_destroy);
    int r = qv_client_read_property(req->qvctx, req->name, req->format, &reply->value);
    reply->prop = (qov_event_property){
        .name = ta_xstrdup(reply, req->name),
        .format = (qov_format)req->format,
        .data = &reply->value,
    };
    pthread_mutex_lock(&req->client->lock);
    qv_client_send_reply(req->client, req->reply_userdata, QOV_EVENT_GET_PROPERTY_REPLY, r, reply);
    pthread_mutex_unlock(&req->client->lock);
    ta_free(req);
}

int qov_get_property_async(qov_handle *ctx, uint64_t ud, const char *name, qov_format format)
{
    if (!ctx->qvctx->initialized)
        return QOV_ERROR_UNINITIALIZED;
    if (!qv_client_format_type(format))
        return QOV_ERROR_PROPERTY_FORMAT;
    async_property *req = new_async_property(ctx, ud, name, format);
    return qv_client_queue_request(ctx, getproperty_fn, req);
}

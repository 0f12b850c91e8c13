// Filters: creation and destruction within the graph's tree, names and
// flags, failure reports, reset, commands, stream information and the state
// dump.
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "demux/packet_pool.h"
#include "filters/graph_state.h"
#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

const qv_filter_info filter_root = {
    .name = "root",
};

void remove_child(qv_filter *parent, qv_filter *child)
{
    qv_filter_internal *in = parent->in;
    for (int n = 0; n < in->num_children; n++) {
        if (in->children[n] == child) {
            in->num_children--;
            memmove(&in->children[n], &in->children[n + 1], (in->num_children - n) * sizeof(in->children[0]));
            return;
        }
    }
}

void filter_destructor(void *p)
{
    qv_filter *f = (qv_filter *)p;
    qv_filter_internal *in = f->in;
    if (in->info->destroy)
        in->info->destroy(f);
    qv_filter_free_children(f);
    while (f->num_pins)
        qv_filter_remove_pin(f, f->ppins[0]);
    qv_filter_runner_unhook(f);
    if (in->parent)
        remove_child(in->parent, f);
    if (f == in->runner->root_filter) {
        qv_assert(!in->parent);
        qv_filter_runner_destroy(in->runner);
    }
}

const char *kind_name(qv_filter *f)
{
    return f ? f->in->info->name : "-";
}

void dump_pin(qv_filter *f, qv_pin *pin)
{
    qv_filter *user_owner = pin->user_conn ? pin->user_conn->owner : nullptr;
    qv_filter *conn_owner = pin->conn ? pin->conn->owner : nullptr;
    QV_WARN(f->log, "  [%p] %s %s c=%s[%p] f=%s[%p] m=%s[%p] %s %s %s\n", (void *)pin, pin->name,
            pin->dir == QV_PIN_IN ? "->" : "<-", kind_name(user_owner), (void *)pin->user_conn,
            kind_name(conn_owner), (void *)pin->conn, kind_name(pin->manual_connection),
            (void *)pin->manual_connection, pin->within_conn ? "(within)" : "",
            pin->data_requested ? "(request)" : "", qv_frame_type_str(pin->data.type));
}

}  // namespace

qv_filter *qv_filter_create_with_params(qv_filter_params *params)
{
    const qv_filter_info *info = params->info;
    qv_filter *parent = params->parent;

    qv_filter *f = ta_xnew(nullptr, qv_filter);
    ta_set_destructor(f, filter_destructor);
    if (info->priv_size)
        f->priv = ta_xzalloc_size(f, info->priv_size);

    f->in = ta_xnew(f, qv_filter_internal);
    f->in->info = info;
    f->in->parent = parent;
    f->in->runner = parent ? parent->in->runner : nullptr;
    f->global = params->global;
    if (!f->in->runner) {
        qv_assert(params->global);
        f->in->runner = qv_filter_runner_create(f, params->global);
    }
    if (!f->global)
        f->global = f->in->runner->global;
    f->packet_pool = demux_packet_pool_get(parent ? parent->global : f->global);

    if (parent) {
        qv_filter_internal *pin = parent->in;
        QV_TARRAY_APPEND(pin, pin->children, pin->num_children, f);
        f->log = qv_log_new(f, f->global->log, info->name);
    } else {
        f->log = qv_log_new(f, f->global->log, "!root");
    }

    if (info->init && !info->init(f, params)) {
        ta_free(f);
        return nullptr;
    }
    return f;
}

qv_filter *qv_filter_create(qv_filter *parent, const qv_filter_info *info)
{
    qv_assert(parent);
    qv_assert(info);
    qv_filter_params params = {.info = info, .parent = parent};
    return qv_filter_create_with_params(&params);
}

qv_filter *qv_filter_create_root(qov_global *global)
{
    qv_filter_params params = {.info = &filter_root, .global = global};
    return qv_filter_create_with_params(&params);
}

void qv_filter_free_children(qv_filter *f)
{
    while (f->in->num_children)
        ta_free(f->in->children[0]);
}

const qv_filter_info *qv_filter_get_info(qv_filter *f)
{
    return f->in->info;
}

const char *qv_filter_get_name(qv_filter *f)
{
    return f->in->name;
}

void qv_filter_set_name(qv_filter *f, const char *name)
{
    ta_free(f->in->name);
    f->in->name = ta_xstrdup(f->in, name);
}

void qv_filter_set_high_priority(qv_filter *f, bool pri)
{
    f->in->high_priority = pri;
}

void qv_filter_set_error_handler(qv_filter *f, qv_filter *handler)
{
    f->in->error_handler = handler;
}

void qv_filter_internal_mark_failed(qv_filter *f)
{
    for (; f; f = f->in->parent) {
        f->in->failed = true;
        if (f->in->error_handler) {
            qv_filter_add_pending(f->in->error_handler);
            return;
        }
    }
}

bool qv_filter_has_failed(qv_filter *f)
{
    bool failed = f->in->failed;
    f->in->failed = false;
    return failed;
}

void qv_filter_reset(qv_filter *f)
{
    if (!f)
        return;
    for (int n = 0; n < f->in->num_children; n++)
        qv_filter_reset(f->in->children[n]);
    for (int n = 0; n < f->num_pins; n++) {
        qv_pin_reset(f->ppins[n]);
        qv_pin_reset(f->pins[n]);
    }
    if (f->in->info->reset)
        f->in->info->reset(f);
}

bool qv_filter_command(qv_filter *f, struct qv_filter_command *cmd)
{
    return f->in->info->command ? f->in->info->command(f, cmd) : false;
}

qv_stream_info *qv_filter_find_stream_info(qv_filter *f)
{
    for (; f; f = f->in->parent) {
        if (f->stream_info)
            return f->stream_info;
    }
    return nullptr;
}

qv_hwdec_ctx *qv_filter_load_hwdec_device(qv_filter *f, int imgfmt, int device_type)
{
    qv_stream_info *info = qv_filter_find_stream_info(f);
    if (!info || !info->hwdec_devs)
        return nullptr;
    hwdec_imgfmt_request req = {.imgfmt = imgfmt, .probing = false};
    hwdec_devices_request_for_img_fmt(info->hwdec_devs, &req);
    return hwdec_devices_get_by_imgfmt_and_type(info->hwdec_devs, imgfmt, device_type);
}

void qv_filter_dump_states(qv_filter *f)
{
    QV_WARN(f->log, "%s[%p] (%s[%p])\n", kind_name(f), (void *)f, kind_name(f->in->parent),
            (void *)f->in->parent);
    for (int n = 0; n < f->num_pins; n++) {
        dump_pin(f, f->pins[n]);
        dump_pin(f, f->ppins[n]);
    }
    for (int n = 0; n < f->in->num_children; n++)
        qv_filter_dump_states(f->in->children[n]);
}

// Pins: pairs of a public and a private pin, chains of joined pins, the
// connection between the writing and the reading end of a chain, and the
// request-driven movement of one frame over a connection.
#include <string.h>

#include "common/msg.h"
#include "filters/graph_state.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

// From a pin, the end of its chain on the far side of its twin.
qv_pin *find_connected_end(qv_pin *p)
{
    while (true) {
        qv_pin *other = p->other;
        if (!other->user_conn)
            return other;
        p = other->user_conn;
    }
}

// Schedules the filter behind a connection end; a root filter served from
// inside a run also tells its owner that its pins changed.
void add_pending_pin(qv_pin *p)
{
    qv_filter *f = p->manual_connection;
    qv_assert(f);
    qv_filter_add_pending(f);
    filter_runner *r = f->in->runner;
    if (f == r->root_filter && p != r->recursive)
        r->outside_pending = true;
}

// An access by the owner from outside a run is served at once by a run.
void filter_recursive(qv_pin *p)
{
    qv_filter *f = p->conn->manual_connection;
    qv_assert(f);
    filter_runner *r = f->in->runner;
    if (r->filtering)
        return;
    qv_assert(!r->recursive);
    r->recursive = p;
    if (qv_filter_graph_run(r->root_filter))
        r->outside_pending = true;
    qv_assert(r->recursive == p);
    r->recursive = nullptr;
}

void deinit_connection(qv_pin *p)
{
    if (p->dir == QV_PIN_OUT)
        p = p->other;
    p = find_connected_end(p);
    while (p) {
        qv_pin *other = p->other;
        qv_assert(!other->data.type && !other->data_requested);
        p->conn = other->conn = nullptr;
        p->within_conn = other->within_conn = false;
        if (p->data.type)
            QV_VERBOSE(p->owner->log, "dropping frame due to pin disconnect\n");
        if (p->data_requested)
            QV_VERBOSE(p->owner->log, "dropping request due to pin disconnect\n");
        p->data_requested = false;
        qv_frame_unref(&p->data);
        p = other->user_conn;
    }
}

void assert_data_pin(qv_pin *p, qv_pin_dir dir)
{
    qv_assert(p->dir == dir);
    qv_assert(!p->within_conn);
}

}  // namespace

void qv_pin_init_connection(qv_pin *p)
{
    filter_runner *runner = p->owner->in->runner;
    if (p->dir == QV_PIN_IN)
        p = p->other;
    qv_pin *in = find_connected_end(p);
    qv_pin *out = find_connected_end(p->other);
    qv_assert(!in->manual_connection || in->manual_connection->in->runner == runner);
    qv_assert(!out->manual_connection || out->manual_connection->in->runner == runner);
    if (!in->manual_connection || !out->manual_connection)
        return;
    qv_assert(in->dir == QV_PIN_IN);
    qv_assert(out->dir == QV_PIN_OUT);
    for (qv_pin *cur = in; cur; cur = cur->other->user_conn) {
        qv_pin *other = cur->other;
        qv_assert(!cur->within_conn && !other->within_conn);
        qv_assert(!cur->conn && !other->conn);
        qv_assert(!cur->data_requested && !other->data_requested);
        qv_assert(!cur->data.type && !other->data.type);
        qv_assert(cur->owner->in->runner == runner && other->owner->in->runner == runner);
        cur->within_conn = other->within_conn = true;
    }
    in->conn = out;
    out->conn = in;
    in->within_conn = out->within_conn = false;
    qv_filter_add_pending(in->manual_connection);
    qv_filter_add_pending(out->manual_connection);
}

void qv_pin_reset(qv_pin *p)
{
    if (!p->conn || p->dir != QV_PIN_OUT) {
        qv_assert(!p->data.type);
        qv_assert(!p->data_requested);
    }
    qv_frame_unref(&p->data);
    p->data_requested = false;
}

qv_pin *qv_filter_add_pin(qv_filter *f, qv_pin_dir dir, const char *name)
{
    qv_assert(dir == QV_PIN_IN || dir == QV_PIN_OUT);
    qv_assert(name && name[0]);
    qv_assert(!qv_filter_get_named_pin(f, name));

    qv_pin *p = ta_xnew(nullptr, qv_pin);
    p->name = ta_xstrdup(p, name);
    p->dir = dir;
    p->owner = f;
    p->manual_connection = f->in->parent;

    qv_pin *pp = ta_xnew(nullptr, qv_pin);
    pp->name = p->name;
    pp->dir = dir == QV_PIN_IN ? QV_PIN_OUT : QV_PIN_IN;
    pp->other = p;
    pp->owner = f;
    pp->manual_connection = f;
    p->other = pp;

    QV_TARRAY_GROW(f, f->pins, f->num_pins);
    QV_TARRAY_GROW(f, f->ppins, f->num_pins);
    f->pins[f->num_pins] = p;
    f->ppins[f->num_pins] = pp;
    f->num_pins++;

    qv_pin_init_connection(p);
    return pp;
}

void qv_filter_remove_pin(qv_filter *f, qv_pin *p)
{
    if (!p)
        return;
    qv_assert(p->owner == f);
    int index = -1;
    for (int n = 0; n < f->num_pins; n++) {
        if (f->ppins[n] == p)
            index = n;
    }
    qv_assert(index >= 0);
    qv_pin *pub = f->pins[index];
    qv_pin_disconnect(pub);
    qv_pin_disconnect(p);
    ta_free(p);
    ta_free(pub);
    int rest = f->num_pins - index - 1;
    memmove(&f->pins[index], &f->pins[index + 1], rest * sizeof(f->pins[0]));
    memmove(&f->ppins[index], &f->ppins[index + 1], rest * sizeof(f->ppins[0]));
    f->num_pins--;
}

qv_pin *qv_filter_get_named_pin(qv_filter *f, const char *name)
{
    if (!name)
        return nullptr;
    for (int n = 0; n < f->num_pins; n++) {
        if (strcmp(f->pins[n]->name, name) == 0)
            return f->pins[n];
    }
    return nullptr;
}

void qv_pin_disconnect(qv_pin *p)
{
    if (!p->user_conn && !p->manual_connection)
        return;
    p->manual_connection = nullptr;
    qv_pin *conn = p->user_conn;
    if (conn) {
        p->user_conn = nullptr;
        conn->user_conn = nullptr;
        deinit_connection(conn);
    }
    deinit_connection(p);
}

void qv_pin_connect(qv_pin *dst, qv_pin *src)
{
    qv_assert(src->dir == QV_PIN_OUT);
    qv_assert(dst->dir == QV_PIN_IN);
    if (dst->user_conn == src) {
        qv_assert(src->user_conn == dst);
        return;
    }
    qv_pin_disconnect(src);
    qv_pin_disconnect(dst);
    src->user_conn = dst;
    dst->user_conn = src;
    qv_pin_init_connection(src);
}

bool qv_pin_is_connected(qv_pin *p)
{
    return p->user_conn || p->manual_connection;
}

void qv_pin_set_manual_connection_for(qv_pin *p, qv_filter *f)
{
    if (p->manual_connection == f)
        return;
    if (p->within_conn)
        qv_pin_disconnect(p);
    else if (p->conn)
        deinit_connection(p);  // an established end: take the chain down first
    p->manual_connection = f;
    qv_pin_init_connection(p);
}

void qv_pin_set_manual_connection(qv_pin *p, bool connected)
{
    qv_pin_set_manual_connection_for(p, connected ? p->owner->in->parent : nullptr);
}

qv_filter *qv_pin_get_manual_connection(qv_pin *p)
{
    return p->manual_connection;
}

const char *qv_pin_get_name(qv_pin *p)
{
    return p->name;
}

qv_pin_dir qv_pin_get_dir(qv_pin *p)
{
    return p->dir;
}

bool qv_pin_in_needs_data(qv_pin *p)
{
    assert_data_pin(p, QV_PIN_IN);
    return p->conn && p->conn->manual_connection && p->conn->data_requested;
}

bool qv_pin_in_write(qv_pin *p, qv_frame frame)
{
    if (!qv_pin_in_needs_data(p) || frame.type == QV_FRAME_NONE) {
        if (frame.type != QV_FRAME_NONE)
            QV_ERR(p->owner->log, "losing frame on %s\n", p->name);
        qv_frame_unref(&frame);
        return false;
    }
    qv_assert(p->conn->data.type == QV_FRAME_NONE);
    p->conn->data = frame;
    p->conn->data_requested = false;
    add_pending_pin(p->conn);
    filter_recursive(p);
    return true;
}

bool qv_pin_out_request_data(qv_pin *p)
{
    assert_data_pin(p, QV_PIN_OUT);
    if (p->conn && p->conn->manual_connection) {
        if (p->data.type)
            return true;
        if (!p->data_requested) {
            p->data_requested = true;
            add_pending_pin(p->conn);
        }
        filter_recursive(p);
    }
    return p->data.type != QV_FRAME_NONE;
}

void qv_pin_out_request_data_next(qv_pin *p)
{
    if (qv_pin_out_request_data(p) && p->conn)
        add_pending_pin(p->conn);
}

bool qv_pin_out_has_data(qv_pin *p)
{
    assert_data_pin(p, QV_PIN_OUT);
    return p->conn && p->conn->manual_connection && p->data.type != QV_FRAME_NONE;
}

qv_frame qv_pin_out_read(qv_pin *p)
{
    if (!qv_pin_out_request_data(p))
        return QV_NO_FRAME;
    qv_frame res = p->data;
    p->data = QV_NO_FRAME;
    return res;
}

void qv_pin_out_unread(qv_pin *p, qv_frame frame)
{
    assert_data_pin(p, QV_PIN_OUT);
    qv_assert(p->conn && p->conn->manual_connection);
    qv_assert(!p->data.type && !p->data_requested);
    p->data = frame;
}

void qv_pin_out_repeat_eof(qv_pin *p)
{
    qv_pin_out_unread(p, QV_EOF_FRAME);
}

bool qv_pin_can_transfer_data(qv_pin *dst, qv_pin *src)
{
    return qv_pin_in_needs_data(dst) && qv_pin_out_request_data(src);
}

bool qv_pin_transfer_data(qv_pin *dst, qv_pin *src)
{
    if (!qv_pin_can_transfer_data(dst, src))
        return false;
    qv_pin_in_write(dst, qv_pin_out_read(src));
    return true;
}

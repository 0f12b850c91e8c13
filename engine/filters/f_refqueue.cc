// The reference queue of deinterlacing filters.
#include "filters/f_refqueue.h"

#include "common/common.h"
#include "common/msg.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"

extern "C" {
#include <libavutil/buffer.h>
}

struct qv_refqueue {
    qv_filter *filter;
    qv_autoconvert *conv;
    qv_pin *in, *out;
    qv_image *in_format;  // data-less reference of the current format
    qv_image *next;       // first frame of a new format, until reinit
    int needed_past, needed_future;
    int flags;
    int field_parity;
    bool second_field;  // the current output is the current frame's second field
    bool eof;           // output what is queued without waiting for future frames
    qv_image **queue;   // index 0 is the newest frame
    int num_queue;
    int pos;  // index of the current frame, -1 for none
};

namespace {

// The filter's private pin twin of its first public pin of direction dir.
qv_pin *private_pin(qv_filter *f, qv_pin_dir dir)
{
    for (int n = 0; n < f->num_pins; n++) {
        if (qv_pin_get_dir(f->pins[n]) == dir)
            return f->ppins[n];
    }
    qv_assert(!"filter without the pin the reference queue needs");
    return nullptr;
}

bool is_ready(qv_refqueue *q)
{
    return q->pos >= 0 && (q->pos >= q->needed_future || q->eof);
}

qv_image *current(qv_refqueue *q)
{
    return is_ready(q) ? q->queue[q->pos] : nullptr;
}

void add_frame(qv_refqueue *q, qv_image *img)
{
    qv_assert(img);
    QV_TARRAY_GROW(q, q->queue, q->num_queue);
    for (int n = q->num_queue; n > 0; n--)
        q->queue[n] = q->queue[n - 1];
    q->queue[0] = img;
    q->num_queue++;
    q->pos++;
    qv_assert(q->pos >= 0 && q->pos < q->num_queue);
}

// Same hardware frames context (or none on both) and statically equal
// parameters: the frame continues the current format.
bool same_format(qv_image *a, qv_image *b)
{
    if (!a || !b)
        return false;
    if (!!a->hwctx != !!b->hwctx)
        return false;
    if (a->hwctx && a->hwctx->data != b->hwctx->data)
        return false;
    return qv_image_params_static_equal(&a->params, &b->params);
}

// Two frames with timestamps whose distance suits a second field between them.
bool field_gap(qv_image *cur, qv_image *newer, double *d)
{
    if (cur->pts == QV_NOPTS_VALUE || newer->pts == QV_NOPTS_VALUE)
        return false;
    *d = newer->pts - cur->pts;
    return *d > 0 && *d < 1;
}

void advance(qv_refqueue *q)
{
    if (!is_ready(q))
        return;
    if (!q->second_field && (q->flags & QV_REFQUEUE_FIELDS) && qv_refqueue_should_deint(q) && q->pos > 0) {
        qv_image *cur = q->queue[q->pos];
        double d;
        if (field_gap(cur, q->queue[q->pos - 1], &d)) {
            cur->pts += d / 2;
            q->second_field = true;
            return;
        }
    }
    q->pos--;
    q->second_field = false;
    // Keep needed_past frames older than the current one.
    while (q->num_queue - (q->pos + 1) > q->needed_past) {
        qv_assert(q->num_queue > 0);
        q->num_queue--;
        ta_free(q->queue[q->num_queue]);
        q->queue[q->num_queue] = nullptr;
    }
    qv_assert(q->pos >= -1 && q->pos < q->num_queue);
}

// Forgets the converter when the filter frees it before the queue (child
// filters go before the filter's other blocks).
void forget_conv(void *ptr)
{
    qv_refqueue *q = *(qv_refqueue **)ptr;
    q->conv = nullptr;
}

void refqueue_destroy(void *ptr)
{
    qv_refqueue *q = (qv_refqueue *)ptr;
    qv_refqueue_flush(q);
    qv_image_unrefp(&q->in_format);
    if (q->conv)
        ta_free(q->conv->f);
}

}  // namespace

qv_refqueue *qv_refqueue_alloc(qv_filter *f)
{
    qv_refqueue *q = ta_xnew(f, qv_refqueue);
    q->filter = f;
    q->conv = qv_autoconvert_create(f);
    qv_assert(q->conv);
    qv_refqueue **watch = ta_xnew(q->conv->f, qv_refqueue *);
    *watch = q;
    ta_set_destructor(watch, forget_conv);
    qv_pin_connect(q->conv->f->pins[0], private_pin(f, QV_PIN_IN));
    q->in = q->conv->f->pins[1];
    q->out = private_pin(f, QV_PIN_OUT);
    ta_set_destructor(q, refqueue_destroy);
    qv_refqueue_flush(q);
    return q;
}

void qv_refqueue_flush(qv_refqueue *q)
{
    for (int n = 0; n < q->num_queue; n++)
        ta_free(q->queue[n]);
    q->num_queue = 0;
    q->pos = -1;
    q->second_field = false;
    q->eof = false;
    qv_image_unrefp(&q->next);
}

void qv_refqueue_add_in_format(qv_refqueue *q, int fmt, int subfmt)
{
    qv_autoconvert_add_imgfmt(q->conv, fmt, subfmt);
}

void qv_refqueue_set_refs(qv_refqueue *q, int past, int future)
{
    qv_assert(past >= 0 && future >= 0);
    q->needed_past = past;
    q->needed_future = QV_MAX(future, 1);
}

void qv_refqueue_set_mode(qv_refqueue *q, int flags)
{
    q->flags = flags;
}

void qv_refqueue_set_parity(qv_refqueue *q, int parity)
{
    q->field_parity = parity;
}

bool qv_refqueue_can_output(qv_refqueue *q)
{
    if (!qv_pin_in_needs_data(q->out))
        return false;
    if (is_ready(q))
        return true;
    if (q->next) {
        qv_filter_internal_mark_progress(q->filter);
        return false;
    }
    qv_frame frame = qv_pin_out_read(q->in);
    if (frame.type == QV_FRAME_NONE)
        return false;
    if (frame.type == QV_FRAME_EOF) {
        q->eof = true;
        if (q->pos < 0) {
            qv_pin_in_write(q->out, frame);
            qv_refqueue_flush(q);
            return false;
        }
        qv_pin_out_repeat_eof(q->in);
        return true;
    }
    if (frame.type != QV_FRAME_VIDEO) {
        QV_ERR(q->filter->log, "unsupported frame type\n");
        qv_frame_unref(&frame);
        qv_filter_internal_mark_failed(q->filter);
        return false;
    }
    qv_image *img = (qv_image *)frame.data;
    if (same_format(q->in_format, img)) {
        add_frame(q, img);
        if (is_ready(q))
            return true;
        qv_pin_out_request_data_next(q->in);
        return false;
    }
    // A new format: output what is queued first, then reinit.
    q->next = img;
    q->eof = true;
    qv_filter_internal_mark_progress(q->filter);
    return false;
}

qv_image *qv_refqueue_execute_reinit(qv_refqueue *q)
{
    if (is_ready(q) || !q->next)
        return nullptr;
    qv_image *img = q->next;
    q->next = nullptr;
    qv_refqueue_flush(q);
    qv_image_unrefp(&q->in_format);
    q->in_format = qv_image_new_dummy_ref(img);
    add_frame(q, img);
    return img;
}

void qv_refqueue_write_out_pin(qv_refqueue *q, qv_image *img)
{
    if (img) {
        qv_pin_in_write(q->out, qv_make_frame(QV_FRAME_VIDEO, img));
    } else {
        QV_WARN(q->filter->log, "failed to output frame\n");
        qv_filter_internal_mark_failed(q->filter);
    }
    advance(q);
}

bool qv_refqueue_should_deint(qv_refqueue *q)
{
    qv_image *cur = current(q);
    if (!cur || !(q->flags & QV_REFQUEUE_DEINT))
        return false;
    return !(q->flags & QV_REFQUEUE_INTERLACED_ONLY) || (cur->fields & QV_FIELD_INTERLACED);
}

bool qv_refqueue_top_field_first(qv_refqueue *q)
{
    qv_image *cur = current(q);
    if (!cur)
        return false;
    bool tff = q->field_parity == 0 || (cur->fields & QV_FIELD_TOP_FIRST);
    return tff && q->field_parity != 1;
}

bool qv_refqueue_is_top_field(qv_refqueue *q)
{
    qv_image *cur = current(q);
    if (!cur)
        return false;
    if (q->field_parity == 0)
        return !q->second_field;
    if (q->field_parity == 1)
        return q->second_field;
    return !!(cur->fields & QV_FIELD_TOP_FIRST) != q->second_field;
}

bool qv_refqueue_is_second_field(qv_refqueue *q)
{
    return is_ready(q) && q->second_field;
}

qv_image *qv_refqueue_get(qv_refqueue *q, int pos)
{
    int i = q->pos - pos;
    return i >= 0 && i < q->num_queue ? q->queue[i] : nullptr;
}

qv_image *qv_refqueue_get_field(qv_refqueue *q, int field)
{
    int r = qv_refqueue_top_field_first(q) != qv_refqueue_is_top_field(q) ? 1 : 0;
    int pos = field >= 0 ? (field + r) / 2 : (field - (1 - r)) / 2;
    return qv_refqueue_get(q, pos);
}

qv_image *qv_refqueue_get_format(qv_refqueue *q)
{
    return q->in_format;
}

// Sub-filter slots, chains of filters, and the "nop" and "dummy" filters.
#include "filters/f_utils.h"

#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

const qv_filter_info filter_nop = {
    .name = "nop",
};

const qv_filter_info filter_dummy = {
    .name = "dummy",
};

qv_pin *sub_in(qv_subfilter *sub)
{
    // By position: sub-filters such as libavfilter filters name their pins
    // after their pads.
    return sub->filter->pins[0];
}

// Where a held frame goes next: the sub-filter, or the owner's output.
qv_pin *next_stage(qv_subfilter *sub)
{
    return sub->filter ? sub_in(sub) : sub->out;
}

// The owner, which serves its private input pin.
qv_filter *owner_of(qv_subfilter *sub)
{
    return qv_pin_get_manual_connection(sub->in);
}

qv_filter *create_bidir(qv_filter *parent, const qv_filter_info *info)
{
    qv_filter *f = qv_filter_create(parent, info);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return f;
}

}  // namespace

bool qv_subfilter_read(qv_subfilter *sub)
{
    if (sub->filter) {
        qv_pin *filter_out = sub->filter->pins[1];
        if (qv_pin_can_transfer_data(sub->out, filter_out)) {
            qv_frame frame = qv_pin_out_read(filter_out);
            if (sub->draining && frame.type == QV_FRAME_EOF) {
                sub->draining = false;
                ta_free(sub->filter);
                sub->filter = nullptr;
                qv_filter_internal_mark_progress(owner_of(sub));
            } else {
                qv_pin_in_write(sub->out, frame);
            }
            return false;
        }
        if (sub->draining)
            return false;
    }
    qv_pin *next = next_stage(sub);
    if (sub->frame.type)
        return qv_pin_in_needs_data(next);
    if (qv_pin_can_transfer_data(next, sub->in)) {
        sub->frame = qv_pin_out_read(sub->in);
        return true;
    }
    return false;
}

void qv_subfilter_continue(qv_subfilter *sub)
{
    qv_pin *next = next_stage(sub);
    if (qv_pin_in_needs_data(next)) {
        qv_pin_in_write(next, sub->frame);
        sub->frame = QV_NO_FRAME;
    } else {
        // A new or removed sub-filter has not asked for data yet.
        qv_filter_internal_mark_progress(owner_of(sub));
    }
}

void qv_subfilter_reset(qv_subfilter *sub)
{
    if (sub->filter && sub->draining) {
        ta_free(sub->filter);
        sub->filter = nullptr;
    }
    sub->draining = false;
    qv_frame_unref(&sub->frame);
}

void qv_subfilter_destroy(qv_subfilter *sub)
{
    ta_free(sub->filter);
    sub->filter = nullptr;
    sub->draining = false;
}

bool qv_subfilter_drain_destroy(qv_subfilter *sub)
{
    if (sub->filter && !sub->draining) {
        // The EOF is written only once the sub-filter asks for input: written
        // earlier it would be lost, and the drain would never end.
        qv_pin *in = sub_in(sub);
        if (!qv_pin_in_needs_data(in))
            return false;
        qv_pin_in_write(in, QV_EOF_FRAME);
        sub->draining = true;
    }
    return !sub->filter;
}

void qv_chain_filters(qv_pin *src, qv_pin *dst, qv_filter **filters, int num_filters)
{
    for (int n = 0; n < num_filters; n++) {
        qv_filter *f = filters[n];
        if (!f)
            continue;
        qv_assert(f->num_pins == 2);
        qv_pin_connect(f->pins[0], src);
        src = f->pins[1];
    }
    qv_pin_connect(dst, src);
}

qv_filter *qv_bidir_nop_filter_create(qv_filter *parent)
{
    qv_filter *f = create_bidir(parent, &filter_nop);
    if (f)
        qv_pin_connect(f->ppins[1], f->ppins[0]);
    return f;
}

qv_filter *qv_bidir_dummy_filter_create(qv_filter *parent)
{
    return create_bidir(parent, &filter_dummy);
}

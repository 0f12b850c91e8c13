// "fixed_aframe_size": re-cuts audio into frames of one fixed sample count,
// for consumers that take whole blocks (the AC-3 encoder, encoding outputs).
#include "audio/aframe.h"
#include "common/common.h"
#include "common/msg.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

template <typename T>
void free_and_clear(T *&ptr)
{
    ta_free(ptr);
    ptr = nullptr;
}

struct fixed_aframe_size_priv {
    int samples;
    bool pad_silence;
    qv_aframe *in;   // input being consumed
    qv_aframe *out;  // output being filled
    int out_written;
    qv_aframe_pool *pool;
};

// Takes the next input frame into p->in. False when the call has ended:
// nothing there yet, end of stream passed on, or failure.
bool take_input(qv_filter *f, fixed_aframe_size_priv *p)
{
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (frame.type == QV_FRAME_NONE)
        return false;
    if (frame.type == QV_FRAME_EOF) {
        if (!p->out) {
            qv_pin_in_write(f->ppins[1], frame);
            return false;
        }
        qv_pin_out_repeat_eof(f->ppins[0]);  // finish the partial frame first
        return true;
    }
    if (frame.type != QV_FRAME_AUDIO) {
        QV_ERR(f->log, "unsupported frame type\n");
        qv_frame_unref(&frame);
        qv_filter_internal_mark_failed(f);
        return false;
    }
    qv_aframe *af = (qv_aframe *)frame.data;
    if (!qv_aframe_get_size(af)) {
        // An empty frame would start an output frame that never gets a sample.
        ta_free(af);
        qv_pin_out_request_data_next(f->ppins[0]);
        return false;
    }
    if (p->out && !qv_aframe_config_equals(p->out, af)) {
        qv_pin_out_unread(f->ppins[0], frame);  // finish the partial frame first
        return true;
    }
    p->in = af;
    return true;
}

bool fill_output(qv_filter *f, fixed_aframe_size_priv *p)
{
    if (!p->out) {
        p->out = qv_aframe_create();
        qv_aframe_config_copy(p->out, p->in);
        qv_aframe_copy_attributes(p->out, p->in);
        if (qv_aframe_pool_allocate(p->pool, p->out, p->samples) < 0) {
            free_and_clear(p->out);
            qv_filter_internal_mark_failed(f);
            return false;
        }
        p->out_written = 0;
    }
    int copy = QV_MIN(qv_aframe_get_size(p->in), p->samples - p->out_written);
    bool copied = qv_aframe_copy_samples(p->out, p->out_written, p->in, 0, copy);
    qv_assert(copied);
    qv_aframe_skip_samples(p->in, copy);
    p->out_written += copy;
    return true;
}

void fixed_aframe_size_process(qv_filter *f)
{
    fixed_aframe_size_priv *p = (fixed_aframe_size_priv *)f->priv;
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    if (p->in && !qv_aframe_get_size(p->in))
        free_and_clear(p->in);
    if (!p->in && !take_input(f, p))
        return;
    if (p->in && !fill_output(f, p))
        return;
    if (p->out && (p->out_written == p->samples || (!p->in && p->out_written > 0))) {
        qv_aframe_set_silence(p->out, p->out_written, p->samples - p->out_written);
        if (!p->pad_silence)
            qv_aframe_set_size(p->out, p->out_written);
        qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_AUDIO, p->out));
        p->out = nullptr;
        p->out_written = 0;
    } else {
        qv_pin_out_request_data_next(f->ppins[0]);
    }
}

void fixed_aframe_size_reset(qv_filter *f)
{
    fixed_aframe_size_priv *p = (fixed_aframe_size_priv *)f->priv;
    free_and_clear(p->in);
    free_and_clear(p->out);
    p->out_written = 0;
}

const qv_filter_info filter_fixed_aframe_size = {
    .name = "fixed_aframe_size",
    .priv_size = sizeof(fixed_aframe_size_priv),
    .destroy = fixed_aframe_size_reset,
    .process = fixed_aframe_size_process,
    .reset = fixed_aframe_size_reset,
};

}  // namespace

qv_filter *qv_fixed_aframe_size_create(qv_filter *parent, int samples, bool pad_silence)
{
    if (samples <= 0)
        return nullptr;
    qv_filter *f = qv_filter_create(parent, &filter_fixed_aframe_size);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    fixed_aframe_size_priv *p = (fixed_aframe_size_priv *)f->priv;
    p->samples = samples;
    p->pad_silence = pad_silence;
    p->pool = qv_aframe_pool_create(f);
    return f;
}

// Slot handling shared by the automatic filters.
#include "filters/f_auto_common.h"

#include "common/msg.h"
#include "filters/filter_internal.h"

qv_subfilter *qv_auto_filter_sub(qv_filter *f)
{
    return (qv_subfilter *)f->priv;
}

void qv_auto_filter_init(qv_filter *f)
{
    qv_subfilter *sub = qv_auto_filter_sub(f);
    sub->in = qv_filter_add_pin(f, QV_PIN_IN, "in");
    sub->out = qv_filter_add_pin(f, QV_PIN_OUT, "out");
}

qv_image *qv_auto_filter_read_video(qv_filter *f, bool *wrong_type)
{
    qv_subfilter *sub = qv_auto_filter_sub(f);
    *wrong_type = false;
    if (!qv_subfilter_read(sub))
        return nullptr;
    if (qv_frame_is_signaling(sub->frame)) {
        qv_subfilter_continue(sub);
        return nullptr;
    }
    if (sub->frame.type != QV_FRAME_VIDEO) {
        QV_ERR(f->log, "video input required!\n");
        *wrong_type = true;
        return nullptr;
    }
    return (qv_image *)sub->frame.data;
}

void qv_auto_filter_reset(qv_filter *f)
{
    qv_subfilter_reset(qv_auto_filter_sub(f));
}

void qv_auto_filter_destroy(qv_filter *f)
{
    qv_subfilter *sub = qv_auto_filter_sub(f);
    qv_subfilter_reset(sub);
    qv_subfilter_destroy(sub);
}

bool qv_auto_filter_is_active(qv_filter *f, struct qv_filter_command *cmd)
{
    if (cmd->type != QV_FILTER_COMMAND_IS_ACTIVE)
        return false;
    cmd->is_active = !!qv_auto_filter_sub(f)->filter;
    return true;
}

#include "audio/decode/ad_filter.h"

#include "common/msg.h"
#include "filters/filter_internal.h"

qv_filter *ad_filter_create(qv_filter *parent, const qv_filter_info *info)
{
    qv_filter *f = qv_filter_create(parent, info);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    // Messages read as the wrapper's, without a name of the decoder's own.
    f->log = qv_log_new(f, parent->log, nullptr);
    return f;
}

// TEMPORARY: pass-through versions of the automatic filters, so that the
// output chains link and run until the real filters are merged. Each gives
// a filter that passes every frame unchanged and never inserts anything.
// Delete this file when the automatic filters land.
#include "filters/f_auto_filters.h"
#include "filters/f_utils.h"

struct qv_filter *qv_deint_create(struct qv_filter *parent)
{
    return qv_bidir_nop_filter_create(parent);
}

bool qv_deint_active(struct qv_filter *)
{
    return false;
}

struct qv_filter *qv_autorotate_create(struct qv_filter *parent)
{
    return qv_bidir_nop_filter_create(parent);
}

struct qv_filter *qv_autovflip_create(struct qv_filter *parent)
{
    return qv_bidir_nop_filter_create(parent);
}

struct qv_filter *qv_autoaspeed_create(struct qv_filter *parent)
{
    return qv_bidir_nop_filter_create(parent);
}

// "autoaspeed": changes the audio speed the player asks for, by inserting
// "scaletempo2" (time-stretching) or "drop" (dropping and repeating frames:
// asked for with a drop factor, and the only way for compressed audio).
#include <math.h>

#include "audio/aframe.h"
#include "audio/format.h"
#include "common/msg.h"
#include "filters/f_auto_common.h"
#include "filters/f_auto_filters.h"
#include "filters/filter_internal.h"
#include "filters/user_filters.h"

namespace {

enum { SPEED_NONE = 0, SPEED_STRETCH = 1, SPEED_DROP = 2 };

struct aspeed_priv {
    qv_subfilter sub;
    double cur_speed;
    double cur_speed_drop;
    int current_filter;  // SPEED_*
};

aspeed_priv *P(qv_filter *f)
{
    return (aspeed_priv *)f->priv;
}

int wanted_filter(aspeed_priv *p, double speed)
{
    if (fabs(speed - 1.0) < 1e-8)
        return SPEED_NONE;
    qv_frame frame = p->sub.frame;
    if (frame.type == QV_FRAME_AUDIO && !af_fmt_is_pcm(qv_aframe_get_format((qv_aframe *)frame.data)))
        return SPEED_DROP;
    return p->cur_speed_drop != 1.0 ? SPEED_DROP : SPEED_STRETCH;
}

void aspeed_process(qv_filter *f)
{
    aspeed_priv *p = P(f);
    if (!qv_subfilter_read(&p->sub))
        return;
    if (qv_frame_is_signaling(p->sub.frame)) {
        qv_subfilter_continue(&p->sub);
        return;
    }
    if (!p->sub.filter)
        p->current_filter = SPEED_NONE;
    double speed = p->cur_speed * p->cur_speed_drop;
    int wanted = wanted_filter(p, speed);
    if (wanted != p->current_filter) {
        if (p->sub.filter)
            QV_VERBOSE(f->log, "removing audio speed filter\n");
        if (!qv_subfilter_drain_destroy(&p->sub))
            return;
        if (wanted != SPEED_NONE) {
            bool stretch = wanted == SPEED_STRETCH;
            QV_VERBOSE(f->log, "adding %s\n", stretch ? "scaletempo2" : "drop");
            p->sub.filter = qv_create_user_filter(f, QV_FRAME_AUDIO, stretch ? "scaletempo2" : "drop", nullptr);
            if (!p->sub.filter) {
                QV_ERR(f->log, "could not create filter\n");
                qv_subfilter_continue(&p->sub);
                return;
            }
        }
        p->current_filter = wanted;
    }
    if (p->sub.filter) {
        struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED, .speed = speed};
        qv_filter_command(p->sub.filter, &cmd);
    }
    qv_subfilter_continue(&p->sub);
}

bool aspeed_command(qv_filter *f, struct qv_filter_command *cmd)
{
    aspeed_priv *p = P(f);
    if (cmd->type == QV_FILTER_COMMAND_SET_SPEED) {
        p->cur_speed = cmd->speed;
        return true;
    }
    if (cmd->type == QV_FILTER_COMMAND_SET_SPEED_DROP) {
        p->cur_speed_drop = cmd->speed;
        return true;
    }
    return qv_auto_filter_is_active(f, cmd);
}

const qv_filter_info aspeed_filter = {
    .name = "autoaspeed",
    .priv_size = sizeof(aspeed_priv),
    .destroy = qv_auto_filter_destroy,
    .process = aspeed_process,
    .reset = qv_auto_filter_reset,
    .command = aspeed_command,
};

}  // namespace

qv_filter *qv_autoaspeed_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &aspeed_filter);
    if (!f)
        return nullptr;
    qv_auto_filter_init(f);
    P(f)->cur_speed = 1.0;
    P(f)->cur_speed_drop = 1.0;
    return f;
}

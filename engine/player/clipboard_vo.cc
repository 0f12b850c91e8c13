// The "vo" clipboard back end: requests go to the video output's window.
#include "common/msg.h"
#include "player/clipboard.h"
#include "ta/ta.h"
#include "video/out/vo.h"

namespace {

struct vo_clipboard {
    vo *const *video_out;
    qv_log *log;
};

int init(clipboard_ctx *cl, const clipboard_init_params *params)
{
    vo_clipboard *p = ta_xnew(cl, vo_clipboard);
    p->video_out = params->video_out;
    p->log = qv_log_new(p, cl->log, "vo");
    cl->priv = p;
    return CLIPBOARD_SUCCESS;
}

int forward(clipboard_ctx *cl, int request, voctrl_clipboard *req, const char *what)
{
    vo_clipboard *p = (vo_clipboard *)cl->priv;
    vo *v = p->video_out ? *p->video_out : nullptr;
    if (!v)
        return CLIPBOARD_UNAVAILABLE;
    int r = vo_control(v, request, req);
    if (r == VO_RES_TRUE)
        return CLIPBOARD_SUCCESS;
    if (r == VO_RES_NOT_AVAILABLE || r == VO_RES_NOT_IMPLEMENTED) {
        QV_VERBOSE(p->log, "VO does not support %s clipboard in the requested format.\n", what);
        return CLIPBOARD_UNAVAILABLE;
    }
    QV_WARN(p->log, "Failed %s VO clipboard.\n", what);
    return CLIPBOARD_FAILED;
}

int get_data(clipboard_ctx *cl, const clipboard_access_params *params, clipboard_data *out, void *talloc_ctx)
{
    voctrl_clipboard req = {.params = params, .out = out, .data = nullptr, .talloc_ctx = talloc_ctx};
    return forward(cl, VO_CTRL_GET_CLIPBOARD, &req, "getting");
}

int set_data(clipboard_ctx *cl, const clipboard_access_params *params, const clipboard_data *data)
{
    voctrl_clipboard req = {.params = params, .out = nullptr, .data = data, .talloc_ctx = nullptr};
    return forward(cl, VO_CTRL_SET_CLIPBOARD, &req, "setting");
}

}  // namespace

const clipboard_backend clipboard_backend_vo = {
    .name = "vo",
    .desc = "VO clipboard",
    .init = init,
    .uninit = nullptr,
    .data_changed = nullptr,
    .get_data = get_data,
    .set_data = set_data,
};

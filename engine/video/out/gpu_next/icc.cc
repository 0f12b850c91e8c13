// ICC profiles of the gpu-next output: a manual "icc-profile" or the
// display's own ("icc-profile-auto"), handed to libplacebo as the target
// frame's profile with the ICC parameters of the options.
#include <stdio.h>
#include <string.h>

#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/csputils_pl.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/vo_internal.h"

namespace {

constexpr int kMaxIccSize = 100000000;

// Reopens the parsed profile with the current parameters.
void reopen_profile(struct vo_gpu_next_state *p)
{
    pl_icc_close(&p->icc_profile);
    if (p->icc_data.len)
        p->icc_profile = pl_icc_open(p->pllog, &p->icc_data, &p->icc_params);
}

// Takes `data` (ta-allocated, may be empty) as the output's profile.
void set_profile(struct vo_gpu_next_state *p, struct bstr data)
{
    ta_free(const_cast<void *>(p->icc_data.data));
    p->icc_data = pl_icc_profile{};
    if (data.len) {
        p->icc_data.data = ta_xsteal(p, data.start);
        p->icc_data.len = data.len;
        pl_icc_profile_compute_signature(&p->icc_data);
    } else {
        ta_free(data.start);
    }
    reopen_profile(p);
}

const struct qvgl_lcms_opts *icc_opts(struct vo_gpu_next_state *p)
{
    return gpu_next_opts(p)->icc_opts;
}

} // namespace

void update_icc_options(struct vo_gpu_next_state *p)
{
    const struct qvgl_lcms_opts *icc = icc_opts(p);
    if (!icc)
        return;
    if (!icc->profile_auto && !p->icc_path)
        set_profile(p, bstr{});
    int r = 0, g = 0, b = 0;
    if (icc->size_str && strcmp(icc->size_str, "auto") != 0 && sscanf(icc->size_str, "%dx%dx%d", &r, &g, &b) != 3)
        r = g = b = 0;
    p->icc_params = pl_icc_default_params;
    p->icc_params.intent = (enum pl_rendering_intent)icc->intent;
    p->icc_params.size_r = (size_t)r;
    p->icc_params.size_g = (size_t)g;
    p->icc_params.size_b = (size_t)b;
    if (icc->profile && icc->profile[0]) {
        if (p->icc_path && strcmp(p->icc_path, icc->profile) == 0) {
            reopen_profile(p);
            return;
        }
        void *ta = ta_xnew_context(nullptr);
        char *file = qv_get_user_path(ta, p->global, icc->profile);
        QV_VERBOSE(p->log, "Opening ICC profile '%s'\n", file);
        struct bstr data = stream_read_file(file, nullptr, p->global, kMaxIccSize);
        set_profile(p, data);
        ta_free(ta);
        ta_free(p->icc_path);
        p->icc_path = ta_xstrdup(p, icc->profile);
    } else if (p->icc_path) {
        // The manual profile is gone (a display profile comes back with
        // the next query).
        set_profile(p, bstr{});
        ta_free(p->icc_path);
        p->icc_path = nullptr;
    } else {
        reopen_profile(p);
    }
}

bool update_auto_profile(struct vo *vo, int *events)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    const struct qvgl_lcms_opts *icc = icc_opts(p);
    if (!icc || !icc->profile_auto || p->icc_path)
        return false;
    QV_VERBOSE(p->log, "Querying ICC profile...\n");
    struct bstr data = {};
    int r = VO_RES_NOT_IMPLEMENTED;
    if (p->ra_ctx && p->ra_ctx->fns->control)
        r = p->ra_ctx->fns->control(p->ra_ctx, events, VO_CTRL_GET_ICC_PROFILE, &data);
    if (r == VO_RES_NOT_AVAILABLE)
        return false;
    if (r == VO_RES_NOT_IMPLEMENTED)
        QV_ERR(p->log, "icc-profile-auto not implemented on this platform.\n");
    else if (r == VO_RES_FALSE)
        QV_WARN(p->log, "Could not retrieve an ICC profile.\n");
    set_profile(p, data);
    return true;
}

bool icc_target_csp(struct vo_gpu_next_state *p, struct pl_color_space *t)
{
    if (!p->icc_profile)
        return false;
    const struct qvgl_lcms_opts *icc = icc_opts(p);
    float max_luma = icc && icc->icc_use_luma ? 0 : qv_pl_nominal_max_luma(t);
    if (max_luma != p->icc_params.max_luma) {
        p->icc_params.max_luma = max_luma;
        reopen_profile(p);
    }
    if (!p->icc_profile)
        return false;
    *t = p->icc_profile->csp;
    return true;
}

void free_icc(struct vo_gpu_next_state *p)
{
    pl_icc_close(&p->icc_profile);
    ta_free(const_cast<void *>(p->icc_data.data));
    p->icc_data = pl_icc_profile{};
    ta_free(p->icc_path);
    p->icc_path = nullptr;
}

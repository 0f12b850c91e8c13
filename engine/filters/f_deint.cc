// "deint": inserts a deinterlacer while the "deinterlace" option asks for one
// (always, or for frames flagged interlaced), chosen by the image format.
#include "common/global.h"
#include "common/msg.h"
#include "filters/f_auto_common.h"
#include "filters/f_auto_filters.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "filters/user_filters.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"

namespace {

struct deint_priv {
    qv_subfilter sub;
    int prev_imgfmt;
    bool deint_active;        // the last decision
    m_config_cache *opts;     // deinterlacing options; null without an option tree
};

deint_priv *P(qv_filter *f)
{
    return (deint_priv *)f->priv;
}

// The deinterlacer of a hardware format with its first argument.
struct hw_deint {
    int imgfmt;
    const char *name;
    const char *key, *value;
};

const hw_deint hw_deints[] = {
    {IMGFMT_VDPAU, "vdpaupp", "deint", "yes"},
    {IMGFMT_D3D11, "d3d11vpp", "deint", "yes"},
    {IMGFMT_CUDA, "bwdif_cuda", "mode", "send_field"},
    {IMGFMT_VAAPI, "vavpp", "deint", "motion-adaptive"},
    {IMGFMT_VULKAN, "bwdif_vulkan", "mode", "send_field"},
};

filter_opts current_opts(deint_priv *p)
{
    if (!p->opts)
        return filter_opts{.deinterlace = 0, .field_parity = -1};
    m_config_cache_update(p->opts);
    return *(filter_opts *)p->opts->opts;
}

// The software path: every software format reaches "bwdif" through a
// converter. Null when the converter cannot take the frame.
qv_filter *create_sw_deint(qv_filter *f, qv_image *img, const char *parity)
{
    qv_filter *bin = qv_bidir_dummy_filter_create(f);
    qv_autoconvert *conv = qv_autoconvert_create(bin);
    qv_autoconvert_add_all_sw_imgfmts(conv);
    if (!qv_autoconvert_probe_input_video(conv, img)) {
        char name[64];
        QV_ERR(f->log, "no deinterlace filter available for format %s\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), img->imgfmt));
        ta_free(bin);
        return nullptr;
    }
    char *args[] = {(char *)"mode", (char *)"send_field", (char *)"parity", (char *)parity, nullptr};
    qv_filter *deint = qv_create_user_filter(bin, QV_FRAME_VIDEO, "bwdif", args);
    if (!deint) {
        ta_free(bin);
        return nullptr;
    }
    qv_filter *chain[] = {conv->f, deint};
    qv_chain_filters(bin->ppins[0], bin->ppins[1], chain, 2);
    return bin;
}

qv_filter *create_deint(qv_filter *f, qv_image *img, const char *parity)
{
    for (const hw_deint &hw : hw_deints) {
        if (hw.imgfmt != img->imgfmt)
            continue;
        char *args[] = {(char *)hw.key, (char *)hw.value, (char *)"parity", (char *)parity, nullptr};
        if (qv_filter *sub = qv_create_user_filter(f, QV_FRAME_VIDEO, hw.name, args))
            return sub;
        QV_ERR(f->log, "creating deinterlacer failed\n");
        break;
    }
    return create_sw_deint(f, img, parity);
}

void deint_process(qv_filter *f)
{
    deint_priv *p = P(f);
    bool wrong_type;
    qv_image *img = qv_auto_filter_read_video(f, &wrong_type);
    if (!img) {
        if (wrong_type)
            qv_filter_internal_mark_failed(f);
        return;
    }
    filter_opts opts = current_opts(p);
    bool deint = opts.deinterlace == 1 || (opts.deinterlace == -1 && (img->fields & QV_FIELD_INTERLACED));
    if (!deint)
        qv_subfilter_destroy(&p->sub);
    if (img->imgfmt == p->prev_imgfmt && deint == p->deint_active) {
        qv_subfilter_continue(&p->sub);
        return;
    }
    if (!qv_subfilter_drain_destroy(&p->sub))
        return;
    qv_assert(!p->sub.filter);
    p->prev_imgfmt = img->imgfmt;
    p->deint_active = deint;
    if (deint) {
        const char *parity = opts.field_parity == 0 ? "tff" : opts.field_parity == 1 ? "bff" : "auto";
        p->sub.filter = create_deint(f, img, parity);
    }
    qv_subfilter_continue(&p->sub);
}

const qv_filter_info deint_filter = {
    .name = "deint",
    .priv_size = sizeof(deint_priv),
    .destroy = qv_auto_filter_destroy,
    .process = deint_process,
    .reset = qv_auto_filter_reset,
    .command = qv_auto_filter_is_active,
};

}  // namespace

qv_filter *qv_deint_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &deint_filter);
    if (!f)
        return nullptr;
    deint_priv *p = P(f);
    qv_auto_filter_init(f);
    if (f->global->config)
        p->opts = m_config_cache_alloc(f, f->global, &filter_conf);
    return f;
}

bool qv_deint_active(qv_filter *deint)
{
    return P(deint)->deint_active;
}

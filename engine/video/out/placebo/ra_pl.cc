// The libplacebo GPU abstraction: the object, its formats, textures, buffers,
// layouts, clears and blits (passes and timers: ra_pl_pass.cc).
#include "video/out/placebo/ra_pl.h"

#include <algorithm>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_pl.h"
#include "video/out/placebo/ra_pl_private.h"

// Order: invalid, int, float, tex, img_w, byte_unorm, buf_ro, buf_rw.
const enum pl_var_type var_type[RA_VARTYPE_COUNT] = {PL_VAR_INVALID, PL_VAR_SINT, PL_VAR_FLOAT};
const enum pl_desc_type desc_type[RA_VARTYPE_COUNT] = {PL_DESC_INVALID,     PL_DESC_INVALID,     PL_DESC_INVALID,
                                                       PL_DESC_SAMPLED_TEX, PL_DESC_STORAGE_IMG, PL_DESC_INVALID,
                                                       PL_DESC_BUF_UNIFORM, PL_DESC_BUF_STORAGE};
const enum pl_fmt_type fmt_type[RA_VARTYPE_COUNT] = {PL_FMT_UNKNOWN, PL_FMT_SINT,    PL_FMT_FLOAT,
                                                     PL_FMT_UNKNOWN, PL_FMT_UNKNOWN, PL_FMT_UNORM};
const size_t var_size[RA_VARTYPE_COUNT] = {0, sizeof(int32_t), sizeof(float), 0, 0, sizeof(uint8_t)};

namespace {

extern const struct ra_fns ra_fns_pl;

enum ra_ctype fmt_type_map(enum pl_fmt_type type)
{
    switch (type) {
    case PL_FMT_UNORM: return RA_CTYPE_UNORM;
    case PL_FMT_UINT: return RA_CTYPE_UINT;
    case PL_FMT_FLOAT: return RA_CTYPE_FLOAT;
    default: return RA_CTYPE_UNKNOWN;
    }
}

void add_format(struct ra *ra, pl_fmt plfmt)
{
    auto *rafmt = ta_xnew(ra, struct ra_format);
    *rafmt = ra_format{
        .name = plfmt->name,
        .priv = (void *)plfmt,
        .ctype = fmt_type_map(plfmt->type),
        .ordered = pl_fmt_is_ordered(plfmt),
        .num_components = plfmt->num_components,
        .pixel_size = (int)plfmt->texel_size,
        .linear_filter = (plfmt->caps & PL_FMT_CAP_LINEAR) != 0,
        .renderable = (plfmt->caps & PL_FMT_CAP_RENDERABLE) != 0,
        .storable = (plfmt->caps & PL_FMT_CAP_STORABLE) != 0,
        .glsl_format = plfmt->glsl_format,
    };
    for (int i = 0; i < plfmt->num_components; i++) {
        rafmt->component_size[i] = plfmt->host_bits[i];
        rafmt->component_depth[i] = plfmt->component_depth[i];
    }
    QV_TARRAY_APPEND(ra, ra->formats, ra->num_formats, rafmt);
}

bool usable_format(pl_fmt plfmt)
{
    bool type_ok = plfmt->type != PL_FMT_UNKNOWN && plfmt->type != PL_FMT_SNORM && plfmt->type != PL_FMT_SINT;
    return type_ok && (plfmt->caps & PL_FMT_CAP_SAMPLEABLE);
}

uint64_t caps_of(pl_gpu gpu)
{
    uint64_t caps = RA_CAP_DIRECT_UPLOAD | RA_CAP_NESTED_ARRAY | RA_CAP_FRAGCOORD;
    if (gpu->glsl.compute)
        caps |= RA_CAP_COMPUTE | RA_CAP_NUM_GROUPS;
    if (gpu->limits.compute_queues > gpu->limits.fragment_queues)
        caps |= RA_CAP_PARALLEL_COMPUTE;
    if (gpu->limits.max_variable_comps)
        caps |= RA_CAP_GLOBAL_UNIFORM;
    if (!qv_pl_gpu_host_cached(gpu))
        caps |= RA_CAP_SLOW_DR;
    if (gpu->limits.max_tex_1d_dim)
        caps |= RA_CAP_TEX_1D;
    if (gpu->limits.max_tex_3d_dim)
        caps |= RA_CAP_TEX_3D;
    if (gpu->limits.max_ubo_size)
        caps |= RA_CAP_BUF_RO;
    if (gpu->limits.max_ssbo_size)
        caps |= RA_CAP_BUF_RW;
    if (gpu->glsl.min_gather_offset && gpu->glsl.max_gather_offset)
        caps |= RA_CAP_GATHER;
    // One format stands for all textures' blit support.
    pl_fmt r8 = pl_find_named_fmt(gpu, "r8");
    if (r8 && (r8->caps & PL_FMT_CAP_BLITTABLE))
        caps |= RA_CAP_BLIT;
    return caps;
}

void destroy_ra_pl(struct ra *ra)
{
    ta_free(ra->priv);
    ra->priv = nullptr;
}

struct ra_tex *tex_create_pl(struct ra *ra, const struct ra_tex_params *params)
{
    pl_gpu gpu = get_gpu(ra);
    struct pl_tex_params plp = {};
    plp.w = params->w;
    plp.h = params->dimensions >= 2 ? params->h : 0;
    plp.d = params->dimensions >= 3 ? params->d : 0;
    plp.format = static_cast<pl_fmt>(params->format->priv);
    plp.sampleable = params->render_src;
    plp.renderable = params->render_dst;
    plp.storable = params->storage_dst;
    plp.blit_src = params->blit_src;
    // Render targets stay clearable.
    plp.blit_dst = params->blit_dst || params->render_dst;
    plp.host_writable = params->host_mutable;
    plp.host_readable = params->downloadable;
    plp.initial_data = params->initial_data;
    pl_tex pltex = pl_tex_create(gpu, &plp);
    if (!pltex)
        return nullptr;
    auto *ratex = ta_xnew(nullptr, struct ra_tex);
    if (!qvpl_wrap_tex(ra, pltex, ratex)) {
        pl_tex_destroy(gpu, &pltex);
        ta_free(ratex);
        return nullptr;
    }
    ratex->params.src_linear = params->src_linear;
    ratex->params.src_repeat = params->src_repeat;
    return ratex;
}

void tex_destroy_pl(struct ra *ra, struct ra_tex *tex)
{
    if (!tex)
        return;
    auto pltex = static_cast<pl_tex>(tex->priv);
    pl_tex_destroy(get_gpu(ra), &pltex);
    ta_free(tex);
}

bool tex_upload_pl(struct ra *ra, const struct ra_tex_upload_params *params)
{
    const struct ra_tex *tex = params->tex;
    struct pl_tex_transfer_params plp = {};
    plp.tex = static_cast<pl_tex>(tex->priv);
    plp.timer = get_active_timer(ra);
    if (params->buf) {
        plp.buf = static_cast<pl_buf>(params->buf->priv);
        plp.buf_offset = params->buf_offset;
    } else {
        plp.ptr = (void *)params->src;
    }
    if (tex->params.dimensions == 2) {
        if (params->rc) {
            const struct qv_rect *rc = params->rc;
            plp.rc = pl_rect3d{rc->x0, rc->y0, 0, rc->x1, rc->y1, 0};
        }
        plp.row_pitch = (size_t)params->stride;
    }
    return pl_tex_upload(get_gpu(ra), &plp);
}

bool tex_download_pl(struct ra *ra, struct ra_tex_download_params *params)
{
    struct pl_tex_transfer_params plp = {};
    plp.tex = static_cast<pl_tex>(params->tex->priv);
    plp.row_pitch = (size_t)params->stride;
    plp.timer = get_active_timer(ra);
    plp.ptr = params->dst;
    return pl_tex_download(get_gpu(ra), &plp);
}

struct ra_buf *buf_create_pl(struct ra *ra, const struct ra_buf_params *params)
{
    struct pl_buf_params plp = {};
    plp.size = params->size;
    plp.host_writable = params->host_mutable;
    plp.host_mapped = params->host_mapped;
    plp.uniform = params->type == RA_BUF_TYPE_UNIFORM;
    plp.storable = params->type == RA_BUF_TYPE_SHADER_STORAGE;
    plp.initial_data = params->initial_data;
    pl_buf plbuf = pl_buf_create(get_gpu(ra), &plp);
    if (!plbuf)
        return nullptr;
    auto *rabuf = ta_xnew(nullptr, struct ra_buf);
    rabuf->params = *params;
    rabuf->params.initial_data = nullptr;
    rabuf->data = plbuf->data;
    rabuf->priv = (void *)plbuf;
    return rabuf;
}

void buf_destroy_pl(struct ra *ra, struct ra_buf *buf)
{
    if (!buf)
        return;
    auto plbuf = static_cast<pl_buf>(buf->priv);
    pl_buf_destroy(get_gpu(ra), &plbuf);
    ta_free(buf);
}

void buf_update_pl(struct ra *ra, struct ra_buf *buf, ptrdiff_t offset, const void *data, size_t size)
{
    pl_buf_write(get_gpu(ra), static_cast<pl_buf>(buf->priv), (size_t)offset, data, size);
}

bool buf_poll_pl(struct ra *ra, struct ra_buf *buf)
{
    return !pl_buf_poll(get_gpu(ra), static_cast<pl_buf>(buf->priv), 0);
}

struct ra_layout layout_of(struct pl_var_layout (*fn)(size_t, const struct pl_var *),
                           const struct ra_renderpass_input *inp)
{
    struct pl_var var = {.name = inp->name, .type = var_type[inp->type], .dim_v = inp->dim_v, .dim_m = inp->dim_m,
                         .dim_a = 1};
    // Laid out at offset 1: the offset returned is the alignment.
    struct pl_var_layout layout = fn(1, &var);
    return {.align = layout.offset, .stride = layout.stride, .size = layout.size};
}

struct ra_layout uniform_layout_pl(struct ra_renderpass_input *inp)
{
    return layout_of(pl_std140_layout, inp);
}

struct ra_layout push_constant_layout_pl(struct ra_renderpass_input *inp)
{
    return layout_of(pl_std430_layout, inp);
}

int desc_namespace_pl(struct ra *ra, enum ra_vartype type)
{
    return pl_desc_namespace(get_gpu(ra), desc_type[type]);
}

void clear_pl(struct ra *ra, struct ra_tex *dst, float color[4], struct qv_rect *)
{
    pl_tex_clear(get_gpu(ra), static_cast<pl_tex>(dst->priv), color);
}

struct pl_rect3d clamped_rect(const struct qv_rect *rc, const struct ra_tex *tex)
{
    if (!rc)
        return {};
    int w = tex->params.w, h = tex->params.h;
    return {std::clamp(rc->x0, 0, w), std::clamp(rc->y0, 0, h), 0, std::clamp(rc->x1, 0, w),
            std::clamp(rc->y1, 0, h), 0};
}

void blit_pl(struct ra *ra, struct ra_tex *dst, struct ra_tex *src, struct qv_rect *dst_rc, struct qv_rect *src_rc)
{
    struct pl_tex_blit_params plp = {};
    plp.src = static_cast<pl_tex>(src->priv);
    plp.dst = static_cast<pl_tex>(dst->priv);
    plp.src_rc = clamped_rect(src_rc, src);
    plp.dst_rc = clamped_rect(dst_rc, dst);
    plp.sample_mode = src->params.src_linear ? PL_TEX_SAMPLE_LINEAR : PL_TEX_SAMPLE_NEAREST;
    pl_tex_blit(get_gpu(ra), &plp);
}

const struct ra_fns ra_fns_pl = {
    .destroy = destroy_ra_pl,
    .tex_create = tex_create_pl,
    .tex_destroy = tex_destroy_pl,
    .tex_upload = tex_upload_pl,
    .tex_download = tex_download_pl,
    .buf_create = buf_create_pl,
    .buf_destroy = buf_destroy_pl,
    .buf_update = buf_update_pl,
    .buf_poll = buf_poll_pl,
    .uniform_layout = uniform_layout_pl,
    .push_constant_layout = push_constant_layout_pl,
    .desc_namespace = desc_namespace_pl,
    .clear = clear_pl,
    .blit = blit_pl,
    .renderpass_create = renderpass_create_pl,
    .renderpass_destroy = renderpass_destroy_pl,
    .renderpass_run = renderpass_run_pl,
    .timer_create = timer_create_pl,
    .timer_destroy = timer_destroy_pl,
    .timer_start = timer_start_pl,
    .timer_stop = timer_stop_pl,
    .debug_marker = nullptr,
};

} // namespace

struct ra *ra_create_pl(pl_gpu gpu, struct qv_log *log)
{
    qv_assert(gpu);
    auto *ra = ta_xnew(nullptr, struct ra);
    ra->log = log;
    ra->fns = &ra_fns_pl;
    auto *p = ta_xnew(ra, struct ra_pl_state);
    *p = ra_pl_state{.gpu = gpu};
    ra->priv = p;
    ra->glsl_version = gpu->glsl.version;
    ra->glsl_es = gpu->glsl.gles;
    ra->glsl_vulkan = gpu->glsl.vulkan;
    ra->caps = caps_of(gpu);
    ra->max_texture_wh = (int)gpu->limits.max_tex_2d_dim;
    ra->max_shmem = gpu->glsl.max_shmem_size;
    ra->max_compute_group_threads = gpu->glsl.max_group_threads;
    ra->max_pushc_size = gpu->limits.max_pushc_size;
    for (int i = 0; i < gpu->num_formats; i++) {
        if (usable_format(gpu->formats[i]))
            add_format(ra, gpu->formats[i]);
    }
    return ra;
}

pl_gpu ra_pl_get(struct ra *ra)
{
    return ra && ra->fns == &ra_fns_pl ? get_gpu(ra) : nullptr;
}

bool qvpl_wrap_tex(struct ra *ra, pl_tex pltex, struct ra_tex *out)
{
    if (!pltex)
        return false;
    const struct ra_format *format = nullptr;
    for (int i = 0; i < ra->num_formats; i++) {
        if (ra->formats[i]->priv == pltex->params.format)
            format = ra->formats[i];
    }
    const struct pl_tex_params *p = &pltex->params;
    *out = ra_tex{
        .params = {.dimensions = p->d ? 3 : p->h ? 2 : 1, .w = p->w, .h = p->h, .d = p->d, .format = format,
                   .render_src = p->sampleable, .render_dst = p->renderable, .storage_dst = p->storable,
                   .blit_src = p->blit_src, .blit_dst = p->blit_dst, .host_mutable = p->host_writable,
                   .downloadable = p->host_readable,
                   .src_linear = (p->format->caps & PL_FMT_CAP_LINEAR) != 0},
        .priv = (void *)pltex,
    };
    if (!format) {
        QV_ERR(ra->log, "Failed mapping pl_fmt '%s' to ra_fmt?\n", p->format->name);
        return false;
    }
    return true;
}

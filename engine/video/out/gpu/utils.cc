#include "video/out/gpu/utils.h"

#include <math.h>
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/gpu/context.h"

namespace {

bool compatible(const struct ra_buf_params *have, const struct ra_buf_params *want)
{
    return have->type == want->type && have->size >= want->size && have->host_mapped == want->host_mapped &&
           have->host_mutable == want->host_mutable;
}

// A new buffer at `index`, shifting the later ones up.
bool grow(struct ra *ra, struct ra_buf_pool *pool)
{
    qv_assert(pool->index <= pool->num_buffers);
    struct ra_buf *buf = ra_buf_create(ra, &pool->current_params);
    if (!buf)
        return false;
    QV_TARRAY_GROW(nullptr, pool->buffers, pool->num_buffers);
    memmove(&pool->buffers[pool->index + 1], &pool->buffers[pool->index],
            (pool->num_buffers - pool->index) * sizeof(pool->buffers[0]));
    pool->buffers[pool->index] = buf;
    pool->num_buffers++;
    return true;
}

}  // namespace

void ra_buf_pool_uninit(struct ra *ra, struct ra_buf_pool *pool)
{
    for (int i = 0; i < pool->num_buffers; i++)
        ra_buf_free(ra, &pool->buffers[i]);
    ta_free(pool->buffers);
    *pool = ra_buf_pool{};
}

struct ra_buf *ra_buf_pool_get(struct ra *ra, struct ra_buf_pool *pool, const struct ra_buf_params *params)
{
    qv_assert(!params->initial_data);
    if (!compatible(&pool->current_params, params)) {
        ra_buf_pool_uninit(ra, pool);
        pool->current_params = *params;
        if (!grow(ra, pool))
            return nullptr;
    }
    if (!pool->num_buffers && !grow(ra, pool))
        return nullptr;
    if (!ra->fns->buf_poll(ra, pool->buffers[pool->index])) {
        if (!grow(ra, pool))
            return nullptr;
        QV_VERBOSE(ra->log, "Resized buffer pool of type %u to size %d\n", pool->current_params.type,
                   pool->num_buffers);
    }
    struct ra_buf *buf = pool->buffers[pool->index];
    pool->index = (pool->index + 1) % pool->num_buffers;
    return buf;
}

bool ra_tex_upload_pbo(struct ra *ra, struct ra_buf_pool *pbo, const struct ra_tex_upload_params *params)
{
    if (params->buf)
        return ra->fns->tex_upload(ra, params);
    const struct ra_tex *tex = params->tex;
    // 2D: rows of the rectangle `stride` apart; 1D and 3D: whole tight rows.
    bool is_2d = tex->params.dimensions == 2;
    size_t row_size = is_2d ? params->stride : tex->params.format->pixel_size * tex->params.w;
    int rows = is_2d && params->rc ? params->rc->y1 - params->rc->y0 : tex->params.h;
    size_t size = row_size * rows * tex->params.d;
    struct ra_buf_params bufparams = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = size, .host_mutable = true};
    struct ra_buf *buf = ra_buf_pool_get(ra, pbo, &bufparams);
    if (!buf)
        return false;
    ra->fns->buf_update(ra, buf, 0, params->src, size);
    struct ra_tex_upload_params newparams = *params;
    newparams.buf = buf;
    newparams.buf_offset = 0;
    newparams.src = nullptr;
    return ra->fns->tex_upload(ra, &newparams);
}

struct ra_layout std140_layout(struct ra_renderpass_input *inp)
{
    size_t el_size = ra_vartype_size(inp->type);
    size_t stride = el_size * inp->dim_v;
    size_t align = stride;
    if (inp->dim_m > 1) {
        stride = (stride + 15) / 16 * 16;
        align = stride;
    } else if (inp->dim_v == 3) {
        align += el_size;
    }
    return ra_layout{.align = align, .stride = stride, .size = stride * inp->dim_m};
}

struct ra_layout std430_layout(struct ra_renderpass_input *inp)
{
    size_t el_size = ra_vartype_size(inp->type);
    size_t stride = el_size * inp->dim_v;
    size_t align = stride;
    if (inp->dim_m == 1 && inp->dim_v == 3)
        align += el_size;
    return ra_layout{.align = align, .stride = stride, .size = stride * inp->dim_m};
}

void qv_log_source(struct qv_log *log, int lev, const char *src)
{
    if (!src)
        return;
    int line = 1;
    for (const char *p = src; *p; line++) {
        const char *end = strchr(p, '\n');
        int len = end ? static_cast<int>(end - p) : static_cast<int>(strlen(p));
        qv_msg(log, lev, "[%3d] %.*s\n", line, len, p);
        p += len + (end ? 1 : 0);
    }
}

void gl_transform_ortho(struct gl_transform *t, float x0, float x1, float y0, float y1)
{
    if (y1 < y0) {
        float tmp = y0;
        y0 = tmp - y1;
        y1 = tmp;
    }
    t->m[0][0] = 2.0f / (x1 - x0);
    t->m[0][1] = 0.0f;
    t->m[1][0] = 0.0f;
    t->m[1][1] = 2.0f / (y1 - y0);
    t->t[0] = -(x1 + x0) / (x1 - x0);
    t->t[1] = -(y1 + y0) / (y1 - y0);
}

void gl_transform_ortho_fbo(struct gl_transform *t, const struct ra_fbo *fbo)
{
    int y_dir = fbo->flip ? -1 : 1;
    gl_transform_ortho(t, 0, fbo->tex->params.w, 0, fbo->tex->params.h * y_dir);
}

void gl_transform_trans(struct gl_transform t, struct gl_transform *x)
{
    struct gl_transform xt = *x;
    x->m[0][0] = t.m[0][0] * xt.m[0][0] + t.m[0][1] * xt.m[1][0];
    x->m[1][0] = t.m[1][0] * xt.m[0][0] + t.m[1][1] * xt.m[1][0];
    x->m[0][1] = t.m[0][0] * xt.m[0][1] + t.m[0][1] * xt.m[1][1];
    x->m[1][1] = t.m[1][0] * xt.m[0][1] + t.m[1][1] * xt.m[1][1];
    x->t[0] = t.m[0][0] * xt.t[0] + t.m[0][1] * xt.t[1] + t.t[0];
    x->t[1] = t.m[1][0] * xt.t[0] + t.m[1][1] * xt.t[1] + t.t[1];
}

double gl_video_scale_ambient_lux(float lmin, float lmax, float rmin, float rmax, float lux)
{
    qv_assert(lmax > lmin);
    double num = (rmax - rmin) * (log10(lux) - log10(lmin));
    double den = log10(lmax) - log10(lmin);
    double result = num / den + rmin;
    double lo = rmin < rmax ? rmin : rmax;
    double hi = rmin < rmax ? rmax : rmin;
    return result < lo ? lo : result > hi ? hi : result;
}

bool ra_tex_resize(struct ra *ra, struct qv_log *log, struct ra_tex **tex, int w, int h, const struct ra_format *fmt)
{
    if (*tex) {
        struct ra_tex_params cur = (*tex)->params;
        if (cur.w == w && cur.h == h && cur.format == fmt)
            return true;
    }
    QV_DBG(log, "Resizing texture: %dx%d\n", w, h);
    if (!fmt || !fmt->renderable || !fmt->linear_filter) {
        QV_ERR(log, "Format %s not supported.\n", fmt ? fmt->name : "(unset)");
        return false;
    }
    ra_tex_free(ra, tex);
    struct ra_tex_params params = {};
    params.dimensions = 2;
    params.w = w;
    params.h = h;
    params.d = 1;
    params.format = fmt;
    params.src_linear = true;
    params.render_src = true;
    params.render_dst = true;
    params.storage_dst = fmt->storable;
    params.blit_src = true;
    *tex = ra_tex_create(ra, &params);
    if (!*tex)
        QV_ERR(log, "Error: texture could not be created.\n");
    return *tex != nullptr;
}

// Shader passes and timers of the libplacebo GPU abstraction.
#include <vector>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/placebo/ra_pl_private.h"

namespace {

struct ra_pl_pass {
    pl_pass pass = {};
    uint16_t *inp_index = {};
    struct pl_desc_binding *binds = {};
    struct pl_var_update *varups = {};
    int num_varups = {};
};

enum pl_pass_type pass_type(enum ra_renderpass_type type)
{
    switch (type) {
    case RA_RENDERPASS_TYPE_RASTER: return PL_PASS_RASTER;
    case RA_RENDERPASS_TYPE_COMPUTE: return PL_PASS_COMPUTE;
    default: return PL_PASS_INVALID;
    }
}

// Variables and descriptors of the inputs; each input's index among its kind.
void translate_inputs(const struct ra_renderpass_params *params, struct ra_pl_pass *p,
                      std::vector<struct pl_var> &vars, std::vector<struct pl_desc> &descs)
{
    for (int i = 0; i < params->num_inputs; i++) {
        const struct ra_renderpass_input *inp = &params->inputs[i];
        switch (inp->type) {
        case RA_VARTYPE_INT:
        case RA_VARTYPE_FLOAT:
            p->inp_index[i] = (uint16_t)vars.size();
            vars.push_back({.name = inp->name, .type = var_type[inp->type], .dim_v = inp->dim_v, .dim_m = inp->dim_m,
                            .dim_a = 1});
            break;
        case RA_VARTYPE_TEX:
        case RA_VARTYPE_IMG_W:
        case RA_VARTYPE_BUF_RO:
        case RA_VARTYPE_BUF_RW: {
            enum pl_desc_access access = inp->type == RA_VARTYPE_IMG_W   ? PL_DESC_ACCESS_WRITEONLY
                                         : inp->type == RA_VARTYPE_BUF_RW ? PL_DESC_ACCESS_READWRITE
                                                                          : PL_DESC_ACCESS_READONLY;
            p->inp_index[i] = (uint16_t)descs.size();
            descs.push_back(
                {.name = inp->name, .type = desc_type[inp->type], .binding = inp->binding, .access = access});
            break;
        }
        default: break; // invalid and byte inputs are not shader inputs
        }
    }
}

// The vertex attributes of a raster pass; false after logging a type
// libplacebo has no format for.
bool translate_attribs(struct ra *ra, const struct ra_renderpass_params *params,
                       std::vector<struct pl_vertex_attrib> &attribs)
{
    for (int i = 0; i < params->num_vertex_attribs; i++) {
        const struct ra_renderpass_input *inp = &params->vertex_attribs[i];
        pl_fmt fmt = pl_find_fmt(get_gpu(ra), fmt_type[inp->type], inp->dim_v, 0, (int)var_size[inp->type] * 8,
                                 PL_FMT_CAP_VERTEX);
        if (!fmt) {
            QV_ERR(ra->log, "Failed mapping vertex attrib '%s' to pl_fmt?\n", inp->name);
            return false;
        }
        attribs.push_back({.name = inp->name, .fmt = fmt, .offset = inp->offset, .location = i});
    }
    return true;
}

} // namespace

struct ra_renderpass *renderpass_create_pl(struct ra *ra, const struct ra_renderpass_params *params)
{
    auto *p = ta_xnew(nullptr, struct ra_pl_pass);
    p->inp_index = ta_xznew_array(p, uint16_t, params->num_inputs);
    std::vector<struct pl_var> vars;
    std::vector<struct pl_desc> descs;
    std::vector<struct pl_vertex_attrib> attribs;
    translate_inputs(params, p, vars, descs);
    p->binds = ta_xznew_array(p, struct pl_desc_binding, descs.size());
    struct pl_pass_params plp = {};
    plp.type = pass_type(params->type);
    plp.variables = vars.data();
    plp.num_variables = (int)vars.size();
    plp.descriptors = descs.data();
    plp.num_descriptors = (int)descs.size();
    plp.push_constants_size = params->push_constants_size;
    plp.glsl_shader = params->type == RA_RENDERPASS_TYPE_COMPUTE ? params->compute_shader : params->frag_shader;
    struct pl_blend_params blend = {};
    blend.src_rgb = (enum pl_blend_mode)params->blend_src_rgb;
    blend.dst_rgb = (enum pl_blend_mode)params->blend_dst_rgb;
    blend.src_alpha = (enum pl_blend_mode)params->blend_src_alpha;
    blend.dst_alpha = (enum pl_blend_mode)params->blend_dst_alpha;
    if (params->type == RA_RENDERPASS_TYPE_RASTER) {
        if (!translate_attribs(ra, params, attribs)) {
            ta_free(p);
            return nullptr;
        }
        plp.vertex_type = PL_PRIM_TRIANGLE_LIST;
        plp.vertex_attribs = attribs.data();
        plp.num_vertex_attribs = (int)attribs.size();
        plp.vertex_stride = (size_t)params->vertex_stride;
        plp.vertex_shader = params->vertex_shader;
        plp.target_format = static_cast<pl_fmt>(params->target_format->priv);
        plp.blend_params = params->enable_blend ? &blend : nullptr;
        plp.load_target = !params->invalidate_target;
    }
    p->pass = pl_pass_create(get_gpu(ra), &plp);
    if (!p->pass) {
        ta_free(p);
        return nullptr;
    }
    auto *pass = ta_xnew(nullptr, struct ra_renderpass);
    pass->params = *ra_renderpass_params_copy(pass, params);
    pass->priv = ta_xsteal(pass, p);
    return pass;
}

void renderpass_destroy_pl(struct ra *ra, struct ra_renderpass *pass)
{
    if (!pass)
        return;
    auto *p = static_cast<struct ra_pl_pass *>(pass->priv);
    pl_pass_destroy(get_gpu(ra), &p->pass);
    ta_free(pass);
}

void renderpass_run_pl(struct ra *ra, const struct ra_renderpass_run_params *params)
{
    struct ra_renderpass *pass = params->pass;
    auto *p = static_cast<struct ra_pl_pass *>(pass->priv);
    p->num_varups = 0;
    for (int i = 0; i < params->num_values; i++) {
        const struct ra_renderpass_input_val *val = &params->values[i];
        const struct ra_renderpass_input *inp = &pass->params.inputs[val->index];
        int index = p->inp_index[val->index];
        switch (inp->type) {
        case RA_VARTYPE_INT:
        case RA_VARTYPE_FLOAT:
            QV_TARRAY_APPEND(p, p->varups, p->num_varups, (struct pl_var_update){.index = index, .data = val->data});
            break;
        case RA_VARTYPE_TEX:
        case RA_VARTYPE_IMG_W: {
            struct ra_tex *tex = *static_cast<struct ra_tex **>(val->data);
            p->binds[index] = {
                .object = tex->priv,
                .address_mode = tex->params.src_repeat ? PL_TEX_ADDRESS_REPEAT : PL_TEX_ADDRESS_CLAMP,
                .sample_mode = tex->params.src_linear ? PL_TEX_SAMPLE_LINEAR : PL_TEX_SAMPLE_NEAREST,
            };
            break;
        }
        case RA_VARTYPE_BUF_RO:
        case RA_VARTYPE_BUF_RW:
            p->binds[index] = {(*static_cast<struct ra_buf **>(val->data))->priv, PL_TEX_ADDRESS_CLAMP,
                               PL_TEX_SAMPLE_NEAREST};
            break;
        default: qv_assert(!"unreachable");
        }
    }
    struct pl_pass_run_params plp = {};
    plp.pass = p->pass;
    plp.var_updates = p->varups;
    plp.num_var_updates = p->num_varups;
    plp.desc_bindings = p->binds;
    plp.push_constants = params->push_constants;
    plp.timer = get_active_timer(ra);
    if (pass->params.type == RA_RENDERPASS_TYPE_RASTER) {
        const struct qv_rect *vp = &params->viewport, *sc = &params->scissors;
        plp.target = static_cast<pl_tex>(params->target->priv);
        plp.viewport = {vp->x0, vp->y0, vp->x1, vp->y1};
        plp.scissors = {sc->x0, sc->y0, sc->x1, sc->y1};
        plp.vertex_data = params->vertex_data;
        plp.vertex_count = params->vertex_count;
    } else {
        for (int i = 0; i < 3; i++)
            plp.compute_groups[i] = params->compute_groups[i];
    }
    pl_pass_run(get_gpu(ra), &plp);
}

ra_timer *timer_create_pl(struct ra *ra)
{
    return ta_xnew(ra, struct ra_timer_pl);
}

void timer_destroy_pl(struct ra *ra, ra_timer *timer)
{
    auto *t = static_cast<struct ra_timer_pl *>(timer);
    for (int i = 0; i < t->num_timers; i++)
        pl_timer_destroy(get_gpu(ra), &t->timers[i]);
    auto *p = static_cast<struct ra_pl_state *>(ra->priv);
    if (p->active_timer == t)
        p->active_timer = nullptr;
    ta_free(t);
}

void timer_start_pl(struct ra *ra, ra_timer *timer)
{
    auto *p = static_cast<struct ra_pl_state *>(ra->priv);
    if (p->active_timer)
        return; // one measurement at a time
    p->active_timer = static_cast<struct ra_timer_pl *>(timer);
    p->active_timer->idx_timers = 0;
}

uint64_t timer_stop_pl(struct ra *ra, ra_timer *timer)
{
    auto *p = static_cast<struct ra_pl_state *>(ra->priv);
    auto *t = static_cast<struct ra_timer_pl *>(timer);
    if (p->active_timer != t)
        return 0;
    p->active_timer = nullptr;
    uint64_t res = 0;
    for (int i = 0; i < t->idx_timers; i++)
        res += pl_timer_query(get_gpu(ra), t->timers[i]);
    return res;
}

pl_timer get_active_timer(const struct ra *ra)
{
    auto *p = static_cast<const struct ra_pl_state *>(ra->priv);
    struct ra_timer_pl *t = p->active_timer;
    if (!t)
        return nullptr;
    if (t->idx_timers == t->num_timers)
        QV_TARRAY_APPEND(t, t->timers, t->num_timers, pl_timer_create(get_gpu(ra)));
    return t->timers[t->idx_timers++];
}

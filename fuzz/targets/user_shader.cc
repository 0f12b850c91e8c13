// User shader files: the block parser over a GPU's list of texture formats,
// and the size expressions of every pass it hands over evaluated against a
// few image sizes. Parsed names and bodies lie inside the input, texture
// data has exactly the size the block states, and the input's first line is
// also parsed and evaluated as one expression.
#include <math.h>
#include <stdlib.h>

#include "common/global.h"
#include "fuzz_engine.h"
#include "video/out/gpu/user_shaders.h"

namespace {

struct ra_format rgba8 = {.name = "rgba8", .ctype = RA_CTYPE_UNORM, .ordered = true, .num_components = 4,
                          .pixel_size = 4, .linear_filter = true, .renderable = true};
struct ra_format r16f = {.name = "r16f", .ctype = RA_CTYPE_FLOAT, .num_components = 1, .pixel_size = 2,
                         .linear_filter = true};
struct ra_format r32ui = {.name = "r32ui", .ctype = RA_CTYPE_UINT, .num_components = 1, .pixel_size = 4};
struct ra_format *formats[] = {&rgba8, &r16f, &r32ui};

struct Input {
    const uint8_t *data;
    size_t size;
};

bool inside(const Input *in, struct bstr s)
{
    return !s.len || (s.start >= in->data && s.start + s.len <= in->data + in->size);
}

bool lookup(void *, struct bstr var, float size[2])
{
    static const struct {
        const char *name;
        float w, h;
    } images[] = {{"HOOKED", 1920, 1080}, {"OUTPUT", 3840, 2160}, {"MAIN", 960, 540}, {"LUMA", 0, 0}};
    for (const auto &img : images) {
        if (bstr_equals0(var, img.name)) {
            size[0] = img.w;
            size[1] = img.h;
            return true;
        }
    }
    return false;
}

void evaluate(const struct szexp expr[MAX_SZEXP_SIZE])
{
    float res = NAN;
    if (eval_szexpr(fuzz_global()->log, nullptr, lookup, expr, &res) && isnan(res))
        abort();  // a successful evaluation gives a number
}

bool take_pass(void *priv, const struct user_shader_pass *pass)
{
    const Input *in = static_cast<const Input *>(priv);
    for (int n = 0; n < SHADER_MAX_HOOKS; n++) {
        if (!inside(in, pass->hook_tex[n]) || !inside(in, pass->bind_tex[n]))
            abort();
    }
    if (!inside(in, pass->pass_body) || !inside(in, pass->save_tex))
        abort();
    if (pass->components < 0 || pass->components > 4)
        abort();
    evaluate(pass->width);
    evaluate(pass->height);
    evaluate(pass->cond);
    return true;
}

bool take_tex(void *priv, struct user_shader_tex tex)
{
    const Input *in = static_cast<const Input *>(priv);
    const struct ra_tex_params *p = &tex.params;
    if (!inside(in, tex.name) || !p->format || p->w < 1 || p->h < 1 || p->d < 1)
        abort();
    // The data was checked against the stated size: reading its last byte
    // shows an allocation of that size.
    size_t len = (size_t)p->w * p->h * p->d * p->format->pixel_size;
    volatile uint8_t last = static_cast<const uint8_t *>(p->initial_data)[len - 1];
    (void)last;
    ta_free(p->initial_data);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct ra ra = {};
    ra.formats = formats;
    ra.num_formats = 3;
    Input in = {data, size};
    parse_user_shader(fuzz_global()->log, &ra, bstr_from(data, size), &in, take_pass, take_tex);
    const uint8_t *nl = size ? (const uint8_t *)memchr(data, '\n', size) : nullptr;
    struct bstr first = bstr_from(data, nl ? (size_t)(nl - data) : size);
    struct szexp expr[MAX_SZEXP_SIZE] = {};
    if (parse_rpn_szexpr(first, expr))
        evaluate(expr);
    return 0;
}

// The GLSL the shader cache generates for old and ES dialects, seen through
// a stand-in abstraction that keeps the pass parameters it is given.
#include <gtest/gtest.h>

#include <string>

#include "ta/ta.h"
#include "video/out/gpu/shader_cache.h"

namespace {

std::string vertex, fragment;

struct ra_renderpass *keep_pass(struct ra *, const struct ra_renderpass_params *params)
{
    vertex = params->vertex_shader;
    fragment = params->frag_shader;
    auto *pass = ta_xnew(nullptr, struct ra_renderpass);
    pass->params = *ra_renderpass_params_copy(pass, params);
    return pass;
}
void drop_pass(struct ra *, struct ra_renderpass *pass) { ta_free(pass); }
void run_pass(struct ra *, const struct ra_renderpass_run_params *) {}
int same_namespace(struct ra *, enum ra_vartype type) { return type; }

struct Dialect {
    int glsl_version;
    bool es;
    const char *first_line, *vertex_input, *fragment_tail;
    bool precision;
};

class ShaderCacheGlsl : public ::testing::TestWithParam<Dialect> {};

TEST_P(ShaderCacheGlsl, VersionLineKeywordsAndTail)
{
    const Dialect &d = GetParam();
    struct ra_fns fns = {};
    fns.renderpass_create = keep_pass;
    fns.renderpass_destroy = drop_pass;
    fns.renderpass_run = run_pass;
    fns.desc_namespace = same_namespace;
    struct ra_format rgba8 = {.name = "rgba8", .ctype = RA_CTYPE_UNORM, .num_components = 4};
    auto *ra = ta_xnew(nullptr, struct ra);
    ra->fns = &fns;
    ra->log = qv_null_log;
    ra->glsl_version = d.glsl_version;
    ra->glsl_es = d.es;
    ra->caps = RA_CAP_GLOBAL_UNIFORM;
    struct ra_tex target = {};
    target.params = ra_tex_params{.dimensions = 2, .w = 4, .h = 4, .d = 1, .format = &rgba8, .render_dst = true};
    struct gl_shader_cache *sc = gl_sc_create(ra, nullptr, qv_null_log);
    gl_sc_add(sc, "color.r = 1.0;\n");
    static const struct ra_renderpass_input attribs[] = {
        {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1},
        {.name = "texcoord0", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = 8},
    };
    float quad[24] = {};
    gl_sc_dispatch_draw(sc, &target, false, attribs, 2, 16, quad, 6);
    EXPECT_EQ(fragment.substr(0, fragment.find('\n') + 1), d.first_line);
    EXPECT_EQ(vertex.substr(0, vertex.find('\n') + 1), d.first_line);
    EXPECT_NE(vertex.find(std::string(d.vertex_input) + " vec2 vertex_position;\n"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find("texcoord0 = vertex_texcoord0;\n"), std::string::npos) << vertex;
    std::string tail = d.fragment_tail;
    ASSERT_GE(fragment.size(), tail.size());
    EXPECT_EQ(fragment.substr(fragment.size() - tail.size()), tail) << fragment;
    EXPECT_EQ(fragment.find("precision highp float;") != std::string::npos, d.precision);
    gl_sc_destroy(sc);
    ta_free(ra);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, ShaderCacheGlsl,
    ::testing::Values(Dialect{120, false, "#version 120\n", "attribute", "gl_FragColor = color;\n}\n", false},
                      Dialect{300, true, "#version 300 es\n", "in", "out_color = color;\n}\n", true},
                      Dialect{100, true, "#version 100\n", "attribute", "gl_FragColor = color;\n}\n", true},
                      Dialect{440, false, "#version 440\n", "in", "out_color = color;\n}\n", false}));

}  // namespace

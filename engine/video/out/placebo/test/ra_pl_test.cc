// The GPU abstraction over a real libplacebo GPU (OpenGL on Mesa): formats,
// textures, buffers, passes, timers, layouts and the log bridge.
#include "video/out/placebo/ra_pl.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "video/out/placebo/ra_pl_private.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

class RaPlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gpu_.ok());
        ra_ = ra_create_pl(gpu_.gpu(), capture_.log);
        ASSERT_TRUE(ra_);
    }
    void TearDown() override { ra_free(&ra_); }

    pl_gpu gpu() { return gpu_.gpu(); }
    struct ra_tex *make_tex(const char *fmt, int w, int h, bool render = false)
    {
        const struct ra_format *format = ra_find_named_format(ra_, fmt);
        EXPECT_TRUE(format) << fmt;
        if (!format)
            return nullptr;
        struct ra_tex_params params = {.dimensions = 2, .w = w, .h = h, .d = 1, .format = format,
                                       .render_src = true, .render_dst = render, .storage_dst = false,
                                       .host_mutable = true, .downloadable = true};
        return ra_tex_create(ra_, &params);
    }
    std::string download(struct ra_tex *tex, int row_bytes)
    {
        std::string res((size_t)row_bytes * tex->params.h, '\0');
        struct ra_tex_download_params dl = {.tex = tex, .dst = res.data(), .stride = row_bytes};
        EXPECT_TRUE(ra_->fns->tex_download(ra_, &dl));
        return res;
    }

    qov_test::LogCapture capture_{QV_MSGL_DEBUG};
    pl_test::PlGpu gpu_{capture_.log};
    struct ra *ra_ = nullptr;
};

TEST_F(RaPlTest, FormatListHoldsSampleableUnormUintAndFloatFormatsInGpuOrder)
{
    std::vector<pl_fmt> expected;
    for (int i = 0; i < gpu()->num_formats; i++) {
        pl_fmt f = gpu()->formats[i];
        bool type_ok = f->type == PL_FMT_UNORM || f->type == PL_FMT_UINT || f->type == PL_FMT_FLOAT;
        if (type_ok && (f->caps & PL_FMT_CAP_SAMPLEABLE))
            expected.push_back(f);
    }
    ASSERT_EQ(ra_->num_formats, (int)expected.size());
    ASSERT_GT(ra_->num_formats, 0);
    for (int i = 0; i < ra_->num_formats; i++) {
        const struct ra_format *fmt = ra_->formats[i];
        pl_fmt f = expected[i];
        SCOPED_TRACE(f->name);
        EXPECT_EQ(fmt->priv, (void *)f);
        EXPECT_STREQ(fmt->name, f->name);
        EXPECT_EQ(fmt->ctype, f->type == PL_FMT_UNORM ? RA_CTYPE_UNORM
                              : f->type == PL_FMT_UINT ? RA_CTYPE_UINT
                                                       : RA_CTYPE_FLOAT);
        EXPECT_EQ(fmt->num_components, f->num_components);
        EXPECT_EQ(fmt->pixel_size, (int)f->texel_size);
        EXPECT_EQ(fmt->component_size[0], f->host_bits[0]);
        EXPECT_EQ(fmt->component_depth[0], f->component_depth[0]);
        EXPECT_EQ(fmt->linear_filter, (f->caps & PL_FMT_CAP_LINEAR) != 0);
        EXPECT_EQ(fmt->renderable, (f->caps & PL_FMT_CAP_RENDERABLE) != 0);
        EXPECT_EQ(fmt->ordered, pl_fmt_is_ordered(f));
        EXPECT_FALSE(fmt->luminance_alpha);
        EXPECT_FALSE(fmt->dummy_format);
    }
}

TEST_F(RaPlTest, CapabilitiesFollowTheGpu)
{
    const struct pl_gpu_limits *lim = &gpu()->limits;
    pl_fmt r8 = pl_find_named_fmt(gpu(), "r8");
    struct {
        uint64_t cap;
        bool expected;
    } cases[] = {
        {RA_CAP_DIRECT_UPLOAD, true},
        {RA_CAP_NESTED_ARRAY, true},
        {RA_CAP_FRAGCOORD, true},
        {RA_CAP_COMPUTE, gpu()->glsl.compute},
        {RA_CAP_NUM_GROUPS, gpu()->glsl.compute},
        {RA_CAP_PARALLEL_COMPUTE, lim->compute_queues > lim->fragment_queues},
        {RA_CAP_GLOBAL_UNIFORM, lim->max_variable_comps > 0},
        {RA_CAP_SLOW_DR, true}, // 4.208 reports no cached host memory
        {RA_CAP_TEX_1D, lim->max_tex_1d_dim > 0},
        {RA_CAP_TEX_3D, lim->max_tex_3d_dim > 0},
        {RA_CAP_BUF_RO, lim->max_ubo_size > 0},
        {RA_CAP_BUF_RW, lim->max_ssbo_size > 0},
        {RA_CAP_GATHER, gpu()->glsl.min_gather_offset && gpu()->glsl.max_gather_offset},
        {RA_CAP_BLIT, r8 && (r8->caps & PL_FMT_CAP_BLITTABLE)},
    };
    for (const auto &c : cases)
        EXPECT_EQ((ra_->caps & c.cap) != 0, c.expected) << std::hex << c.cap;
    EXPECT_EQ(ra_->max_texture_wh, (int)lim->max_tex_2d_dim);
    EXPECT_EQ(ra_->glsl_version, gpu()->glsl.version);
    EXPECT_EQ(ra_->max_pushc_size, lim->max_pushc_size);
    EXPECT_EQ(ra_pl_get(ra_), gpu());
}

// A GPU record with only the public fields, made to show the format rules:
// the blit capability follows "r8" alone, and snorm, sint and unsampleable
// formats are left out.
TEST_F(RaPlTest, SyntheticGpuSkipsUnusableFormatsAndTakesBlitFromR8)
{
    auto fmt = [](const char *name, enum pl_fmt_type type, enum pl_fmt_caps caps) {
        struct pl_fmt_t f = {};
        f.name = name;
        f.type = type;
        f.caps = caps;
        f.num_components = 1;
        f.texel_size = 1;
        f.host_bits[0] = 8;
        f.component_depth[0] = 8;
        return f;
    };
    auto sample = (enum pl_fmt_caps)(PL_FMT_CAP_SAMPLEABLE | PL_FMT_CAP_BLITTABLE);
    struct pl_fmt_t fmts[] = {
        fmt("r8", PL_FMT_UNORM, PL_FMT_CAP_SAMPLEABLE), fmt("rg8", PL_FMT_UNORM, sample),
        fmt("r8s", PL_FMT_SNORM, sample),               fmt("r8i", PL_FMT_SINT, sample),
        fmt("r16", PL_FMT_UNORM, PL_FMT_CAP_BLITTABLE), fmt("r32f", PL_FMT_FLOAT, sample),
    };
    pl_fmt list[6];
    for (int i = 0; i < 6; i++)
        list[i] = &fmts[i];
    struct pl_gpu_t fake = *gpu();
    fake.formats = list;
    fake.num_formats = 6;
    struct ra *ra = ra_create_pl(&fake, capture_.log);
    ASSERT_EQ(ra->num_formats, 3);
    EXPECT_STREQ(ra->formats[0]->name, "r8");
    EXPECT_STREQ(ra->formats[1]->name, "rg8");
    EXPECT_STREQ(ra->formats[2]->name, "r32f");
    EXPECT_FALSE(ra->caps & RA_CAP_BLIT);
    ra_free(&ra);
}

TEST_F(RaPlTest, TextureRequestsPassOnlyTheirDimensions)
{
    const struct ra_format *r8 = ra_find_named_format(ra_, "r8");
    ASSERT_TRUE(r8);
    struct {
        int dims, w, h, d;
        bool render;
        int pl_h, pl_d;
    } cases[] = {
        {1, 16, 5, 7, false, 0, 0},
        {2, 16, 8, 3, false, 8, 0},
        {2, 16, 8, 1, true, 8, 0},
        {3, 4, 4, 2, false, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dims);
        struct ra_tex_params params = {.dimensions = c.dims, .w = c.w, .h = c.h, .d = c.d, .format = r8,
                                       .render_src = true, .render_dst = c.render, .src_linear = true,
                                       .src_repeat = true};
        // Straight to the slot: the request's unused sizes reach it as given.
        struct ra_tex *tex = ra_->fns->tex_create(ra_, &params);
        ASSERT_TRUE(tex);
        auto pltex = static_cast<pl_tex>(tex->priv);
        EXPECT_EQ(pltex->params.w, c.w);
        EXPECT_EQ(pltex->params.h, c.pl_h);
        EXPECT_EQ(pltex->params.d, c.pl_d);
        EXPECT_EQ(pltex->params.blit_dst, c.render);
        EXPECT_EQ(tex->params.dimensions, c.dims);
        EXPECT_EQ(tex->params.format, r8);
        EXPECT_TRUE(tex->params.src_linear);
        EXPECT_TRUE(tex->params.src_repeat);
        EXPECT_EQ(tex->params.render_dst, c.render);
        EXPECT_EQ(tex->params.blit_dst, c.render);
        ra_->fns->tex_destroy(ra_, tex);
    }
}

// Component values that survive any format exactly: small normal half and
// single floats for float formats, any bytes otherwise.
std::string pattern_for(pl_fmt f, size_t size)
{
    std::string res(size, '\0');
    for (size_t i = 0; i < size; i++)
        res[i] = (char)(i * 37 + 11);
    if (f->type != PL_FMT_FLOAT)
        return res;
    size_t comp = f->texel_size / f->num_components;
    for (size_t off = 0, n = 0; off + comp <= size; off += comp, n++) {
        if (comp == 2) {
            uint16_t h = (uint16_t)(0x3c00 + n * 3);
            memcpy(&res[off], &h, 2);
        } else {
            float v = 0.25f * (float)n;
            memcpy(&res[off], &v, 4);
        }
    }
    return res;
}

TEST_F(RaPlTest, EveryHostTransferableFormatRoundTripsExactly)
{
    int tested = 0;
    for (int i = 0; i < ra_->num_formats; i++) {
        auto f = static_cast<pl_fmt>(ra_->formats[i]->priv);
        if (f->opaque || f->emulated || !(f->caps & PL_FMT_CAP_HOST_READABLE))
            continue;
        SCOPED_TRACE(f->name);
        struct ra_tex *tex = make_tex(f->name, 5, 3);
        ASSERT_TRUE(tex);
        int row = 5 * (int)f->texel_size;
        std::string data = pattern_for(f, (size_t)row * 3);
        struct ra_tex_upload_params up = {.tex = tex, .src = data.data(), .stride = row};
        ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
        EXPECT_EQ(download(tex, row), data);
        ra_tex_free(ra_, &tex);
        tested++;
    }
    EXPECT_GT(tested, 10);
}

TEST_F(RaPlTest, UploadOfARectangleFromABufferChangesOnlyThatArea)
{
    struct ra_tex *tex = make_tex("r8", 4, 4);
    ASSERT_TRUE(tex);
    std::string zero(16, '\0'), ones(16, '\x7f');
    struct ra_tex_upload_params up = {.tex = tex, .src = zero.data(), .stride = 4};
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    struct ra_buf_params bp = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = 64, .host_mutable = true,
                               .initial_data = ones.data()};
    bp.size = 16;
    struct ra_buf *buf = ra_buf_create(ra_, &bp);
    ASSERT_TRUE(buf);
    EXPECT_EQ(buf->params.initial_data, nullptr);
    struct qv_rect rc = {1, 1, 3, 3};
    up = {.tex = tex, .buf = buf, .buf_offset = 0, .rc = &rc, .stride = 4};
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    std::string expected = zero;
    for (int y = 1; y < 3; y++)
        for (int x = 1; x < 3; x++)
            expected[y * 4 + x] = '\x7f';
    EXPECT_EQ(download(tex, 4), expected);
    ra_buf_free(ra_, &buf);
    ra_tex_free(ra_, &tex);
}

TEST_F(RaPlTest, BufferPollReportsIdleAndBusyOnlyWhileInUse)
{
    struct ra_buf_params bp = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = 1 << 22, .host_mutable = true};
    struct ra_buf *buf = ra_buf_create(ra_, &bp);
    ASSERT_TRUE(buf);
    EXPECT_TRUE(ra_->fns->buf_poll(ra_, buf)); // never used: idle
    std::string data(1 << 22, '\x33');
    ra_->fns->buf_update(ra_, buf, 0, data.data(), data.size());
    struct ra_tex *tex = make_tex("rgba8", 1024, 1024);
    ASSERT_TRUE(tex);
    struct ra_tex_upload_params up = {.tex = tex, .buf = buf, .stride = 4096};
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    auto plbuf = static_cast<pl_buf>(buf->priv);
    if (!ra_->fns->buf_poll(ra_, buf)) {
        // Observed busy: libplacebo agrees once it is asked to wait.
        EXPECT_FALSE(pl_buf_poll(gpu(), plbuf, UINT64_MAX));
    }
    pl_gpu_finish(gpu());
    EXPECT_TRUE(ra_->fns->buf_poll(ra_, buf));
    EXPECT_EQ(download(tex, 4096).substr(0, 8), std::string(8, '\x33'));
    ra_tex_free(ra_, &tex);
    ra_buf_free(ra_, &buf);
}

const char *kVertex = "#version 450\nin vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char *kFragment =
    "#version 450\nuniform vec4 color;\nout vec4 out_color;\nvoid main() { out_color = color; }\n";

TEST_F(RaPlTest, RasterPassDrawsItsUniformColour)
{
    struct ra_tex *target = make_tex("rgba8", 4, 4, true);
    ASSERT_TRUE(target);
    struct ra_renderpass_input inputs[] = {{.name = "color", .type = RA_VARTYPE_FLOAT, .dim_v = 4, .dim_m = 1}};
    struct ra_renderpass_input attribs[] = {{.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1}};
    struct ra_renderpass_params params = {.type = RA_RENDERPASS_TYPE_RASTER, .inputs = inputs, .num_inputs = 1,
                                          .vertex_attribs = attribs, .num_vertex_attribs = 1,
                                          .vertex_stride = 8, .target_format = target->params.format,
                                          .vertex_shader = (char *)kVertex, .frag_shader = (char *)kFragment,
                                          .invalidate_target = true};
    struct ra_renderpass *pass = ra_->fns->renderpass_create(ra_, &params);
    ASSERT_TRUE(pass) << capture_.text();
    float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    float verts[] = {-1, -1, 3, -1, -1, 3};
    struct ra_renderpass_input_val val = {.index = 0, .data = color};
    struct ra_renderpass_run_params run = {.pass = pass, .values = &val, .num_values = 1, .target = target,
                                           .viewport = {0, 0, 4, 4}, .scissors = {0, 0, 4, 4},
                                           .vertex_data = verts, .vertex_count = 3};
    ra_->fns->renderpass_run(ra_, &run);
    std::string px = download(target, 16);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ((uint8_t)px[i * 4], 255);
        EXPECT_NEAR((uint8_t)px[i * 4 + 1], 128, 1);
        EXPECT_EQ((uint8_t)px[i * 4 + 2], 0);
    }
    ra_->fns->renderpass_destroy(ra_, pass);
    ra_tex_free(ra_, &target);
}

TEST_F(RaPlTest, ComputePassWritesItsImage)
{
    if (!(ra_->caps & RA_CAP_COMPUTE))
        GTEST_SKIP() << "no compute shaders";
    const struct ra_format *rgba8 = ra_find_named_format(ra_, "rgba8");
    ASSERT_TRUE(rgba8 && rgba8->storable);
    struct ra_tex_params tp = {.dimensions = 2, .w = 8, .h = 8, .d = 1, .format = rgba8, .render_src = true,
                               .storage_dst = true, .downloadable = true};
    struct ra_tex *img = ra_tex_create(ra_, &tp);
    ASSERT_TRUE(img);
    const char *cs = "#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
                     "layout(binding = 0, rgba8) writeonly uniform image2D img;\nuniform float level;\n"
                     "void main() { imageStore(img, ivec2(gl_GlobalInvocationID.xy), vec4(level, 0.0, 1.0, 1.0)); }\n";
    struct ra_renderpass_input inputs[] = {
        {.name = "img", .type = RA_VARTYPE_IMG_W, .binding = 0},
        {.name = "level", .type = RA_VARTYPE_FLOAT, .dim_v = 1, .dim_m = 1},
    };
    struct ra_renderpass_params params = {.type = RA_RENDERPASS_TYPE_COMPUTE, .inputs = inputs, .num_inputs = 2,
                                          .compute_shader = (char *)cs};
    struct ra_renderpass *pass = ra_->fns->renderpass_create(ra_, &params);
    ASSERT_TRUE(pass) << capture_.text();
    float level = 0.2f;
    struct ra_renderpass_input_val vals[] = {{.index = 0, .data = &img}, {.index = 1, .data = &level}};
    struct ra_renderpass_run_params run = {.pass = pass, .values = vals, .num_values = 2,
                                           .compute_groups = {1, 1, 1}};
    ra_->fns->renderpass_run(ra_, &run);
    std::string px = download(img, 32);
    for (int i = 0; i < 64; i++) {
        EXPECT_NEAR((uint8_t)px[i * 4], 51, 1);
        EXPECT_EQ((uint8_t)px[i * 4 + 2], 255);
    }
    ra_->fns->renderpass_destroy(ra_, pass);
    ra_tex_free(ra_, &img);
}

TEST_F(RaPlTest, TimersMeasureOneSectionAtATimeWithOneLibplaceboTimerPerOperation)
{
    struct ra_tex *tex = make_tex("r8", 4, 4);
    ASSERT_TRUE(tex);
    std::string data(16, '\x10');
    struct ra_tex_upload_params up = {.tex = tex, .src = data.data(), .stride = 4};
    ra_timer *first = ra_->fns->timer_create(ra_), *second = ra_->fns->timer_create(ra_);
    ra_->fns->timer_start(ra_, first);
    ra_->fns->timer_start(ra_, second); // ignored while first runs
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    EXPECT_EQ(ra_->fns->timer_stop(ra_, second), 0u);
    ra_->fns->timer_stop(ra_, first);
    auto *t = static_cast<struct ra_timer_pl *>(first);
    EXPECT_EQ(t->num_timers, 3);
    EXPECT_EQ(t->idx_timers, 3);
    pl_timer used = t->timers[0];
    ra_->fns->timer_start(ra_, first);
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    ra_->fns->timer_stop(ra_, first);
    EXPECT_EQ(t->num_timers, 3);
    EXPECT_EQ(t->idx_timers, 1);
    EXPECT_EQ(t->timers[0], used);
    // Nothing measured without an active timer.
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    EXPECT_EQ(static_cast<struct ra_timer_pl *>(second)->num_timers, 0);
    ra_->fns->timer_destroy(ra_, first);
    ra_->fns->timer_destroy(ra_, second);
    ra_tex_free(ra_, &tex);
}

TEST_F(RaPlTest, LayoutsFollowStd140AndStd430)
{
    struct {
        enum ra_vartype type;
        int dim_v, dim_m;
        bool std140;
        size_t align, stride, size;
    } cases[] = {
        {RA_VARTYPE_FLOAT, 1, 1, true, 4, 4, 4},   {RA_VARTYPE_FLOAT, 3, 1, true, 16, 12, 12},
        {RA_VARTYPE_FLOAT, 2, 1, true, 8, 8, 8},   {RA_VARTYPE_FLOAT, 3, 3, true, 16, 16, 48},
        {RA_VARTYPE_INT, 1, 1, false, 4, 4, 4},    {RA_VARTYPE_FLOAT, 3, 1, false, 16, 12, 12},
        {RA_VARTYPE_FLOAT, 2, 2, false, 8, 8, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.dim_v) + "x" + std::to_string(c.dim_m) + (c.std140 ? " std140" : " std430"));
        struct ra_renderpass_input inp = {.name = "v", .type = c.type, .dim_v = c.dim_v, .dim_m = c.dim_m};
        struct ra_layout l = c.std140 ? ra_->fns->uniform_layout(&inp) : ra_->fns->push_constant_layout(&inp);
        EXPECT_EQ(l.align, c.align);
        EXPECT_EQ(l.stride, c.stride);
        EXPECT_EQ(l.size, c.size);
    }
}

TEST_F(RaPlTest, ATextureOfAnUnlistedFormatIsRefusedWithItsName)
{
    struct pl_tex_params params = {};
    params.w = params.h = 2;
    params.format = pl_find_named_fmt(gpu(), "r8");
    params.sampleable = true;
    pl_tex pltex = pl_tex_create(gpu(), &params);
    ASSERT_TRUE(pltex);
    struct ra *empty = ra_create_pl(gpu(), capture_.log);
    empty->num_formats = 0;
    capture_.entries();
    struct ra_tex wrapped;
    EXPECT_FALSE(qvpl_wrap_tex(empty, pltex, &wrapped));
    EXPECT_EQ(wrapped.params.format, nullptr);
    EXPECT_EQ(capture_.text(), "error: Failed mapping pl_fmt 'r8' to ra_fmt?\n");
    EXPECT_FALSE(qvpl_wrap_tex(ra_, nullptr, &wrapped));
    EXPECT_TRUE(qvpl_wrap_tex(ra_, pltex, &wrapped));
    EXPECT_EQ(wrapped.priv, (void *)pltex);
    ra_free(&empty);
    pl_tex_destroy(gpu(), &pltex);
    EXPECT_EQ(ra_pl_get(nullptr), nullptr);
}

TEST(PlaceboLog, LevelTablesBothWays)
{
    const enum pl_log_level to_pl[] = {PL_LOG_FATAL, PL_LOG_ERR,   PL_LOG_WARN,  PL_LOG_WARN, PL_LOG_WARN,
                                       PL_LOG_INFO,  PL_LOG_DEBUG, PL_LOG_TRACE, PL_LOG_TRACE};
    for (int lev = 0; lev <= QV_MSGL_STATS; lev++)
        EXPECT_EQ(msg_lev_to_pl_log(lev), to_pl[lev]) << lev;
    const int to_msg[] = {QV_MSGL_FATAL, QV_MSGL_FATAL, QV_MSGL_ERR,  QV_MSGL_WARN,
                          QV_MSGL_V,     QV_MSGL_DEBUG, QV_MSGL_TRACE};
    for (int lev = PL_LOG_NONE; lev <= PL_LOG_TRACE; lev++)
        EXPECT_EQ(pl_log_to_msg_lev((enum pl_log_level)lev), to_msg[lev]) << lev;
}

TEST(PlaceboLog, BridgeLogsIntoAChildLogAndQuietsErrorsWhileProbing)
{
    qov_test::LogCapture capture(QV_MSGL_DEBUG);
    void *talloc = ta_xnew_context(nullptr);
    pl_log log = qvpl_log_create(talloc, capture.log);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->params.log_level, msg_lev_to_pl_log(qv_msg_level(capture.log)));
    capture.entries(); // libplacebo's own greeting
    struct {
        bool probing;
        enum pl_log_level level;
        int expected;
    } cases[] = {
        {false, PL_LOG_ERR, QV_MSGL_ERR},  {false, PL_LOG_WARN, QV_MSGL_WARN}, {true, PL_LOG_ERR, QV_MSGL_V},
        {true, PL_LOG_FATAL, QV_MSGL_V},   {true, PL_LOG_WARN, QV_MSGL_V},     {true, PL_LOG_DEBUG, QV_MSGL_DEBUG},
        {false, PL_LOG_DEBUG, QV_MSGL_DEBUG},
    };
    for (const auto &c : cases) {
        qvpl_log_set_probing(log, c.probing);
        log->params.log_cb(log->params.log_priv, c.level, "message");
        auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.expected);
        EXPECT_EQ(entries[0].text, "message\n");
        EXPECT_EQ(entries[0].prefix, "libplacebo");
    }
    pl_log_destroy(&log);
    ta_free(talloc);
}

} // namespace

// The OpenGL GPU abstraction's clears, buffers, timers and program binaries
// on a Mesa desktop context, and the abstraction's own helpers.
#include <string>
#include <vector>

#include "video/img_format.h"
#include "video/out/gpu/utils.h"
#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

using gl_test::RaGlTest;

using RaGl = RaGlTest;

struct ra_tex *render_target(struct ra *ra, int w, int h)
{
    struct ra_tex_params params = {.dimensions = 2, .w = w, .h = h, .d = 1,
                                   .format = ra_find_named_format(ra, "rgba8"), .render_src = true,
                                   .render_dst = true, .blit_src = true, .blit_dst = true, .host_mutable = true,
                                   .downloadable = true};
    return ra_tex_create(ra, &params);
}

std::vector<uint32_t> download(struct ra *ra, struct ra_tex *tex)
{
    std::vector<uint32_t> px(tex->params.w * tex->params.h);
    struct ra_tex_download_params p = {.tex = tex, .dst = px.data(), .stride = tex->params.w * 4};
    EXPECT_TRUE(ra->fns->tex_download(ra, &p));
    return px;
}

TEST_F(RaGl, ClearStaysInsideTheScissorRectangle)
{
    struct ra_tex *tex = render_target(ra_, 64, 80);
    ASSERT_TRUE(tex);
    float black[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1};
    struct qv_rect all = {0, 0, 64, 80}, part = {10, 20, 30, 60};
    ra_->fns->clear(ra_, tex, black, &all);
    ra_->fns->clear(ra_, tex, red, &part);
    std::vector<uint32_t> px = download(ra_, tex);
    int red_count = 0;
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < 64; x++) {
            bool inside = x >= 10 && x < 30 && y >= 20 && y < 60;
            ASSERT_EQ(px[y * 64 + x], inside ? 0xFF0000FFu : 0xFF000000u) << x << "," << y;
            red_count += inside;
        }
    }
    EXPECT_EQ(red_count, 20 * 40);
    ra_tex_free(ra_, &tex);
}

TEST_F(RaGl, TimersReportAfterEightRunsAndDoNotNest)
{
    struct ra_tex *tex = render_target(ra_, 256, 256);
    ASSERT_TRUE(tex);
    ra_timer *timer = ra_->fns->timer_create(ra_);
    ra_timer *other = ra_->fns->timer_create(ra_);
    ASSERT_TRUE(timer && other);
    float color[4] = {0.5, 0.5, 0.5, 1};
    struct qv_rect all = {0, 0, 256, 256};
    uint64_t last = 0;
    for (int run = 0; run < 12; run++) {
        ra_->fns->timer_start(ra_, timer);
        ra_->fns->timer_start(ra_, other);  // a second timer while one runs does nothing
        ra_->fns->clear(ra_, tex, color, &all);
        EXPECT_EQ(ra_->fns->timer_stop(ra_, other), 0u);
        last = ra_->fns->timer_stop(ra_, timer);
        if (run < 8) {
            EXPECT_EQ(last, 0u) << "run " << run;  // no earlier measurement of that query yet
        }
    }
    EXPECT_GT(last, 0u);
    ra_->fns->timer_destroy(ra_, timer);
    ra_->fns->timer_destroy(ra_, other);
    ra_tex_free(ra_, &tex);
}

TEST_F(RaGl, MappedUploadBufferIsBusyUntilItsFence)
{
    struct ra_buf_params bp = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = 64 * 64 * 4, .host_mapped = true};
    struct ra_buf *buf = ra_buf_create(ra_, &bp);
    ASSERT_TRUE(buf && buf->data);
    EXPECT_TRUE(ra_->fns->buf_poll(ra_, buf));  // no upload yet
    struct ra_tex *tex = render_target(ra_, 64, 64);
    struct ra_tex *big = render_target(ra_, 4096, 4096);
    struct ra_tex *other = render_target(ra_, 4096, 4096);
    ASSERT_TRUE(tex && big && other);
    // Drawing queued before the upload keeps its fence unsignalled until it is
    // done. How soon the driver's threads finish depends on the machine, so
    // the upload is tried again until the buffer is seen busy, and it must be
    // free after every finish.
    int seenBusy = 0;
    for (int attempt = 0; attempt < 20 && seenBusy == 0; ++attempt) {
        memset(buf->data, 0x40 + attempt, bp.size);
        float grey[4] = {0.5, 0.5, 0.5, 1};
        struct qv_rect all = {0, 0, 4096, 4096}, half = {0, 0, 2048, 2048};
        ra_->fns->clear(ra_, big, grey, &all);
        for (int i = 0; i < 2; ++i) ra_->fns->blit(ra_, other, big, &all, &half);
        struct ra_tex_upload_params up = {.tex = tex, .buf = buf, .stride = 64 * 4};
        ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
        if (!ra_->fns->buf_poll(ra_, buf))
            ++seenBusy;
        gl_.Finish();
        EXPECT_TRUE(ra_->fns->buf_poll(ra_, buf)) << "attempt " << attempt;
        const uint32_t byte = 0x40u + attempt;
        EXPECT_EQ(download(ra_, tex)[64 * 64 - 1], byte * 0x01010101u) << "attempt " << attempt;
    }
    EXPECT_GE(seenBusy, 1) << "the buffer never waited for its upload's fence";

    ra_buf_free(ra_, &buf);
    ra_tex_free(ra_, &other);
    ra_tex_free(ra_, &big);
    ra_tex_free(ra_, &tex);
}

// A stand-in abstraction whose buffers are busy while the test says so.
bool stub_busy;
struct ra_buf *stub_buf_create(struct ra *, const struct ra_buf_params *params)
{
    auto *buf = ta_xnew(nullptr, struct ra_buf);
    buf->params = *params;
    return buf;
}
void stub_buf_destroy(struct ra *, struct ra_buf *buf) { ta_free(buf); }
bool stub_buf_poll(struct ra *, struct ra_buf *) { return !stub_busy; }

TEST(RaBufPool, GrowsWhileTheNextBufferIsBusyAndStartsOverForOtherParameters)
{
    struct ra_fns fns = {};
    fns.buf_create = stub_buf_create;
    fns.buf_destroy = stub_buf_destroy;
    fns.buf_poll = stub_buf_poll;
    auto *ra = ta_xnew(nullptr, struct ra);
    ra->fns = &fns;
    ra->log = qv_null_log;
    struct ra_buf_params small = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = 100, .host_mutable = true};
    struct ra_buf_pool pool = {};
    stub_busy = false;
    struct ra_buf *a = ra_buf_pool_get(ra, &pool, &small);
    EXPECT_EQ(ra_buf_pool_get(ra, &pool, &small), a);  // free again: reused
    stub_busy = true;
    struct ra_buf *b = ra_buf_pool_get(ra, &pool, &small);
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.num_buffers, 2);
    stub_busy = false;
    EXPECT_EQ(ra_buf_pool_get(ra, &pool, &small), a);  // the busy one comes after the new one
    struct ra_buf_params big = small;
    big.size = 1000;
    struct ra_buf *c = ra_buf_pool_get(ra, &pool, &big);
    EXPECT_EQ(pool.num_buffers, 1);
    EXPECT_EQ(c->params.size, 1000u);
    EXPECT_EQ(ra_buf_pool_get(ra, &pool, &small), c);  // larger buffers serve smaller requests
    ra_buf_pool_uninit(ra, &pool);
    ta_free(ra);
}

TEST_F(RaGl, UploadsThroughThePboPoolLandLikeDirectOnes)
{
    struct ra_tex *tex = render_target(ra_, 33, 9);
    ASSERT_TRUE(tex);
    std::vector<uint32_t> src(40 * 9);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    ra_->use_pbo = true;
    struct ra_tex_upload_params up = {.tex = tex, .src = src.data(), .stride = 40 * 4};
    ASSERT_TRUE(ra_->fns->tex_upload(ra_, &up));
    std::vector<uint32_t> px = download(ra_, tex);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 33; x++)
            ASSERT_EQ(px[y * 33 + x], src[y * 40 + x]) << x << "," << y;
    ra_tex_free(ra_, &tex);
}

const char *kVertex = "#version 330\nin vec2 pos;\nvoid main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
const char *kFragment = "#version 330\nout vec4 color;\nuniform vec3 tint;\n"
                        "void main() { color = vec4(tint, 1.0); }\n";

struct ra_renderpass *make_pass(struct ra *ra, struct ra_tex *target, bstr cached)
{
    static struct ra_renderpass_input tint = {.name = "tint", .type = RA_VARTYPE_FLOAT, .dim_v = 3, .dim_m = 1};
    static struct ra_renderpass_input pos = {.name = "pos", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1};
    struct ra_renderpass_params p = {.type = RA_RENDERPASS_TYPE_RASTER, .inputs = &tint, .num_inputs = 1,
                                     .cached_program = cached, .vertex_attribs = &pos, .num_vertex_attribs = 1,
                                     .vertex_stride = 8, .target_format = target->params.format,
                                     .vertex_shader = const_cast<char *>(kVertex),
                                     .frag_shader = const_cast<char *>(kFragment)};
    return ra->fns->renderpass_create(ra, &p);
}

uint32_t draw_tint(struct ra *ra, struct ra_renderpass *pass, struct ra_tex *target)
{
    float tint[3] = {0, 1, 0};
    float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    struct ra_renderpass_input_val v = {0, tint};
    struct ra_renderpass_run_params run = {.pass = pass, .values = &v, .num_values = 1, .target = target,
                                           .viewport = {0, 0, 8, 8}, .scissors = {0, 0, 8, 8},
                                           .vertex_data = quad, .vertex_count = 6};
    ra->fns->renderpass_run(ra, &run);
    return download(ra, target)[27];
}

TEST_F(RaGl, ProgramBinariesLoadAndBadOnesAreRecompiled)
{
    struct ra_tex *target = render_target(ra_, 8, 8);
    ASSERT_TRUE(target);
    struct ra_renderpass *compiled = make_pass(ra_, target, bstr{});
    ASSERT_TRUE(compiled) << capture_.text();
    bstr binary = compiled->params.cached_program;
    ASSERT_GT(binary.len, 4u);
    EXPECT_EQ(draw_tint(ra_, compiled, target), 0xFF00FF00u);
    capture_.text();

    struct ra_renderpass *loaded = make_pass(ra_, target, binary);
    ASSERT_TRUE(loaded);
    EXPECT_NE(capture_.text().find("Loading binary program succeeded."), std::string::npos);
    EXPECT_EQ(loaded->params.cached_program.len, 0u);  // not compiled, so nothing new to keep
    EXPECT_EQ(draw_tint(ra_, loaded, target), 0xFF00FF00u);

    std::vector<unsigned char> corrupt(binary.start, binary.start + binary.len);
    for (size_t i = 4; i < corrupt.size(); i++)
        corrupt[i] ^= 0x5A;
    unsigned char four[4] = {1, 2, 3, 4};
    for (bstr bad : {bstr{four, 4}, bstr{corrupt.data(), corrupt.size()}}) {
        struct ra_renderpass *pass = make_pass(ra_, target, bad);
        ASSERT_TRUE(pass);
        EXPECT_EQ(capture_.text().find("Loading binary program succeeded."), std::string::npos);
        EXPECT_GT(pass->params.cached_program.len, 4u);  // compiled from source
        EXPECT_EQ(draw_tint(ra_, pass, target), 0xFF00FF00u);
        ra_->fns->renderpass_destroy(ra_, pass);
    }
    ra_->fns->renderpass_destroy(ra_, loaded);
    ra_->fns->renderpass_destroy(ra_, compiled);
    ra_tex_free(ra_, &target);
}

TEST_F(RaGl, CreationRefusals)
{
    // Downloadable needs a renderable format; refused before any GL object.
    struct ra_tex_params params = {.dimensions = 2, .w = 4, .h = 4, .d = 1,
                                   .format = ra_find_named_format(ra_, "rgb8ui"), .downloadable = true};
    ASSERT_TRUE(params.format);
    EXPECT_EQ(ra_tex_create(ra_, &params), nullptr);
    GL old{};
    old.version = 200;
    qov_test::LogCapture capture;
    EXPECT_EQ(ra_create_gl(&old, capture.log), nullptr);
    EXPECT_EQ(capture.text(), "error: At least OpenGL 2.1 or OpenGL ES 2.0 required.\n");
}

TEST(RaHelpers, LayoutsNativeResourcesAndFormatSearch)
{
    struct ra_renderpass_input tex = {.name = "t", .type = RA_VARTYPE_TEX, .dim_v = 1, .dim_m = 1};
    struct ra_renderpass_input mat3 = {.name = "m", .type = RA_VARTYPE_FLOAT, .dim_v = 3, .dim_m = 3};
    struct ra_renderpass_input f = {.name = "f", .type = RA_VARTYPE_FLOAT, .dim_v = 1, .dim_m = 1};
    struct ra_layout l = ra_renderpass_input_layout(&tex);
    EXPECT_EQ(l.align + l.stride + l.size, 0u);
    l = ra_renderpass_input_layout(&mat3);
    EXPECT_EQ(l.align, 1u);
    EXPECT_EQ(l.stride, 12u);
    EXPECT_EQ(l.size, 36u);
    l = std140_layout(&mat3);
    EXPECT_EQ(l.align, 16u);
    EXPECT_EQ(l.size, 48u);
    l = std430_layout(&mat3);
    EXPECT_EQ(l.align, 12u);
    EXPECT_EQ(l.size, 36u);
    EXPECT_EQ(std140_layout(&f).align, 4u);

    auto *ra = ta_xnew(nullptr, struct ra);
    int a = 1, b = 2;
    ra_add_native_resource(ra, "x", &a);
    ra_add_native_resource(ra, "x", &b);
    EXPECT_EQ(ra_get_native_resource(ra, "x"), &a);
    EXPECT_EQ(ra_get_native_resource(ra, "y"), nullptr);
    ta_free(ra);

    // A half float transferred as 16 bits is skipped for one transferred as 32-bit floats.
    struct ra_format half16 = {.name = "h16", .ctype = RA_CTYPE_FLOAT, .ordered = true, .num_components = 1,
                               .component_size = {16}, .component_depth = {16}, .pixel_size = 2,
                               .linear_filter = true};
    struct ra_format half32 = half16;
    half32.name = "h32";
    half32.component_size[0] = 32;
    half32.pixel_size = 4;
    struct ra_format *formats[] = {&half16, &half32};
    struct ra fake = {};
    fake.formats = formats;
    fake.num_formats = 2;
    EXPECT_EQ(ra_find_float16_format(&fake, 1), &half32);
    EXPECT_EQ(ra_find_float16_format(&fake, 0), nullptr);
    EXPECT_STREQ(ra_fmt_glsl_format(&half32), "r16f");
}

TEST_F(RaGl, ImageFormatsMapOntoTextures)
{
    struct ra_imgfmt_desc desc = {};
    ASSERT_TRUE(ra_get_imgfmt_desc(ra_, IMGFMT_NV12, &desc));
    EXPECT_EQ(desc.num_planes, 2);
    EXPECT_STREQ(desc.planes[0]->name, "r8");
    EXPECT_STREQ(desc.planes[1]->name, "rg8");
    EXPECT_EQ(desc.chroma_w, 2);
    EXPECT_EQ(desc.chroma_h, 2);
    EXPECT_EQ(desc.component_bits, 8);
    EXPECT_EQ(desc.component_type, RA_CTYPE_UNORM);
    EXPECT_EQ(desc.components[0][0], 1);
    EXPECT_EQ(desc.components[1][0], 2);
    EXPECT_EQ(desc.components[1][1], 3);

    ASSERT_TRUE(ra_get_imgfmt_desc(ra_, IMGFMT_420P, &desc));
    EXPECT_EQ(desc.num_planes, 3);

    struct ra_imgfmt_desc untouched = {};
    untouched.num_planes = 7;
    EXPECT_FALSE(ra_get_imgfmt_desc(ra_, 0, &untouched));
    EXPECT_EQ(untouched.num_planes, 7);

    ra_dump_img_formats(ra_, QV_MSGL_INFO);
    ra_dump_tex_formats(ra_, QV_MSGL_INFO);
    std::string text = capture_.text();
    EXPECT_NE(text.find("Image formats:"), std::string::npos) << text;
    EXPECT_NE(text.find("2 planes 2x2 8/0 [r8/rg8] (r/gb) [unorm]"), std::string::npos) << text;
    EXPECT_NE(text.find(" CR = can be used for render targets"), std::string::npos) << text;
}

}  // namespace

// Every texture format of the context round-trips through the OpenGL GPU
// abstraction: renderable formats are read back with tex_download, the
// others are sampled by a pass into a float target. ES 3.0 and 2.0 run in
// child processes (Mesa answers every ES request with 3.2 otherwise).
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qrb_test/process.h"
#include "video/out/opengl/formats.h"
#include "video/out/opengl/test/ra_gl_fixture.h"
#include "video/out/opengl/utils.h"

namespace {

using gl_test::RaGlTest;

constexpr int kW = 13, kH = 7;

// Pixel bytes whose values survive every storage exactly: floats are
// multiples of 1/64 below 4, which half floats hold.
std::vector<uint8_t> pattern(const struct ra_format *fmt, ptrdiff_t stride)
{
    std::vector<uint8_t> data(stride * kH);
    for (int y = 0; y < kH; y++) {
        uint8_t *row = data.data() + y * stride;
        for (int i = 0; i < kW * fmt->pixel_size; i++)
            row[i] = static_cast<uint8_t>(i * 7 + y * 13 + 5);
        if (fmt->ctype == RA_CTYPE_FLOAT) {
            auto *f = reinterpret_cast<float *>(row);
            for (int i = 0; i < kW * fmt->num_components; i++)
                f[i] = ((i * 11 + y * 5) % 256) / 64.0f;
        }
    }
    return data;
}

// The value channel c of pixel x of a row means to a shader.
double sampled(const struct ra_format *fmt, const uint8_t *row, int x, int c)
{
    if (strcmp(fmt->name, "rgb565") == 0) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        const int shift[] = {11, 5, 0}, max[] = {31, 63, 31};
        return ((v >> shift[c]) & max[c]) / static_cast<double>(max[c]);
    }
    if (strcmp(fmt->name, "rgb10_a2") == 0) {
        uint32_t v;
        memcpy(&v, row + 4 * x, 4);
        return c == 3 ? (v >> 30) / 3.0 : ((v >> (10 * c)) & 1023) / 1023.0;
    }
    int bytes = fmt->component_size[0] / 8;
    const uint8_t *p = row + x * fmt->pixel_size + c * bytes;
    if (fmt->ctype == RA_CTYPE_FLOAT) {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    double v = bytes == 1 ? p[0] : p[0] | p[1] << 8;
    return fmt->ctype == RA_CTYPE_UINT ? v : v / (bytes == 1 ? 255.0 : 65535.0);
}

class RaGlFormats : public RaGlTest {
protected:
    struct ra_tex *make(const struct ra_format *fmt, const std::vector<uint8_t> &data, ptrdiff_t stride)
    {
        struct ra_tex_params params = {.dimensions = 2, .w = kW, .h = kH, .d = 1, .format = fmt,
                                       .render_src = true, .host_mutable = true,
                                       .downloadable = fmt->renderable && readable(fmt)};
        struct ra_tex *tex = ra_tex_create(ra_, &params);
        if (!tex)
            return nullptr;
        struct ra_tex_upload_params up = {.tex = tex, .src = data.data(), .stride = stride};
        EXPECT_TRUE(ra_->fns->tex_upload(ra_, &up));
        return tex;
    }

    // A float (or, failing that, 8-bit) framebuffer of the test's own, wrapped.
    struct ra_tex *sample_target(bool *is_float)
    {
        gl_.GenTextures(1, &target_texture_);
        gl_.BindTexture(GL_TEXTURE_2D, target_texture_);
        gl_.GenFramebuffers(1, &target_fbo_);
        for (bool f : {true, false}) {
            if (f && gl_.es == 200)
                continue;
            gl_.TexImage2D(GL_TEXTURE_2D, 0, f ? GL_RGBA32F : GL_RGBA, kW, kH, 0, GL_RGBA,
                           f ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
            gl_.BindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
            gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture_, 0);
            bool complete = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
            if (complete) {
                *is_float = f;
                return ra_create_wrapped_fb(ra_, target_fbo_, kW, kH);
            }
        }
        return nullptr;
    }

    std::string shaders(const struct ra_format *fmt, std::string *vertex)
    {
        bool uint = fmt->ctype == RA_CTYPE_UINT;
        if (gl_.es == 200) {
            *vertex = "#version 100\nattribute vec2 pos;\nvoid main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
            return "#version 100\nprecision highp float;\nuniform sampler2D tex;\nuniform vec2 size;\n"
                   "void main() { gl_FragColor = texture2D(tex, gl_FragCoord.xy / size); }\n";
        }
        std::string head = gl_.es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                    "precision highp sampler2D;\nprecision highp usampler2D;\n"
                                  : "#version 330\n";
        *vertex = head + "in vec2 pos;\nvoid main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
        return head + (uint ? "uniform usampler2D tex;\n" : "uniform sampler2D tex;\n") +
               "uniform vec2 size;\nout vec4 color;\n"
               "void main() { color = vec4(texelFetch(tex, ivec2(gl_FragCoord.xy), 0)); }\n";
    }

    // Draws `tex` into the sample target and checks every value.
    void check_sampled(const struct ra_format *fmt, struct ra_tex *tex, const std::vector<uint8_t> &data,
                       ptrdiff_t stride)
    {
        bool is_float = false;
        struct ra_tex *target = sample_target(&is_float);
        ASSERT_TRUE(target) << "no framebuffer to sample into";
        std::string vertex, fragment = shaders(fmt, &vertex);
        struct ra_renderpass_input inputs[] = {
            {.name = "tex", .type = RA_VARTYPE_TEX, .dim_v = 1, .dim_m = 1, .binding = 0},
            {.name = "size", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1},
        };
        struct ra_renderpass_input attrib = {.name = "pos", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1};
        struct ra_renderpass_params pp = {
            .type = RA_RENDERPASS_TYPE_RASTER, .inputs = inputs, .num_inputs = 2, .vertex_attribs = &attrib,
            .num_vertex_attribs = 1, .vertex_stride = 8, .target_format = target->params.format,
            .vertex_shader = vertex.data(), .frag_shader = fragment.data()};
        struct ra_renderpass *pass = ra_->fns->renderpass_create(ra_, &pp);
        ASSERT_TRUE(pass) << capture_.text();
        float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
        float size[2] = {kW, kH};
        struct ra_renderpass_input_val values[] = {{0, &tex}, {1, size}};
        struct ra_renderpass_run_params run = {.pass = pass, .values = values, .num_values = 2, .target = target,
                                               .viewport = {0, 0, kW, kH}, .scissors = {0, 0, kW, kH},
                                               .vertex_data = quad, .vertex_count = 6};
        ra_->fns->renderpass_run(ra_, &run);
        std::vector<float> out(kW * kH * 4);
        std::vector<uint8_t> out8(kW * kH * 4);
        if (is_float)
            gl_read_fbo_contents(&gl_, target_fbo_, 1, GL_RGBA, GL_FLOAT, kW, kH,
                                 reinterpret_cast<uint8_t *>(out.data()), kW * 16);
        else
            gl_read_fbo_contents(&gl_, target_fbo_, 1, GL_RGBA, GL_UNSIGNED_BYTE, kW, kH, out8.data(), kW * 4);
        // Float targets hold every value to well within a step of the
        // format's depth; an 8-bit target to a step.
        int depth = fmt->component_depth[0];
        double tolerance = is_float ? 1e-4 : 1.01 / 255;
        if (fmt->ctype == RA_CTYPE_UNORM && depth > 0 && depth < 16)
            tolerance = std::max(tolerance, 1.01 / ((1 << depth) - 1));  // conversions may truncate
        int channels = fmt->num_components ? fmt->num_components : 3;
        for (int y = 0; y < kH; y++) {
            for (int x = 0; x < kW; x++) {
                for (int c = 0; c < channels; c++) {
                    int out_c = fmt->luminance_alpha && c == 1 ? 3 : c;
                    double want = sampled(fmt, data.data() + y * stride, x, c);
                    double got = is_float ? out[(y * kW + x) * 4 + out_c] : out8[(y * kW + x) * 4 + out_c] / 255.0;
                    ASSERT_NEAR(got, want, tolerance * (fmt->ctype == RA_CTYPE_UINT ? 0 : 1) + 1e-9)
                        << fmt->name << " at " << x << "," << y << " channel " << c;
                }
            }
        }
        ra_->fns->renderpass_destroy(ra_, pass);
        ta_free(target);
        gl_.DeleteFramebuffers(1, &target_fbo_);
        gl_.DeleteTextures(1, &target_texture_);
    }

    // ES reads framebuffers back only as RGBA bytes; other formats are sampled.
    bool readable(const struct ra_format *fmt)
    {
        GLint internal;
        GLenum format, type;
        ra_gl_get_format(fmt, &internal, &format, &type);
        return !gl_.es || (format == GL_RGBA && type == GL_UNSIGNED_BYTE);
    }

    // Exact, but for storage of fewer bits than the upload (rgb10): there
    // within half a step of the stored depth.
    void check_row(const struct ra_format *fmt, const uint8_t *got, const uint8_t *want, int y)
    {
        int depth = fmt->component_depth[0], size = fmt->component_size[0];
        if (fmt->ctype != RA_CTYPE_UNORM || depth >= size || size != 16) {
            ASSERT_EQ(memcmp(got, want, kW * fmt->pixel_size), 0) << fmt->name << " row " << y;
            return;
        }
        double step = 65535.0 / ((1 << depth) - 1);
        for (int i = 0; i < kW * fmt->num_components; i++) {
            uint16_t a, b;
            memcpy(&a, got + 2 * i, 2);
            memcpy(&b, want + 2 * i, 2);
            ASSERT_LE(fabs(double(a) - double(b)), step / 2 + 1) << fmt->name << " row " << y << " value " << i;
        }
    }

    GLuint target_texture_ = 0, target_fbo_ = 0;
};

TEST_F(RaGlFormats, EveryFormatRoundTrips)
{
    int sampled_count = 0, downloaded = 0;
    for (int i = 0; i < ra_->num_formats; i++) {
        const struct ra_format *fmt = ra_->formats[i];
        if (!fmt->pixel_size)
            continue;  // Apple 4:2:2 is not offered here
        // Rows a pixel apart beyond the width: uploads need row lengths or go row by row.
        ptrdiff_t stride = (kW + 2) * fmt->pixel_size;
        std::vector<uint8_t> data = pattern(fmt, stride);
        struct ra_tex *tex = make(fmt, data, stride);
        ASSERT_TRUE(tex) << fmt->name << "\n" << capture_.text();
        if (tex->params.downloadable) {
            std::vector<uint8_t> out(stride * kH, 0xEE);
            struct ra_tex_download_params down = {.tex = tex, .dst = out.data(), .stride = stride};
            ASSERT_TRUE(ra_->fns->tex_download(ra_, &down)) << fmt->name;
            for (int y = 0; y < kH; y++)
                check_row(fmt, out.data() + y * stride, data.data() + y * stride, y);
            downloaded++;
        } else {
            check_sampled(fmt, tex, data, stride);
            sampled_count++;
        }
        ra_tex_free(ra_, &tex);
    }
    EXPECT_GT(downloaded + sampled_count, 3);
    ra_->fns->debug_marker(ra_, "after the round trips");
    EXPECT_EQ(capture_.text().find("OpenGL error"), std::string::npos) << capture_.text();
}

struct ContextRows {
    const char *kind;
    int es;
    std::vector<std::string> present, absent;
};

TEST_F(RaGlFormats, RowsOfThisContextKind)
{
    std::string names;
    for (int i = 0; i < ra_->num_formats; i++)
        names += std::string(" ") + ra_->formats[i]->name;
    names += " ";
    auto has = [&](const std::string &n) { return names.find(" " + n + " ") != std::string::npos; };
    if (!gl_.es) {
        EXPECT_EQ(gl_.version, 450);
        for (const char *n : {"r8", "rgba16", "r16ui", "rgba16f", "rgba32f", "rgb10_a2", "rgba12", "rgb565"})
            EXPECT_TRUE(has(n)) << n << " in" << names;
        for (const char *n : {"l8", "la16", "l", "rgba"})
            EXPECT_FALSE(has(n)) << n << " in" << names;
        EXPECT_TRUE(ra_->caps & RA_CAP_COMPUTE);
    } else {
        EXPECT_FALSE(ra_->caps & RA_CAP_COMPUTE) << "compute on ES";
        EXPECT_FALSE(has("rgba12"));
        if (gl_.es == 200) {
            EXPECT_EQ(names.substr(0, 14), " l la rgb rgba") << names;
            EXPECT_FALSE(has("r8"));
        } else {
            for (const char *n : {"r8", "rgba8ui", "rgb10_a2", "l", "la", "r16f"})
                EXPECT_TRUE(has(n)) << n << " in" << names;
        }
        if (gl_.es >= 320) {
            // The renderable row of ES 3.2 first, the filter-only row of ES 3.0 after it.
            int count = 0;
            for (int i = 0; i < ra_->num_formats; i++)
                count += strcmp(ra_->formats[i]->name, "r16f") == 0;
            EXPECT_EQ(count, 2);
            EXPECT_TRUE(ra_find_named_format(ra_, "r16f")->renderable);
        }
    }
}

// The same tests against ES contexts of other versions, in child processes.
TEST(RaGlEsVersions, FormatsRoundTripOnEs32Es30AndEs20)
{
    for (const char *version : {"", "3.0", "2.0"}) {
        std::vector<std::string> env = {"QOV_TEST_GL_KIND=es"};
        if (*version)
            env.push_back(std::string("MESA_GLES_VERSION_OVERRIDE=") + version);
        qrb_test::ProcessResult r =
            qrb_test::run_process({"/proc/self/exe", "--gtest_filter=RaGlFormats.*"}, env);
        EXPECT_EQ(r.status, 0) << "ES " << version << ":\n" << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 2 tests."), std::string::npos) << r.out;
    }
}

}  // namespace

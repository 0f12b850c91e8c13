// The error-diffusion shader: its text, and its result as a compute pass on
// Mesa against a CPU run of the same diffusion.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

#include "video/out/gpu/error_diffusion.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

std::string compute_source;
const struct ra_fns *real_fns;

struct ra_renderpass *keeping_create(struct ra *ra, const struct ra_renderpass_params *params)
{
    if (params->compute_shader)
        compute_source = params->compute_shader;
    return real_fns->renderpass_create(ra, params);
}

// The picture: smooth ramps that cross many quantisation steps.
float input_value(int x, int y, int c, int w, int h)
{
    float fx = (x + 0.37f) / w, fy = (y + 0.61f) / h;
    return c == 0 ? fx : c == 1 ? 0.5f * (fx + fy) : 0.2f + 0.6f * fy;
}

// The CPU run: the same sheared visiting order, packed fields and rounding.
std::vector<int> reference(const struct ef_kernel *k, const std::vector<float> &in, int w, int h, int depth)
{
    int rightmost = 0;
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            if (k->pattern[y][x])
                rightmost = std::max(rightmost, x - 2 + y * k->shift);
        }
    }
    int rows = h + 2, ring = (rightmost + 1) * rows;
    float q = static_cast<float>((1 << depth) - 1);
    std::vector<uint32_t> err(ring);
    std::vector<int> out(w * h * 3);
    const int shifts[3] = {24, 12, 0};
    for (int id = 0; id < (w + (h - 1) * k->shift) * h; id++) {
        int y = id % h, xs = id / h, x = xs - y * k->shift;
        if (x < 0 || x >= w)
            continue;
        int idx = (xs * rows + y) % ring;
        uint32_t e = err[idx] + ((128u << 24) | (128u << 12) | 128u);
        err[idx] = 0;
        float divided[3];
        for (int c = 0; c < 3; c++) {
            float pix = in[(y * w + x) * 4 + c] * q + static_cast<float>(static_cast<int>((e >> shifts[c]) & 255) - 128) / 254.0f;
            float dithered = roundf(pix);
            out[(y * w + x) * 3 + c] = static_cast<int>(dithered);
            divided[c] = (pix - dithered) * 254.0f / k->divisor;
        }
        for (int ty = 0; ty < 3; ty++) {
            for (int tx = -2; tx <= 2; tx++) {
                int weight = k->pattern[ty][tx + 2];
                if (!weight || x + tx < 0)
                    continue;
                uint32_t packed = 0;
                for (int c = 0; c < 3; c++)
                    packed |= static_cast<uint32_t>(static_cast<int>(roundf(divided[c] * weight)) & 255) << shifts[c];
                err[(idx + (tx + ty * k->shift) * rows + ty) % ring] += packed;
            }
        }
    }
    return out;
}

class ErrorDiffusion : public gl_test::RaGlTest {
protected:
    void SetUp() override
    {
        RaGlTest::SetUp();
        if (!(ra_->caps & RA_CAP_COMPUTE))
            GTEST_SKIP() << "no compute passes on this context";
        real_fns = ra_->fns;
        fns_ = *ra_->fns;
        fns_.renderpass_create = keeping_create;
        ra_->fns = &fns_;
        sc_ = gl_sc_create(ra_, nullptr, capture_.log);
    }
    void TearDown() override
    {
        if (sc_)
            gl_sc_destroy(sc_);
        ra_tex_free(ra_, &in_);
        ra_tex_free(ra_, &out_);
        if (real_fns)
            ra_->fns = real_fns;
        RaGlTest::TearDown();
    }

    // Dithers a w x h ramp to `depth` bits on the GPU; levels per channel.
    std::vector<int> run(const struct ef_kernel *k, int w, int h, int depth, int block_size,
                         std::vector<float> *input)
    {
        ra_tex_free(ra_, &in_);
        ra_tex_free(ra_, &out_);
        input->resize(w * h * 4);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                for (int c = 0; c < 4; c++)
                    (*input)[(y * w + x) * 4 + c] = c == 3 ? 1.0f : input_value(x, y, c, w, h);
            }
        }
        struct ra_tex_params in_params = {.dimensions = 2, .w = w, .h = h, .d = 1,
                                          .format = ra_find_named_format(ra_, "rgba32f"), .render_src = true,
                                          .initial_data = input->data()};
        in_ = ra_tex_create(ra_, &in_params);
        struct ra_tex_params out_params = {.dimensions = 2, .w = w, .h = h, .d = 1,
                                           .format = ra_find_named_format(ra_, "rgba8"), .render_src = true,
                                           .storage_dst = true,
                                           .downloadable = true};
        out_ = ra_tex_create(ra_, &out_params);
        EXPECT_TRUE(in_ && out_ && out_params.format->storable);
        if (!in_ || !out_)
            return {};
        gl_sc_uniform_texture(sc_, "texture0", in_);
        gl_sc_uniform_image2D_wo(sc_, "out_image", out_);
        gl_sc_haddf(sc_, "layout (local_size_x = %d, local_size_y = 1) in;\n", block_size);
        pass_error_diffusion(sc_, k, 0, w, h, depth, block_size);
        gl_sc_dispatch_compute(sc_, 1, 1, 1);
        EXPECT_FALSE(gl_sc_error_state(sc_)) << capture_.text();
        std::vector<uint8_t> rgba(w * h * 4);
        struct ra_tex_download_params dl = {.tex = out_, .dst = rgba.data(), .stride = w * 4};
        EXPECT_TRUE(ra_->fns->tex_download(ra_, &dl));
        std::vector<int> levels(w * h * 3);
        int q = (1 << depth) - 1;
        for (int i = 0; i < w * h; i++) {
            for (int c = 0; c < 3; c++)
                levels[i * 3 + c] = static_cast<int>(lround(rgba[i * 4 + c] * q / 255.0));
        }
        return levels;
    }

    struct ra_fns fns_ = {};
    struct gl_shader_cache *sc_ = nullptr;
    struct ra_tex *in_ = nullptr, *out_ = nullptr;
};

TEST_F(ErrorDiffusion, ShaderTextSizesTheRingAndBlocks)
{
    const struct ef_kernel *k = qv_find_error_diffusion_kernel("sierra-lite");
    std::vector<float> input;
    run(k, 64, 24, 4, 24, &input);
    ASSERT_FALSE(compute_source.empty());
    const char *expected[] = {
        "shared uint err_rgb8[78];\n",  // 3 columns of 26 rows
        "for (int i = int(gl_LocalInvocationIndex); i < 78; i += 24) err_rgb8[i] = 0u;\n",
        "for (int block_id = 0; block_id < 110; ++block_id) {\n",  // (64 + 23 * 2) * 24 / 24
        "int y = id % 24, x_shifted = id / 24;\n",
        "int x = x_shifted - y * 2;\n",
        "if (0 <= x && x < 64) {\n",
        "int idx = (x_shifted * 26 + y) % 78;\n",
        "uint err_u32 = err_rgb8[idx] + 2148008064u;\n",
        "imageStore(out_image, ivec2(x, y), vec4(dithered / 15.0, 0.0));\n",
        "vec3 err_divided = (pix - dithered) * 254.0 / 4.0;\n",
        // Weight 1: offsets -1 and 0 of the next row; weight 2: +1 of this one.
        "tmp = ivec3(round(err_divided * 1.0));\n",
        "if (x >= 1) atomicAdd(err_rgb8[(idx + 27) % 78], err_u32);\n",
        "atomicAdd(err_rgb8[(idx + 53) % 78], err_u32);\n",
        "tmp = ivec3(round(err_divided * 2.0));\n",
        "atomicAdd(err_rgb8[(idx + 26) % 78], err_u32);\n",
    };
    size_t at = 0;
    for (const char *line : expected) {
        size_t found = compute_source.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << compute_source;
        at = found;
    }
    EXPECT_EQ(compute_source.find("err_divided * 3.0"), std::string::npos) << "no unused weights";
}

TEST_F(ErrorDiffusion, ComputePassMatchesTheCpuDiffusionAndKeepsTheMean)
{
    struct Case {
        const char *kernel;
        int w, h, depth, block;
    } cases[] = {
        {"sierra-lite", 48, 20, 3, 20},
        {"floyd-steinberg", 40, 16, 4, 14},
        {"jarvis-judice-ninke", 33, 18, 2, 9},
        {"atkinson", 32, 12, 4, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        const struct ef_kernel *k = qv_find_error_diffusion_kernel(c.kernel);
        std::vector<float> input;
        std::vector<int> gpu = run(k, c.w, c.h, c.depth, c.block, &input);
        ASSERT_EQ(gpu.size(), static_cast<size_t>(c.w * c.h * 3));
        std::vector<int> cpu = reference(k, input, c.w, c.h, c.depth);
        int same = 0, worst = 0;
        double gpu_sum = 0, in_sum = 0, q = (1 << c.depth) - 1;
        for (size_t i = 0; i < gpu.size(); i++) {
            same += gpu[i] == cpu[i];
            worst = std::max(worst, std::abs(gpu[i] - cpu[i]));
            gpu_sum += gpu[i] / q;
            in_sum += input[i / 3 * 4 + i % 3];
        }
        // Float rounding may differ in the last bit on the GPU and send an
        // error one step elsewhere; the picture stays the same otherwise.
        EXPECT_LE(worst, 1);
        EXPECT_GE(same, static_cast<int>(gpu.size() * 0.98)) << same << " of " << gpu.size();
        if (strcmp(c.kernel, "atkinson") == 0)
            continue;  // drops a quarter of the error by design
        // Only the error pushed past the right and bottom edges is lost.
        double lost = (2.0 * c.w + 2.0 * c.h) * 0.5 / q / (c.w * c.h);
        EXPECT_NEAR(gpu_sum / gpu.size(), in_sum / gpu.size(), lost) << "the mean level survives";
    }
}

}  // namespace

// The fruit and ordered threshold matrices, and the error-diffusion kernel
// table with its shared-memory needs.
#include "video/out/gpu/dither.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "video/out/gpu/error_diffusion.h"
#include "video/out/gpu/shader_cache.h"

namespace {

TEST(FruitDither, FourByFourHoldsEachRankOnceWithRankZeroInTheMiddle)
{
    std::vector<float> m(16, -1);
    qv_make_fruit_dither_matrix(m.data(), 2);
    std::set<int> ranks;
    for (float v : m) {
        EXPECT_EQ(v * 16, static_cast<int>(v * 16)) << "a multiple of 1/16";
        ranks.insert(static_cast<int>(v * 16));
    }
    EXPECT_EQ(ranks.size(), 16u);
    EXPECT_EQ(*ranks.begin(), 0);
    EXPECT_EQ(*ranks.rbegin(), 15);
    EXPECT_EQ(m[8], 0.0f) << "the first pick is the middle index";
}

TEST(FruitDither, LargerMatricesArePermutationsSpreadEvenlyAndReproducible)
{
    for (int sizeb : {1, 4, 6}) {
        int size = 1 << sizeb, size2 = size * size;
        std::vector<float> m(size2), again(size2);
        qv_make_fruit_dither_matrix(m.data(), sizeb);
        qv_make_fruit_dither_matrix(again.data(), sizeb);
        EXPECT_EQ(m, again) << "seeded: the same matrix every time";
        std::vector<int> seen(size2);
        for (float v : m) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LT(v, 1.0f);
            seen[static_cast<int>(v * size2)]++;
        }
        for (int n = 0; n < size2; n++)
            EXPECT_EQ(seen[n], 1) << "rank " << n << " at sizeb " << sizeb;
        if (sizeb < 4)
            continue;
        // Blue noise: the first quarter of the ranks falls evenly into the
        // four quadrants (a clustered matrix would not).
        int quadrant[4] = {};
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                if (m[y * size + x] < 0.25f)
                    quadrant[(y >= size / 2) * 2 + (x >= size / 2)]++;
            }
        }
        for (int q : quadrant)
            EXPECT_NEAR(q, size2 / 16, size2 / 64) << "sizeb " << sizeb;
    }
}

TEST(OrderedDither, BayerMatricesHoldEveryStepOnce)
{
    unsigned char two[4];
    qv_make_ordered_dither_matrix(two, 2);
    EXPECT_EQ(std::vector<int>(two, two + 4), (std::vector<int>{0, 128, 192, 64}));
    std::vector<unsigned char> m(64);
    qv_make_ordered_dither_matrix(m.data(), 8);
    std::set<int> values(m.begin(), m.end());
    EXPECT_EQ(values.size(), 64u);
    for (int v : values)
        EXPECT_EQ(v % 4, 0);
    EXPECT_EQ(*values.rbegin(), 252);
    // The 2x2 pattern, scaled, at the top-left corner.
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 128);
    EXPECT_EQ(m[8], 192);
    EXPECT_EQ(m[9], 64);
}

TEST(ErrorDiffusionKernels, LookupIsExactAndTheTableEndsWithNull)
{
    const char *names[] = {"simple", "false-fs", "sierra-lite", "floyd-steinberg", "atkinson",
                           "jarvis-judice-ninke", "stucki", "burkes", "sierra-3", "sierra-2"};
    int n = 0;
    for (const struct ef_kernel *k = qv_error_diffusion_kernels; k->name; k++, n++) {
        ASSERT_LT(n, 10);
        EXPECT_STREQ(k->name, names[n]);
        EXPECT_EQ(qv_find_error_diffusion_kernel(names[n]), k);
        int sum = 0;
        for (const auto &row : k->pattern) {
            for (int w : row)
                sum += w;
        }
        EXPECT_EQ(sum, n == 4 ? 6 : k->divisor) << k->name << ": all of the error, but atkinson's 6/8";
    }
    EXPECT_EQ(n, 10);
    EXPECT_FALSE(qv_find_error_diffusion_kernel("Sierra-lite"));
    EXPECT_FALSE(qv_find_error_diffusion_kernel(""));
    EXPECT_FALSE(qv_find_error_diffusion_kernel(nullptr));
}

TEST(ErrorDiffusionKernels, SharedMemoryNeedsFollowTheRightmostColumn)
{
    struct Case {
        const char *name;
        int height, bytes;
    } cases[] = {
        {"sierra-lite", 1080, 12984},
        {"jarvis-judice-ninke", 1080, 38952},
        {"simple", 1080, 2 * 1082 * 4},
        {"floyd-steinberg", 10, 4 * 12 * 4},  // row 1, offset +1 at shift 2: column 3
        {"atkinson", 1080, 5 * 1082 * 4},  // row 2, offset 0 at shift 2: column 4
    };
    for (const Case &c : cases)
        EXPECT_EQ(qv_ef_compute_shared_memory_size(qv_find_error_diffusion_kernel(c.name), c.height), c.bytes)
            << c.name;
}

TEST(DitherContracts, OutOfRangeCallsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> m(512 * 512);
    EXPECT_DEATH(qv_make_fruit_dither_matrix(m.data(), 0), "sizeb");
    EXPECT_DEATH(qv_make_fruit_dither_matrix(m.data(), 9), "sizeb");
    // The block size is checked before the cache is touched.
    EXPECT_DEATH(pass_error_diffusion(nullptr, qv_find_error_diffusion_kernel("simple"), 0, 16, 8, 8, 9),
                 "block_size <= height");
}

}  // namespace
